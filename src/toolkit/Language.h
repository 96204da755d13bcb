#pragma once
// One language at a time. The catalogue of the operator's language is chosen once at start-up
// and answers both Qt's tr() and the library's TranslateText; Qt's own catalogue (standard
// buttons, file dialogs) follows the same choice. The Japanese catalogue holds the program's
// original Japanese texts, the English one is written for English-speaking operators.
#include <QStringList>
#include <QTranslator>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lantern {

enum class TLanguage { English, Japanese };

// Japanese for "ja" and any locale name that starts with it ("ja_JP.UTF-8"), English for "en"
// and "en_*", nothing for any other name.
std::optional<TLanguage> LanguageOfName(std::string_view Name);
// "ja" or "en": the code in the catalogue's file name.
const char* LanguageCode(TLanguage Language);

// What the environment asks for: LANTERN_LANG if it names a language, then the locale the C
// library reads for messages (the first of LC_ALL, LC_MESSAGES, LANG that is set). Japanese
// for ja*, English for anything else (a locale without a catalogue of ours included).
using TGetEnv = std::function<const char*(const char* Name)>;
TLanguage LanguageFromEnvironment(const TGetEnv& GetEnv = TGetEnv(&std::getenv));

// Looks for an option "--language NAME" or "--language=NAME" in the arguments before they are
// parsed, so that the parser's own messages are already in that language. Nothing when the
// option is absent or names no language (the parser reports that).
std::optional<TLanguage> LanguageOption(int argc, char** argv);

class TCatalogue {
public:
    TCatalogue() = default;
    // The usual start of a program: loads Language from the default folders and installs it.
    explicit TCatalogue(TLanguage Language);
    ~TCatalogue();
    TCatalogue(const TCatalogue&) = delete;
    TCatalogue& operator=(const TCatalogue&) = delete;

    // Loads lantern_CODE.qm from the first of Folders that has it, and Qt's own catalogue for
    // the language where the system has one. When the program's catalogue is missing it
    // prints one warning on stderr and returns false: texts are then shown as written.
    bool Load(TLanguage Language, const QStringList& Folders);
    // Makes the catalogues answer tr() and TranslateText. tr() needs the application object:
    // call again once it exists (the terminal mode has none and needs only TranslateText).
    void Install();

    TLanguage Language() const { return language_; }
    // Where the catalogues are looked for: beside the program in the build tree
    // ("translations") and under the installed prefix ("../share/lantern/translations").
    static QStringList DefaultFolders();

private:
    static std::string TranslateForLibrary(const char* Context, const char* SourceText);

    TLanguage language_ = TLanguage::English;
    bool programLoaded_ = false;
    bool qtLoaded_ = false;
    QTranslator program_;
    QTranslator qt_;
};

} // namespace lantern
