// What a client window shows beside the log's lines, with real clients on loopback: bytes the
// client has not ended yet, a file transfer's progress, which connection the window serves,
// the reply box's encoding and modes, and how the overview counts and numbers the same
// connection. Messages that only the connection thread makes are posted to the main window
// here as the thread posts them.
#include "ServerFixture.h"

#include "app/ConnectionPayloads.h"
#include "app/TransferProgress.h"
#include "app/WorkbenchSettings.h"
#include "net/InterThreadMessenger.h"
#include "platform/SysUtils.h"

#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>

#include <netinet/in.h>

#include <filesystem>
#include <fstream>

using namespace lantern;
using namespace lantern::test;

namespace {

class ClientWindowTest : public ServerFixture {
protected:
    void TearDown() override
    {
        ServerFixture::TearDown();
        for (const auto& form : Server().ClientForms) {
            form->SetDisplayMode(TDisplayMode::Text);
            form->SetTimeStamps(false);
            form->SetHexInput(false);
            form->SetLineEnd(TLineEnd::CrLf);
        }
    }

    // Posts to the main window what a connection thread posts for window Index.
    static void PostAsThread(int Index, unsigned Word, bool Flag, std::string_view Bytes)
    {
        TInterThreadMessenger messenger(WM_CONNECTION, TM_CONNECTION, static_cast<TThread*>(nullptr), Server().GetHandle(),
                                        false);
        const std::string text(Bytes);
        ASSERT_TRUE(messenger.SendText(static_cast<int>(Word | static_cast<unsigned>(Index)), Flag, text));
    }
    static void PostPending(int Index, std::string_view Bytes, bool Whole = true)
    {
        PostAsThread(Index, KIND_PENDING, Whole, Bytes);
    }

    // The window of a new client, attached and out of its handshake's first messages.
    TClientForm* Attach(LoopbackClient& Client)
    {
        EXPECT_TRUE(Client.Connected());
        TClientForm* form = WaitForWindow(0);
        EXPECT_NE(form, nullptr);
        if (form != nullptr)
            Idle();
        return form;
    }

    static const TConnectionTable::TRow& RowOf(int Window)
    {
        TConnectionTable& table = Server().Workbench.Connections();
        return table.Row(static_cast<std::size_t>(table.RowOfWindow(Window)));
    }
};

const std::string Ellipsis = Utf8ToSjis("\u2026"); // code page 932 in the text display

// Types Text into a widget a character at a time (QTest::keyClicks aborts on non-ASCII).
void Type(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
    }
}

TEST_F(ClientWindowTest, PendingBytesShowAsOneUnfinishedRowThatTheirLineReplaces)
{
    LoopbackClient client(Port());
    TClientForm* form = Attach(client);
    ASSERT_NE(form, nullptr);
    const std::size_t entries = form->GetConversation().Count();

    // However often it is updated (a client trickling a byte at a time), it stays one row.
    std::string typed;
    for (char c : std::string("USER alice")) {
        typed += c;
        PostPending(0, typed);
    }
    ASSERT_TRUE(WaitForLog(form, {BeginLine(form), "C" + Ellipsis + "USER alice"}));
    EXPECT_TRUE(form->MemoLog->IsPendingRow(1));
    // Not a line: not in the conversation, the transcript or the overview's counts.
    EXPECT_EQ(form->GetConversation().Count(), entries);
    EXPECT_EQ(RowOf(0).LinesIn, 0u);

    // A reply meanwhile goes above it: the pending row stays the last.
    form->SendResponse("+OK");
    EXPECT_EQ(form->LogLines(), (std::vector<std::string>{BeginLine(form), "S>+OK", "C" + Ellipsis + "USER alice"}));

    // Its line end arrives: the ordinary line takes its place.
    client.Send("USER alice\r\n");
    ASSERT_TRUE(WaitForLog(form, {BeginLine(form), "S>+OK", "C>USER alice"}));
    EXPECT_EQ(form->MemoLog->PendingRows(), 0);
    EXPECT_EQ(RowOf(0).LinesIn, 1u);

    // Held back bytes are said to be there; the end of the connection leaves no pending row.
    PostPending(0, std::string(PENDING_SHOW_LIMIT, 'x'), false);
    const std::string more = Utf8ToSjis("  \u2026 more bytes wait than are shown");
    ASSERT_TRUE(WaitUntil([&] { return form->LogLines().back() == more; }, WaitLimit));
    EXPECT_GT(form->MemoLog->PendingRows(), 4); // rows of LogLineWidth, as the line will be
    client.Close();
    ASSERT_TRUE(WaitDetached(form));
    EXPECT_EQ(form->LogLines().back(), EndLine(form));
    EXPECT_EQ(form->MemoLog->PendingRows(), 0);
}

