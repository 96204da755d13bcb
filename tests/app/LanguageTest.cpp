// One language at a time: every caption of the main window, a client window and the dialogs,
// read under each catalogue. Japanese gives the program's original texts, English leaves no
// Japanese text behind, and the access keys are the same in both.
#include "app/ClientForm.h"
#include "app/ConnectionTable.h"
#include "app/LanternForm.h"
#include "app/OverviewForm.h"
#include "app/ReceiveDialog.h"
#include "app/RulesDialog.h"
#include "platform/Translate.h"
#include "toolkit/Language.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>

#include <algorithm>

using namespace lantern;

namespace {

// Every text a person reads on a window: its title, labels, buttons, placeholders, menus and
// actions, in the order they were made.
QStringList CaptionsOf(const QWidget& Window)
{
    // Texts are grouped by kind, not interleaved: the title first, then every label, then every
    // button, and so on, each kind in the order findChildren returns it.
    QStringList texts{Window.windowTitle()};
    for (const QLabel* label : Window.findChildren<QLabel*>())
        texts << label->text();
    for (const QAbstractButton* button : Window.findChildren<QAbstractButton*>())
        texts << button->text();
    for (const QLineEdit* edit : Window.findChildren<QLineEdit*>())
        texts << edit->placeholderText();
    for (const QMenu* menu : Window.findChildren<QMenu*>())
        texts << menu->title();
    for (const QAction* action : Window.findChildren<QAction*>())
        texts << action->text();
    // Drops empty texts, such as a line edit with no placeholder, so that only readable captions
    // are compared.
    texts.removeAll(QString());
    return texts;
}

// The catalogue is installed before any window is built, so each window made in Captions takes its
// texts from it; the tests keep each instance in its own block so that one language's catalogue is
// gone before the next is loaded.
struct TWindowsInOneLanguage {
    explicit TWindowsInOneLanguage(TLanguage Language)
    {
        // Install runs even when Load fails; the test checks loaded instead.
        loaded = catalogue.Load(Language, {QStringLiteral(LANTERN_BUILD_TRANSLATIONS)});
        catalogue.Install();
    }
    QStringList Captions()
    {
        TLanternForm main;
        TClientForm client;
        TReceiveDialog receive;
        TRulesDialog rules;
        TConnectionTable table;
        // The overview is given the table, which is declared first so it outlives the overview.
        TOverviewForm overview(table);
        QStringList all = CaptionsOf(main) + CaptionsOf(client) + CaptionsOf(receive) + CaptionsOf(rules) + CaptionsOf(overview);
        // Column headers belong to the model rather than to a widget, so findChildren would miss
        // them; they go at the end in column order.
        for (int column = 0; column < table.columnCount(); ++column)
            all << table.headerData(column, Qt::Horizontal).toString();
        return all;
    }

    TCatalogue catalogue;
    bool loaded = false;
};

// Matches CJK punctuation, hiragana, katakana, the common ideographs and halfwidth katakana; the
// last range matters because captions such as "ﾎﾟｰﾄ(&P)" use halfwidth forms.
const QRegularExpression JapaneseText(QStringLiteral("[\\x{3000}-\\x{30FF}\\x{4E00}-\\x{9FFF}\\x{FF61}-\\x{FF9F}]"));

} // namespace

TEST(Language, JapaneseShowsTheOriginalCaptionsAndEnglishNoJapaneseWithTheSameAccessKeys)
{
    QStringList japanese;
    {
        TWindowsInOneLanguage windows(TLanguage::Japanese);
        ASSERT_TRUE(windows.loaded);
        japanese = windows.Captions();
        // Qt's own standard buttons follow the same language.
        const QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        // A standard Cancel button shows Japanese only if Qt's own translations were loaded
        // alongside the program's.
        EXPECT_TRUE(buttons.button(QDialogButtonBox::Cancel)->text().contains(JapaneseText))
            << buttons.button(QDialogButtonBox::Cancel)->text().toStdString();
    }
    QStringList english;
    {
        TWindowsInOneLanguage windows(TLanguage::English);
        ASSERT_TRUE(windows.loaded);
        english = windows.Captions();
    }
    for (const char* original : {"実行(&R)", "ﾎﾟｰﾄ(&P)", "終了(&X)", "ファイル(&F)", "開く(&O)...", "名前をつけて保存(&A)...",
                                 "切断(&C)", "送信(&S)", "受信ﾌｧｲﾙ", "受信ﾌｧｲﾙ(&F)", "受信ｻｲｽﾞ(&S)", "キャンセル"})
        EXPECT_TRUE(japanese.contains(QString::fromUtf8(original))) << original;
    for (const char* translated : {"&Run", "&Port", "E&xit", "&File", "&Open...", "Save &As...", "Dis&connect", "&Send"})
        EXPECT_TRUE(english.contains(QString::fromUtf8(translated))) << translated;

    // The captions are paired by index, which holds only because both languages build the same
    // windows in the same order and drop the same empty texts.
    ASSERT_EQ(japanese.size(), english.size());
    for (qsizetype i = 0; i < english.size(); ++i) {
        EXPECT_FALSE(english[i].contains(JapaneseText)) << english[i].toStdString();
        // mnemonic gives the Alt sequence of the letter after "&": "実行(&R)" and "&Run" both give
        // Alt+R, and a caption with no "&" gives an empty sequence on both sides.
        EXPECT_EQ(QKeySequence::mnemonic(japanese[i]), QKeySequence::mnemonic(english[i]))
            << japanese[i].toStdString() << " / " << english[i].toStdString();
    }
}

