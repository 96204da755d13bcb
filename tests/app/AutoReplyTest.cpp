// Auto-replies, the greeting and half-closed clients, through real clients on loopback and
// the windows the main window attaches to them; and the dialog that edits the rules.
#include "ServerFixture.h"

#include "app/LanternThread.h"
#include "app/ReplyRules.h"
#include "app/RulesDialog.h"

#include <QTableWidget>
#include <QLineEdit>
#include <QCheckBox>
#include <QComboBox>
#include <QAbstractItemDelegate>
#include <QStyleOptionViewItem>

#include <cstdlib>
#include <filesystem>

using namespace lantern;
using namespace lantern::test;

namespace {

class AutoReplyTest : public ServerFixture {
protected:
    void TearDown() override
    {
        ServerFixture::TearDown();
        // The rules are process-wide, so an empty set is put back for the next test; the fixture's
        // own teardown runs first.
        TReplyRules::SetCurrent(TReplyRules());
        // KeepHalfClosed is a static shared by every connection thread, so a test that sets it
        // must not leak it into the next one.
        TLanternThread::KeepHalfClosed = false;
    }
    static void UseRules(const std::string& text) { TReplyRules::SetCurrent(TReplyRules::Parse(text, "test")); }
};

TEST_F(AutoReplyTest, TheGreetingComesFirstAndARuleAnswersWithItsCapture)
{
    // Both match rules fit "USER alice"; only the first one's reply is expected, with \1 replaced
    // by the captured name, so this also checks that the first match wins.
    UseRules("greeting +OK Lantern ready\n"
             "match ^USER (\\S+)$\n"
             "reply +OK \\1 is welcome\n"
             "match ^USER\n"
             "reply -ERR never reached for a named user\n");
    LoopbackClient client(Port());
    ASSERT_TRUE(client.Connected());
    const std::string greeting = "+OK Lantern ready\r\n";
    ASSERT_TRUE(client.WaitReceived(greeting.size()));
    EXPECT_EQ(client.Received(), greeting); // before anything the client sent is answered

    client.Send("USER alice\r\nNOOP\r\n");
    const std::string answered = greeting + "+OK alice is welcome\r\n";
    ASSERT_TRUE(client.WaitReceived(answered.size()));
    // Index 0 is the window attached to the first client of this test.
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(WaitForLog(form, {BeginLine(form), "S>+OK Lantern ready", "C>USER alice", "S>+OK alice is welcome",
                                  "C>NOOP"}));
    // Gives a wrong extra reply time to arrive before the received bytes are compared.
    RunLoopFor(100);
    EXPECT_EQ(client.Received(), answered); // NOOP matches nothing: no answer, one per line at most

    // The operator's replies go on beside the rules.
    form->SendResponse("+OK by hand");
    // 13 is the length of "+OK by hand\r\n": 11 characters plus CR and LF.
    ASSERT_TRUE(client.WaitReceived(answered.size() + 13));
    EXPECT_EQ(client.Received().substr(answered.size()), "+OK by hand\r\n");
    client.Close();
    EXPECT_TRUE(WaitDetached(form));
}

TEST_F(AutoReplyTest, ARuleFiresForEveryMatchingLineButNeverOnItsOwnReplies)
{
    // The reply matches its own pattern: were replies matched, this would never end.
    UseRules("match ^PING\nreply PING again\n");
    LoopbackClient client(Port());
    ASSERT_TRUE(client.Connected());
    client.Send("PING 1\r\nPING 2\r\n");
    const std::string expected = "PING again\r\nPING again\r\n";
    ASSERT_TRUE(client.WaitReceived(expected.size()));
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    // The log interleaves each client line with the reply it triggered, one reply per line.
    EXPECT_TRUE(WaitForLog(form, {BeginLine(form), "C>PING 1", "S>PING again", "C>PING 2", "S>PING again"}));
    RunLoopFor(100);
    EXPECT_EQ(client.Received(), expected);
    client.Close();
    EXPECT_TRUE(WaitDetached(form));
}

TEST_F(AutoReplyTest, AHalfClosedClientIsKeptForRepliesWhenAskedFor)
{
    TLanternThread::KeepHalfClosed = true;
    UseRules("match ^LAST$\nreply got it\n");
    LoopbackClient client(Port());
    ASSERT_TRUE(client.Connected());
    // The second line has no line end; after the write side is shut, the server logs it as a line
    // of its own, followed by PeerFinishedLine.
    client.Send("LAST\r\ntail without end");
    ::shutdown(client.Descriptor(), SHUT_WR); // as nc -N does
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(WaitForLog(form, {BeginLine(form), "C>LAST", "S>got it", "C>tail without end",
                                  TClientForm::PeerFinishedLine}))
        << ::testing::PrintToString(form->LogLines());

    form->SendResponse("late answer");
    const std::string expected = "got it\r\nlate answer\r\n";
    ASSERT_TRUE(client.WaitReceived(expected.size()));
    EXPECT_EQ(client.Received(), expected);
    // The connection thread is still attached after the client finished sending, because
    // KeepHalfClosed is on.
    EXPECT_NE(form->ConnectionThread, nullptr);

    // The disconnect comes from the server side, so the client sees the peer close, and the log
    // ends with the end line.
    form->Disconnect1Click();
    EXPECT_TRUE(client.WaitPeerClosed());
    ASSERT_TRUE(WaitDetached(form));
    EXPECT_EQ(form->LogLines().back(), EndLine(form));
}

TEST_F(AutoReplyTest, AKeptClientThatHasGoneEndsItsConnectionOnTheNextReply)
{
    TLanternThread::KeepHalfClosed = true;
    LoopbackClient client(Port());
    ASSERT_TRUE(client.Connected());
    ::shutdown(client.Descriptor(), SHUT_WR);
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(WaitForLog(form, {BeginLine(form), TClientForm::PeerFinishedLine}));
    client.Close(); // gone for good: the next bytes to it are answered with a reset

    form->SendResponse("anyone?");
    // The send to a client that has fully closed ends the connection, and the window detaches.
    ASSERT_TRUE(WaitDetached(form));
    const std::vector<std::string> log = form->LogLines();
    EXPECT_EQ(log.back(), EndLine(form));
    // log[0] is the begin line and log[1] is PeerFinishedLine, so the reply is logged even though
    // sending it ends the connection.
    EXPECT_EQ(log[2], "S>anyone?");
}

TEST_F(AutoReplyTest, WithoutTheOptionAClientThatStopsSendingIsClosed)
{
    LoopbackClient client(Port());
    ASSERT_TRUE(client.Connected());
    client.Send("bye\r\n");
    ::shutdown(client.Descriptor(), SHUT_WR);
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    // With KeepHalfClosed off, the end of the client's input closes the connection right after its
    // last line is logged.
    EXPECT_TRUE(WaitForLog(form, {BeginLine(form), "C>bye", EndLine(form)}));
    EXPECT_TRUE(client.WaitPeerClosed());
}

// The dialog saves to the per-user settings: a folder of this test's own.
class RulesDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps the folder apart from other runs of the suite at the same time.
        home_ = std::filesystem::temp_directory_path() / ("lantern-rules-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home_);
        const char* previous = std::getenv("XDG_CONFIG_HOME");
        // An unset variable is stored as empty, so an empty value is unset again at teardown
        // rather than restored.
        previousConfig_ = previous != nullptr ? previous : "";
        ::setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(home_);
        // The suites after this one look for the settings where the program's start put them.
        if (previousConfig_.empty())
            ::unsetenv("XDG_CONFIG_HOME");
        else
            ::setenv("XDG_CONFIG_HOME", previousConfig_.c_str(), 1);
    }
    void SetUp() override
    {
        // Message boxes are captured instead of shown; answering IDOK lets the dialog go on as if
        // the operator had closed the box.
        previousHook_ = Application->SetMessageBoxHook([this](const std::string& text, const std::string&, int) {
            boxes.push_back(text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        // The hook is application-wide and must be put back for other tests.
        Application->SetMessageBoxHook(previousHook_);
        TReplyRules::SetCurrent(TReplyRules());
        TLanternThread::KeepHalfClosed = false;
        // LfEndsLine is reset as well, since accepting the dialog sets it for every connection
        // thread.
        TLanternThread::LfEndsLine = false;
    }
    static void Type(TRulesDialog& dialog, int row, const char* pattern, const char* reply)
    {
        // Add appends a row, so callers pass row numbers in order from 0, and each one names the
        // row just added.
        dialog.ButtonAdd->click();
        dialog.TableRules->item(row, 0)->setText(QString::fromUtf8(pattern));
        dialog.TableRules->item(row, 1)->setText(QString::fromUtf8(reply));
    }

    std::vector<std::string> boxes;

private:
    static inline std::filesystem::path home_;
    static inline std::string previousConfig_;
    TMessageBoxHook previousHook_;
};

TEST_F(RulesDialogTest, ABadPatternIsRefusedWithItsErrorAndNothingChanges)
{
    TRulesDialog dialog;
    Type(dialog, 0, "^HELO (\\w+)", "250 hello \\1");
    // The unbalanced parenthesis makes this pattern fail to compile, so accepting the dialog must
    // fail.
    Type(dialog, 1, "^MAIL FROM:<(", "250 ok");
    dialog.accept();
    ASSERT_EQ(boxes.size(), 1u);
    // Rules are numbered from 1 in the message, which also quotes the pattern and the compiler's
    // error.
    EXPECT_NE(boxes[0].find("Rule 2: the pattern \"^MAIL FROM:<(\" does not compile: missing closing parenthesis"),
              std::string::npos)
        << boxes[0];
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // The row of the failing rule is selected for the operator.
    EXPECT_EQ(dialog.TableRules->currentRow(), 1);
    // Nothing was applied: the current rules are still the empty set left by the previous
    // teardown.
    EXPECT_TRUE(TReplyRules::Current()->Empty());
}

TEST_F(RulesDialogTest, AcceptedRulesTakeEffectAndAreThereAtTheNextStart)
{
    TRulesDialog dialog;
    dialog.EditGreeting->setText(QStringLiteral("220 fake ESMTP"));
    Type(dialog, 0, "^EHLO (\\S+)", "250 hi \\1");
    // A row with an empty pattern is dropped when the dialog is accepted, so the expected set
    // holds three rules.
    Type(dialog, 1, "", "rows without a pattern are left out");
    Type(dialog, 2, "^STARTTLS", "220 go ahead");
    dialog.TableRules->item(2, 2)->setCheckState(Qt::Checked); // then starttls
    Type(dialog, 3, "^QUIT", "221 bye");
    {
        // Lines of: picked from the cell's list, as the operator does.
        QAbstractItemDelegate* delegate = dialog.TableRules->itemDelegateForColumn(3);
        // Row 3, column 3 is the "Lines of" cell of the QUIT row.
        const QModelIndex cell = dialog.TableRules->model()->index(3, 3);
        const std::unique_ptr<QWidget> editor(delegate->createEditor(nullptr, QStyleOptionViewItem(), cell));
        auto* box = qobject_cast<QComboBox*>(editor.get());
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(box->count(), 3);
        // Index 2 is the choice that ends up as TRuleSide::Server in the expected rules.
        box->setCurrentIndex(2); // the relayed server's
        delegate->setModelData(editor.get(), dialog.TableRules->model(), cell);
    }
    dialog.TableRules->setCurrentCell(3, 0);
    // QUIT moves from row 3 to row 2, then 1, then 0, giving QUIT, EHLO, the empty row and
    // STARTTLS; dropping the empty row leaves the order below.
    dialog.ButtonUp->click(); // order matters: first match wins; a row moves whole
    dialog.ButtonUp->click();
    dialog.ButtonUp->click();
    dialog.CheckKeepHalfClosed->setChecked(true);
    dialog.CheckLfEndsLine->setChecked(true);
    dialog.accept();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    TReplyRules expected;
    expected.Greeting = "220 fake ESMTP";
    // The QUIT rule keeps its Server side after moving, and STARTTLS keeps its checked flag, so
    // whole rows moved.
    expected.Rules = {{"^QUIT", "221 bye", false, TRuleSide::Server}, {"^EHLO (\\S+)", "250 hi \\1"}, {"^STARTTLS", "220 go ahead", true}};
    EXPECT_EQ(*TReplyRules::Current(), expected);
    EXPECT_TRUE(TLanternThread::KeepHalfClosed);
    // The rules are read back from the settings in this suite's temporary folder.
    EXPECT_EQ(LoadRulesSettings(), expected);
    EXPECT_TRUE(LoadKeepHalfClosedSetting());
    // The line end applies to connection threads at once and is there at the next start.
    EXPECT_TRUE(TLanternThread::LfEndsLine);
    EXPECT_TRUE(LoadLfEndsLineSetting());
    // The flag and its saved setting are reset so later suites start with the default line end.
    TLanternThread::LfEndsLine = false;
    SaveLfEndsLineSetting(false);
    EXPECT_FALSE(LoadLfEndsLineSetting());

    TRulesDialog reopened;
    // Loading the saved rules into a new dialog and reading them back gives the same set.
    reopened.SetRules(LoadRulesSettings());
    EXPECT_EQ(reopened.Rules(), expected);
}

} // namespace