TEST_F(ClientWindowTest, PendingBytesShowInEveryDisplayModeAndWithTimeStamps)
{
    LoopbackClient client(Port());
    TClientForm* form = Attach(client);
    ASSERT_NE(form, nullptr);
    PostPending(0, std::string("A\0B\xFF\r\n", 6));
    ASSERT_TRUE(WaitUntil([&] { return form->MemoLog->PendingRows() > 0; }, WaitLimit));
    struct Case {
        TDisplayMode mode;
        std::vector<std::string> rows; // UTF-8
    };
    const Case cases[] = {
        {TDisplayMode::Text, {"C\u2026A"}}, // up to the zero byte, as a line
        {TDisplayMode::Utf8, {"C\u2026A\u2400B\\xFF\u240D\u240A"}},
        {TDisplayMode::Escaped, {"C\u2026A\\x00B\\xFF\\r\\n"}},
        {TDisplayMode::Hex, {"C\u20260000  41 00 42 FF 0D 0A" + std::string(33, ' ') + "|A.B...|"}},
    };
    for (const Case& c : cases) {
        form->SetDisplayMode(c.mode);
        std::vector<std::string> rows;
        for (qsizetype row = form->MemoLog->LineCount() - form->MemoLog->PendingRows(); row < form->MemoLog->LineCount(); ++row)
            rows.push_back(form->MemoLog->LineText(row).toStdString());
        EXPECT_EQ(rows, c.rows) << DisplayModeKey(c.mode);
        EXPECT_EQ(form->LogLines().size(), 2u) << DisplayModeKey(c.mode);
    }
    form->SetDisplayMode(TDisplayMode::Text);
    form->SetTimeStamps(true);
    const QString stamped = form->MemoLog->LineText(form->MemoLog->LineCount() - 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d C\u2026A$")).match(stamped).hasMatch())
        << stamped.toStdString();
    client.Close();
    ASSERT_TRUE(WaitDetached(form));
}

TEST_F(ClientWindowTest, ProgressShowsInTheStatusLineAndTheOverviewAndEndsWithTheDoneLine)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("lantern-progress-" + std::to_string(::getpid()) + ".bin");
    std::ofstream(path, std::ios::binary) << "payload";
    LoopbackClient client(Port());
    TClientForm* form = Attach(client);
    ASSERT_NE(form, nullptr);
    const TConnectionTable& table = Server().Workbench.Connections();

    // The request's own line stays as it always was.
    form->SendFile(path.string());
    ASSERT_TRUE(client.WaitReceived(7));
    ASSERT_TRUE(WaitUntil([&] { return form->LogLines().back() == "== OK Send File: " + path.string() + " (7 byte)"; },
                          WaitLimit));
    EXPECT_EQ(form->LogLines().end()[-2], "S>Send File: " + path.string());

    TTransferProgress send{REQUEST_SEND_FILE, 1536 * 1024, 3 * 1024 * 1024, 12800, "a.bin"};
    PostAsThread(0, KIND_PROGRESS, false, send.Encode());
    ASSERT_TRUE(WaitUntil([&] { return form->ProgressTransfer != nullptr && form->ProgressTransfer->isVisible(); }, WaitLimit));
    EXPECT_EQ(form->ProgressTransfer->value(), 50);
    EXPECT_TRUE(form->LabelStatus->text().contains(QString::fromStdString(send.ProgressText()))) << form->LabelStatus->text().toStdString();
    EXPECT_EQ(table.StateTextOf(RowOf(0)), QString::fromUtf8("ﾌｧｲﾙ送信中 50%"));

    send.Done = send.Total;
    PostAsThread(0, KIND_PROGRESS, true, send.Encode());
    ASSERT_TRUE(WaitUntil([&] { return form->LogLines().back() == send.DoneLine(); }, WaitLimit));
    EXPECT_EQ(send.DoneLine(), "== OK Send File: a.bin (3145728 byte)");
    EXPECT_FALSE(form->ProgressTransfer->isVisible());
    EXPECT_FALSE(form->LabelStatus->text().contains(QStringLiteral("a.bin")));
    EXPECT_EQ(RowOf(0).State, TConnectionTable::TState::Attached);

    // A receive of unknown size shows its bytes; a report that it failed ends it.
    const TTransferProgress receive{REQUEST_RECEIVE_FILE, 1536, -1, 500, "in.bin"};
    PostAsThread(0, KIND_PROGRESS, false, receive.Encode());
    ASSERT_TRUE(WaitUntil([&] { return form->ProgressTransfer->isVisible(); }, WaitLimit));
    EXPECT_EQ(form->ProgressTransfer->maximum(), 0); // busy: no end known
    EXPECT_EQ(table.StateTextOf(RowOf(0)), QString::fromUtf8("ﾌｧｲﾙ受信中 1.5 KiB"));
    PostAsThread(0, KIND_REPORT, false,
                 std::to_string(REQUEST_RECEIVE_FILE) + "\r\n1536\r\n-1\r\nNo space left on device\r\nin.bin");
    ASSERT_TRUE(WaitUntil([&] { return !form->ProgressTransfer->isVisible(); }, WaitLimit));
    EXPECT_EQ(form->LogLines().back().substr(0, 25), "== ERR Receive File: in.b");
    EXPECT_EQ(RowOf(0).State, TConnectionTable::TState::Attached);
    client.Close();
    ASSERT_TRUE(WaitDetached(form));
    std::filesystem::remove(path);
}