TEST(Language, TheLibrarysTextsFollowTheInstalledCatalogueAndStayAsWrittenWithoutOne)
{
    // With no catalogue installed, the text comes back exactly as written.
    EXPECT_EQ(TranslateText("lantern::TPop3Client", "開始"), "開始");
    {
        TCatalogue english;
        ASSERT_TRUE(english.Load(TLanguage::English, {QStringLiteral(LANTERN_BUILD_TRANSLATIONS)}));
        english.Install();
        EXPECT_EQ(TranslateText("lantern::TPop3Client", "開始"), "Start");
        // A text absent from the catalogue is returned unchanged, even while one is installed.
        EXPECT_EQ(TranslateText("lantern::TPop3Client", "not in the catalogue"), "not in the catalogue");
    }
    // Once the catalogue object is gone, the original text applies again.
    EXPECT_EQ(TranslateText("lantern::TPop3Client", "開始"), "開始");
}

TEST(Language, AMissingCatalogueWarnsOnceAndLeavesTheTextsAsWritten)
{
    testing::internal::CaptureStderr();
    TCatalogue missing;
    EXPECT_FALSE(missing.Load(TLanguage::English, {QStringLiteral("/nonexistent/translations")}));
    missing.Install();
    const std::string warning = testing::internal::GetCapturedStderr();
    // Load and Install are both called, yet exactly one line is expected, and it names the file
    // that was looked for.
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
    EXPECT_NE(warning.find("lantern_en.qm"), std::string::npos) << warning;

    TLanternForm main;
    // A window built after a failed install still shows its Japanese source captions.
    EXPECT_EQ(main.ButtonRun->text(), QString::fromUtf8("実行(&R)"));
    EXPECT_EQ(TranslateText("lantern::TPop3Client", "開始"), "開始");
}

TEST(Language, TheOptionThenLanternLangThenTheLocaleChoose)
{
    struct TCase {
        const char* LanternLang;
        const char* LcAll;
        const char* Lang;
        TLanguage Expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, TLanguage::English},
        {nullptr, nullptr, "ja_JP.UTF-8", TLanguage::Japanese},
        {nullptr, nullptr, "fr_FR.UTF-8", TLanguage::English}, // no catalogue: English
        {nullptr, nullptr, "C", TLanguage::English},
        {nullptr, "en_US.UTF-8", "ja_JP.UTF-8", TLanguage::English}, // LC_ALL wins over LANG
        {"ja", "en_US.UTF-8", nullptr, TLanguage::Japanese},
        {"en", nullptr, "ja_JP.eucJP", TLanguage::English},
        {"klingon", nullptr, "ja_JP", TLanguage::Japanese}, // a name of no language is passed over
        {nullptr, nullptr, "japanese", TLanguage::English},
    };
    for (const TCase& c : cases) {
        // Stands in for the process environment: only the three names are answered, and any other
        // name reads as unset.
        const auto environment = [&](const char* Name) -> const char* {
            const std::string_view name = Name;
            // By the cases: a known LANTERN_LANG wins, an unknown one such as "klingon" falls
            // through to LC_ALL and then LANG, and a locale without a catalogue, or none at all,
            // gives English.
            return name == "LANTERN_LANG" ? c.LanternLang : name == "LC_ALL" ? c.LcAll : name == "LANG" ? c.Lang : nullptr;
        };
        EXPECT_EQ(LanguageFromEnvironment(environment), c.Expected)
            << (c.LanternLang ? c.LanternLang : "-") << " " << (c.LcAll ? c.LcAll : "-") << " " << (c.Lang ? c.Lang : "-");
    }

    const auto option = [](std::vector<const char*> Arguments) {
        // Passes the strings as argc and argv; the cast is needed because LanguageOption takes
        // char**.
        return LanguageOption(static_cast<int>(Arguments.size()), const_cast<char**>(Arguments.data()));
    };
    EXPECT_EQ(option({"lantern", "--language", "ja"}), TLanguage::Japanese);
    EXPECT_EQ(option({"lantern", "--port", "80", "--language=en"}), TLanguage::English);
    // An unknown value, a missing value and an option placed after "--" all leave the choice to
    // the environment.
    EXPECT_EQ(option({"lantern", "--language", "fr"}), std::nullopt);
    EXPECT_EQ(option({"lantern", "--language"}), std::nullopt);
    EXPECT_EQ(option({"lantern", "--", "--language", "ja"}), std::nullopt);
}
