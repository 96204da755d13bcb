/*
 * Picks the operator's language and loads the matching Qt catalogues. LanguageOfName turns a name
 * into a language; the option and environment readers feed it names. TCatalogue first loads, then
 * installs: the program catalogue answers tr() through the application object and the library's
 * TranslateText through a shared atomic pointer, which the destructor clears only while it still
 * points at this object's translator.
 */
#include "toolkit/Language.h"

#include "platform/Translate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace lantern {

namespace {

// The catalogue that answers the library's TranslateText; set by Install, cleared with it.
std::atomic<const QTranslator*> LibraryCatalogue{nullptr};

bool StartsWith(std::string_view text, std::string_view head)
{
    // substr clamps to the text's length, so a text shorter than head compares unequal instead of
    // throwing.
    return text.substr(0, head.size()) == head;
}

} // namespace

std::optional<TLanguage> LanguageOfName(std::string_view Name)
{
    // The code must be the whole name or be followed by '_', '.' or '-': "ja" and "ja_JP.UTF-8"
    // match, "jav" does not.
    const auto namesLanguage = [&](std::string_view code) {
        return StartsWith(Name, code) && (Name.size() == code.size() || Name[code.size()] == '_'
                                          || Name[code.size()] == '.' || Name[code.size()] == '-');
    };
    if (namesLanguage("ja"))
        return TLanguage::Japanese;
    if (namesLanguage("en"))
        return TLanguage::English;
    return std::nullopt;
}

const char* LanguageCode(TLanguage Language)
{
    return Language == TLanguage::Japanese ? "ja" : "en";
}

TLanguage LanguageFromEnvironment(const TGetEnv& GetEnv)
{
    if (const char* chosen = GetEnv("LANTERN_LANG"); chosen && *chosen)
        if (const auto language = LanguageOfName(chosen))
            return *language;
    // Only the first set, non-empty variable decides; LC_ALL=C with LANG=ja_JP gives English,
    // because an unknown name falls back to English rather than moving on to the next variable.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* locale = GetEnv(variable); locale && *locale)
            return LanguageOfName(locale).value_or(TLanguage::English);
    return TLanguage::English;
}

std::optional<TLanguage> LanguageOption(int argc, char** argv)
{
    constexpr std::string_view option = "--language";
    // Starts after the program name; "--" ends the options, so later arguments are never read as
    // the option.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--")
            break;
        // A trailing "--language" without a value fails both tests and the scan ends with nothing.
        if (argument == option && i + 1 < argc)
            return LanguageOfName(argv[i + 1]);
        // "--language=ja" yields "ja" after the eleven-character prefix; "--languagex" is ignored.
        if (StartsWith(argument, option) && argument.size() > option.size() && argument[option.size()] == '=')
            return LanguageOfName(argument.substr(option.size() + 1));
    }
    return std::nullopt;
}

TCatalogue::TCatalogue(TLanguage Language)
{
    Load(Language, DefaultFolders());
    Install();
}

TCatalogue::~TCatalogue()
{
    // A catalogue installed later has replaced the pointer and keeps its library hook.
    if (LibraryCatalogue.load() == &program_) {
        SetTranslator(nullptr);
        LibraryCatalogue.store(nullptr);
    }
    // Qt's translator list belongs to the application object, so removal needs it to exist.
    if (QCoreApplication::instance()) {
        QCoreApplication::removeTranslator(&program_);
        QCoreApplication::removeTranslator(&qt_);
    }
}

bool TCatalogue::Load(TLanguage Language, const QStringList& Folders)
{
    language_ = Language;
    const QString name = QStringLiteral("lantern_") + QString::fromLatin1(LanguageCode(Language));
    programLoaded_ = false;
    // The assignment records this folder's result; the first folder that loads wins.
    for (const QString& folder : Folders)
        if ((programLoaded_ = program_.load(name, folder)))
            break;
    // English is Qt's own source language: its catalogue would only repeat it.
    qtLoaded_ = Language != TLanguage::English
        && qt_.load(QStringLiteral("qtbase_") + QString::fromLatin1(LanguageCode(Language)),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (!programLoaded_)
        std::fprintf(stderr, "%s: no catalogue %s.qm in %s; texts are shown as written\n", program_invocation_short_name,
                     qPrintable(name),
                     qPrintable(Folders.join(QStringLiteral(", "))));
    return programLoaded_;
}

void TCatalogue::Install()
{
    if (programLoaded_) {
        LibraryCatalogue.store(&program_);
        SetTranslator(&TCatalogue::TranslateForLibrary);
    }
    if (!QCoreApplication::instance())
        return;
    if (programLoaded_)
        QCoreApplication::installTranslator(&program_);
    if (qtLoaded_)
        QCoreApplication::installTranslator(&qt_);
}

QStringList TCatalogue::DefaultFolders()
{
    std::error_code failed;
    // Without the program's path no folder is known, and Load then warns.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed)
        return {};
    const QDir folder(QString::fromStdString(program.parent_path().string()));
    QStringList folders;
    // For /opt/x/bin/lantern this gives /opt/x/bin/translations, /opt/x/translations and
    // /opt/x/share/lantern/translations.
    for (const char* relative : {"translations", "../translations", "../share/lantern/translations"})
        folders << QDir::cleanPath(folder.filePath(QString::fromLatin1(relative)));
    return folders;
}

std::string TCatalogue::TranslateForLibrary(const char* Context, const char* SourceText)
{
    const QTranslator* catalogue = LibraryCatalogue.load();
    // Without an installed catalogue the answer is an empty string.
    return catalogue ? catalogue->translate(Context, SourceText).toStdString() : std::string();
}

} // namespace lantern