// The client's own port, which the server sees as the peer's port.
int LocalPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
}

TEST_F(ClientWindowTest, TheWindowAndTheOverviewNumberAConnectionAlikeAndCountWireBytes)
{
    LoopbackClient first(Port());
    TClientForm* one = Attach(first);
    ASSERT_NE(one, nullptr);
    LoopbackClient second(Port());
    TClientForm* two = WaitForWindow(1);
    ASSERT_NE(two, nullptr);
    TConnectionTable& table = Server().Workbench.Connections();
    table.Publish();
    for (int window : {0, 1}) {
        const TConnectionTable::TRow& row = RowOf(window);
        TClientForm* form = Server().GetClientForm(window);
        const std::string status = "番号 " + std::to_string(row.Number) + "  窓 " + std::to_string(window + 1) + "  ﾎﾟｰﾄ "
            + std::to_string(row.Port);
        EXPECT_EQ(form->LabelStatus->text().toStdString(), status);
        const int tableRow = table.RowOfWindow(window);
        EXPECT_EQ(table.data(table.index(tableRow, TConnectionTable::ColumnWindow)).toInt(), window + 1);
        EXPECT_EQ(form->GetCaption(), "localhost [127.0.0.1]"); // the caption stays as it was
    }
    EXPECT_EQ(RowOf(0).Port, LocalPort(first.Descriptor()));

    // Lines count with the line end they came with: CR LF, a bare LF, none.
    PostAsThread(0, KIND_LINE | (2u << LINE_END_SHIFT), true, "one");
    PostAsThread(0, KIND_LINE | (1u << LINE_END_SHIFT), true, "two");
    PostAsThread(0, KIND_LINE, true, "cut");
    ASSERT_TRUE(WaitUntil([&] { return RowOf(0).LinesIn == 3; }, WaitLimit));
    EXPECT_EQ(RowOf(0).BytesIn, 5u + 4u + 3u);
    EXPECT_EQ(one->LogLines().back(), "C>cut");
    // A batch counts and shows as its lines would one by one.
    TLineBatch batch;
    batch.Append("four", 2);
    batch.Append("five", 1);
    PostAsThread(0, KIND_LINES, true, batch.Take());
    ASSERT_TRUE(WaitUntil([&] { return RowOf(0).LinesIn == 5; }, WaitLimit));
    EXPECT_EQ(RowOf(0).BytesIn, 5u + 4u + 3u + 6u + 5u);
    const std::vector<std::string> log = one->LogLines();
    EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()), (std::vector<std::string>{"C>cut", "C>four", "C>five"}));
    first.Close();
    second.Close();
    ASSERT_TRUE(WaitDetached(one) && WaitDetached(two));
}

TEST_F(ClientWindowTest, AnIpv6LoopbackClientGetsTheLoopbacksHostName)
{
    LoopbackClient v4(Port());
    TClientForm* form = Attach(v4);
    ASSERT_NE(form, nullptr);
    const std::string v4Caption = form->GetCaption();
    v4.Close();
    ASSERT_TRUE(WaitDetached(form));

    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<std::uint16_t>(Port()));
    address.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    const std::string host = v4Caption.substr(0, v4Caption.find(' '));
    ASSERT_FALSE(host.empty());
    EXPECT_EQ(form->GetCaption(), host + " [::1]");
    EXPECT_EQ(form->LogLines().front(), "== BEG " + host + " [::1] " + Twenty());
    ::close(fd);
    ASSERT_TRUE(WaitDetached(form));
}

TEST_F(ClientWindowTest, AReplyGoesOutInTheDisplayedEncodingAndWhatItCannotHoldIsRefused)
{
    LoopbackClient client(Port());
    TClientForm* form = Attach(client);
    ASSERT_NE(form, nullptr);
    form->SetDisplayMode(TDisplayMode::Utf8);
    form->EditResponse->setFocus();
    Type(form->EditResponse, QString::fromUtf8("2行目"));
    form->ButtonSendClick();
    const std::string utf8 = "2\xE8\xA1\x8C\xE7\x9B\xAE\r\n";
    ASSERT_TRUE(client.WaitReceived(utf8.size()));
    EXPECT_EQ(client.Received(), utf8);
    EXPECT_EQ(form->LogLines().back(), "S>2行目\u240D\u240A"); // the bytes that went out, as typed

    // Latin-1 cannot hold it: refused by name, nothing sent, the text kept.
    form->SetDisplayMode(TDisplayMode::Latin1);
    form->EditResponse->setPlainText(QString::fromUtf8("辺"));
    form->ButtonSendClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(SjisToUtf8(boxes[0]).find("U+8FBA \"辺\""), std::string::npos) << SjisToUtf8(boxes[0]);
    EXPECT_EQ(form->EditResponse->toPlainText(), QString::fromUtf8("辺"));
    form->EditResponse->setPlainText(QString::fromUtf8("café"));
    form->ButtonSendClick();

    // Text mode sends Shift_JIS as it always did; the escaped mode takes its escapes.
    form->SetDisplayMode(TDisplayMode::Text);
    form->EditResponse->setPlainText(QString::fromUtf8("2行目"));
    form->ButtonSendClick();
    form->SetDisplayMode(TDisplayMode::Escaped);
    form->EditResponse->setPlainText(QStringLiteral("\\x1B[0m\\x00"));
    form->ButtonSendClick();
    const std::string expected = utf8 + "caf\xE9\r\n" + "2\x8D\x73\x96\xDA\r\n" + std::string("\x1B[0m\0\r\n", 7);
    ASSERT_TRUE(client.WaitReceived(expected.size()));
    EXPECT_EQ(client.Received(), expected);
    EXPECT_EQ(form->LogLines().back(), "S>\\x1B[0m\\x00\\r\\n");
    client.Close();
    ASSERT_TRUE(WaitDetached(form));
}

TEST_F(ClientWindowTest, TheReplyBoxSaysHowWhatIsTypedGoesOut)
{
    // Modes kept from an earlier run show in a new window at once.
    TWorkbenchSettings settings;
    settings.HexInput = true;
    settings.Save();
    {
        TClientForm fresh;
        EXPECT_TRUE(fresh.LabelReplyMode->text().contains(QStringLiteral("hex"))) << fresh.LabelReplyMode->text().toStdString();
        EXPECT_TRUE(fresh.EditResponse->placeholderText().contains(QStringLiteral("hex")));
    }
    TWorkbenchSettings().Save(); // back to the defaults

    TClientForm form;
    struct Case {
        TDisplayMode mode;
        TLineEnd lineEnd;
        const char* shown;
    };
    const Case cases[] = {
        {TDisplayMode::Text, TLineEnd::CrLf, "Shift_JIS, CR LF"},
        {TDisplayMode::Utf8, TLineEnd::Lf, "UTF-8, LF"},
        {TDisplayMode::Latin1, TLineEnd::None, "Latin-1, no line end"},
        {TDisplayMode::Hex, TLineEnd::CrLf, "Shift_JIS, CR LF"},
    };
    for (const Case& c : cases) {
        form.SetDisplayMode(c.mode);
        form.SetLineEnd(c.lineEnd);
        EXPECT_EQ(form.ReplyModeText(), QString::fromUtf8(c.shown));
        EXPECT_TRUE(form.LabelReplyMode->text().contains(QString::fromUtf8(c.shown)));
        EXPECT_TRUE(form.EditResponse->placeholderText().contains(QString::fromUtf8(c.shown)));
    }
    form.SetDisplayMode(TDisplayMode::Escaped);
    EXPECT_TRUE(form.ReplyModeText().contains(QStringLiteral("\\xNN")));
    // Protocol text lines up in the text mode as in the hex dump.
    form.SetDisplayMode(TDisplayMode::Text);
    EXPECT_TRUE(QFontInfo(form.MemoLog->font()).fixedPitch());

}

TEST_F(ClientWindowTest, SaveTranscriptOffersATxtNameAfterThePeer)
{
    LoopbackClient client(Port());
    TClientForm* form = Attach(client);
    ASSERT_NE(form, nullptr);
    const QString name = QString::fromStdString(form->TranscriptFileName());
    const QString peer = QStringLiteral("_127.0.0.1_%1.txt").arg(LocalPort(client.Descriptor()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}-\\d{6}") + QRegularExpression::escape(peer) + QLatin1Char('$'))
                    .match(name).hasMatch())
        << name.toStdString();
    client.Close();
    ASSERT_TRUE(WaitDetached(form));
}

} // namespace
