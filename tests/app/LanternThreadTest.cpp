// The connection thread seen from both ends: a real client on loopback and the client window
// that the main window attaches to it.
#include "ServerFixture.h"

#include "app/ConnectionMessages.h"
#include "net/InterThreadMessenger.h"
#include "net/SocketHelper.h"
#include "platform/SysUtils.h"

#include <gmock/gmock.h>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

using namespace lantern;
using namespace lantern::test;

namespace {

class LanternThreadTest : public ServerFixture {
protected:
    static std::string TempPath(const std::string& name)
    {
        return (std::filesystem::temp_directory_path() / ("lantern-h7-" + std::to_string(::getpid()) + "-" + name)).string();
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Answers the shared receive dialog as an operator would, once it is up.
    static void AnswerReceiveDialog(const std::string& name, const std::string& size)
    {
        QTimer::singleShot(0, [name, size] {
            WaitUntil([] { return ReceiveDialog->isVisible(); }, WaitLimit);
            ReceiveDialog->Edit1->setText(QString::fromStdString(name));
            ReceiveDialog->Edit2->setText(QString::fromStdString(size));
            ReceiveDialog->OKBtn->click();
        });
    }
};

TEST_F(LanternThreadTest, LinesSentBeforeTheHandshakeEndsAndBeforeTheClientClosesAreAllShown)
{
    LoopbackClient client(Port());
    ASSERT_TRUE(client.Connected());
    // All at once, right after connecting: the thread reads nothing until the handshake is over.
    client.Send("HELO there\r\nsecond\r\nno line end");
    client.Close();

    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->GetCaption(), "localhost [127.0.0.1]");
    EXPECT_TRUE(form->isVisible());
    ASSERT_TRUE(WaitDetached(form));
    EXPECT_EQ(form->LogLines(), (std::vector<std::string>{BeginLine(form), "C>HELO there", "C>second",
                                                           "C>no line end", EndLine(form)}));
}

TEST_F(LanternThreadTest, RepliesGoOutAsTypedWithCrLfAndDisconnectSendsABareCrLfThenCloses)
{
    LoopbackClient client(Port());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    Idle();
    ASSERT_TRUE(form->ButtonSend->isEnabled());

    // A reply typed over two lines (Ctrl+Enter) goes out as typed, CR LF between and after.
    form->EditResponse->setPlainText(QStringLiteral("one\ntwo"));
    form->ButtonSend->click();
    ASSERT_TRUE(client.WaitReceived(10));
    EXPECT_EQ(client.Received(), "one\r\ntwo\r\n");
    EXPECT_TRUE(form->EditResponse->toPlainText().isEmpty());

    // An empty reply is a bare CR LF.
    form->SendResponse("");
    ASSERT_TRUE(client.WaitReceived(12));

    form->Disconnect1->trigger();
    ASSERT_TRUE(client.WaitPeerClosed());
    EXPECT_EQ(client.Received(), "one\r\ntwo\r\n\r\n\r\n");
    ASSERT_TRUE(WaitDetached(form));
    EXPECT_EQ(form->LogLines(), (std::vector<std::string>{BeginLine(form), "S>one", "two", "S>", EndLine(form)}));
    Idle();
    EXPECT_FALSE(form->ButtonSend->isEnabled());
    EXPECT_FALSE(form->Disconnect1->isEnabled());
}

TEST_F(LanternThreadTest, LinesAreShownUpToAZeroByteAndAsShiftJisText)
{
    LoopbackClient client(Port());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    const std::string japanese = Utf8ToSjis("日本語のテキスト");
    client.Send(std::string("ab\0cd\r\n", 7) + japanese + "\r\n" + "\x81\r\n" + "\xff\xfe\x01\r\n");
    ASSERT_TRUE(WaitUntil([&] { return form->LogLines().size() == 5; }, WaitLimit))
        << testing::PrintToString(form->LogLines());
    const std::vector<std::string> log = form->LogLines();
    EXPECT_EQ(log[1], "C>ab");
    EXPECT_EQ(log[2], "C>" + japanese);
    EXPECT_EQ(form->MemoLog->toPlainText().split(QLatin1Char('\n'))[2],
              QStringLiteral("C>") + QString::fromUtf8("日本語のテキスト"));
    // Bytes that are no Shift_JIS still make a line; the connection goes on.
    form->SendResponse("still here");
    ASSERT_TRUE(client.WaitReceived(12));
    form->Disconnect1Click();
    ASSERT_TRUE(WaitDetached(form));
}

TEST_F(LanternThreadTest, ABinaryClientsBytesWithoutALineEndShowAsOnePendingRowUntilTheirLineEnds)
{
    LoopbackClient client(Port());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    const std::string pendingMark = "C" + Utf8ToSjis("\u2026");
    client.Send("\x16\x03\x01hello");
    ASSERT_TRUE(WaitUntil([&] { return form->MemoLog->PendingRows() == 1; }, WaitLimit));
    EXPECT_EQ(form->LogLines().back().rfind(pendingMark, 0), 0u) << form->LogLines().back();
    client.Send(" there");
    ASSERT_TRUE(WaitUntil([&] { return form->LogLines().back().find("hello there") != std::string::npos; }, WaitLimit));
    EXPECT_EQ(form->MemoLog->PendingRows(), 1); // still one row
    client.Send("\r\n");
    ASSERT_TRUE(WaitUntil([&] { return form->MemoLog->PendingRows() == 0; }, WaitLimit));
    EXPECT_EQ(form->LogLines().back(), "C>\x16\x03\x01hello there");
    form->Disconnect1Click();
    ASSERT_TRUE(WaitDetached(form));
}

TEST_F(LanternThreadTest, ReceivedBytesGoToTheFileOrAreDroppedAndLineModeResumesAfterThem)
{
    const std::string path = TempPath("received.bin");
    std::remove(path.c_str());
    LoopbackClient client(Port());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    client.Send("ready\r\n"); // shown once the handshake is over and the dialogue runs
    ASSERT_TRUE(WaitForLog(form, {BeginLine(form), "C>ready"}));

    AnswerReceiveDialog(path, "11");
    form->SaveAs1Click();
    // Bytes that look like lines belong to the file all the same; the thread takes the
    // request at its next idle moment, so the client waits a little before sending.
    test::RunLoopFor(600);
    client.Send(std::string("a\r\nb\0c\r\nd\r\n", 11) + "after\r\n");
    ASSERT_TRUE(WaitUntil([&] { return form->LogLines().size() == 5; }, WaitLimit))
        << testing::PrintToString(form->LogLines());
    EXPECT_EQ(form->LogLines()[2], "S>Receive File: " + path + " (11 byte)");
    EXPECT_EQ(form->LogLines()[3], "== OK Receive File: " + path + " (11 byte)");
    EXPECT_EQ(form->LogLines()[4], "C>after");
    EXPECT_EQ(ReadFile(path), std::string("a\r\nb\0c\r\nd\r\n", 11));

    // An empty name: the bytes are received and dropped.
    AnswerReceiveDialog("", "5");
    form->SaveAs1Click();
    test::RunLoopFor(600);
    client.Send("12345again\r\n");
    ASSERT_TRUE(WaitUntil([&] { return form->LogLines().size() == 8; }, WaitLimit))
        << testing::PrintToString(form->LogLines());
    EXPECT_EQ(form->LogLines()[5], "S>Receive File:  (5 byte)");
    EXPECT_EQ(form->LogLines()[6], "== OK Receive File:  (5 byte)");
    EXPECT_EQ(form->LogLines()[7], "C>again");

    form->Disconnect1Click();
    ASSERT_TRUE(WaitDetached(form));
    std::remove(path.c_str());
}

TEST_F(LanternThreadTest, OpenSendsTheFileBytesExactly)
{
    const std::string path = TempPath("send.bin");
    std::string content;
    for (int i = 0; i < 70000; ++i)
        content.push_back(static_cast<char>(i * 7 % 256));
    std::ofstream(path, std::ios::binary) << content;

    LoopbackClient client(Port());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    auto previous = TOpenDialog::SetHook([&](TOpenDialog& dialog) {
        dialog.FileName = path;
        return true;
    });
    form->Open1Click();
    TOpenDialog::SetHook(previous);
    ASSERT_TRUE(client.WaitReceived(content.size()));
    EXPECT_EQ(client.Received(), content);
    const std::vector<std::string> sent{BeginLine(form), "S>Send File: " + path,
                                        "== OK Send File: " + path + " (" + std::to_string(content.size()) + " byte)"};
    EXPECT_TRUE(WaitForLog(form, sent)) << testing::PrintToString(form->LogLines());

    // The operator cancels the dialog: nothing is sent or logged.
    previous = TOpenDialog::SetHook([](TOpenDialog&) { return false; });
    form->Open1Click();
    TOpenDialog::SetHook(previous);
    EXPECT_EQ(form->LogLines(), sent);

    form->Disconnect1Click();
    ASSERT_TRUE(WaitDetached(form));
    std::remove(path.c_str());
}

TEST_F(LanternThreadTest, AFileThatCannotBeOpenedOrCreatedIsReportedAndTheConnectionGoesOn)
{
    struct Case {
        const char* What;
        std::function<void(TClientForm*)> Request;
        std::string Reported;
    };
    const std::string missing = TempPath("no-such-dir") + "/file.bin";
    // In the language of the window, with the file's name and the system's reason.
    const auto reason = [&](const char* failed) {
        return Utf8ToSjis("ﾌｧｲﾙ \"") + missing + "\" " + Utf8ToSjis(failed) + " (" + SysErrorMessage(ENOENT) + ")";
    };
    const std::vector<Case> cases = {
        {"send", [&](TClientForm* form) { form->SendFile(missing); },
         "== ERR Send File: " + missing + " (not sent): " + reason("を開けません")},
        {"receive", [&](TClientForm* form) {
             AnswerReceiveDialog(missing, "10");
             form->SaveAs1Click();
         }, "== ERR Receive File: " + missing + " (not started): " + reason("を作成できません")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        boxes.clear();
        LoopbackClient client(Port());
        TClientForm* form = WaitForWindow(0);
        ASSERT_NE(form, nullptr);
        c.Request(form);
        ASSERT_TRUE(WaitUntil([&] { return form->LogLines().back() == c.Reported; }, WaitLimit))
            << testing::PrintToString(form->LogLines());
        // A slip of the operator's costs the client nothing: the conversation goes on.
        form->SendResponse("still here");
        ASSERT_TRUE(client.WaitReceived(12));
        EXPECT_TRUE(form->ConnectionThread);
        EXPECT_TRUE(boxes.empty());
        form->Disconnect1Click();
        ASSERT_TRUE(WaitDetached(form));
    }
}

TEST_F(LanternThreadTest, ARequestLeftFromTheLastConnectionIsNotTakenForTheNextHandshakeReply)
{
    LoopbackClient first(Port());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    const TConnectionToken firstConnection = form->ConnectionThread;
    const int idleBefore = Server().ServerSocket1.IdleThreads();
    first.Close();
    ASSERT_TRUE(WaitDetached(form));
    // A reply the window posted just before the end notice reached it.
    TInterThreadMessenger late(WM_CONNECTION, TM_CONNECTION, firstConnection, form->GetHandle(), true);
    ASSERT_TRUE(late.SendText(REQUEST_SEND_LINE, true, "late"));
    // The end notice goes out before the thread is back in the cache (where it is taken first).
    ASSERT_TRUE(WaitUntil([&] { return Server().ServerSocket1.IdleThreads() == idleBefore + 1; }, WaitLimit));

    LoopbackClient second(Port()); // served by the same cached thread
    TClientForm* again = WaitForWindow(0);
    ASSERT_EQ(again, form);
    // The same thread, but another connection: what still holds the first one's token reaches
    // nothing now.
    EXPECT_NE(form->ConnectionThread, firstConnection);
    TInterThreadMessenger stale(WM_CONNECTION, TM_CONNECTION, firstConnection, form->GetHandle(), true);
    EXPECT_FALSE(stale.SendText(REQUEST_SEND_LINE, true, "stale"));
    form->SendResponse("fresh");
    ASSERT_TRUE(second.WaitReceived(7));
    EXPECT_EQ(second.Received(), "fresh\r\n");
    second.Close();
    ASSERT_TRUE(WaitDetached(form));
}

} // namespace

namespace {

TEST_F(LanternThreadTest, AFloodWithoutLineEndsIsShownInPiecesAndTheDialogueGoesOn)
{
    LoopbackClient client(Port());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    const std::string flood(2'500'000, 'x');
    client.Send(flood + "\r\nafter\r\n");
    const auto lastLine = [&] { return form->LogLines().back(); };
    QElapsedTimer shownIn;
    shownIn.start();
    ASSERT_TRUE(WaitUntil([&] { return lastLine() == "C>after"; }, WaitLimit));
    EXPECT_LT(shownIn.elapsed(), 10000);
    std::size_t shown = 0;
    for (const std::string& line : form->LogLines())
        shown += static_cast<std::size_t>(std::count(line.begin(), line.end(), 'x'));
    EXPECT_EQ(shown, flood.size()); // nothing dropped, however it was cut
    form->Disconnect1Click();
    ASSERT_TRUE(WaitDetached(form));
}

} // namespace

namespace {

// A file large enough that the socket buffers cannot hold it, with content that shows a byte
// out of place.
std::string LargeContent()
{
    std::string content(32u << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + i / 251);
    return content;
}

TEST_F(LanternThreadTest, AReplyToAClientThatResetItsConnectionIsShownAsNotSent)
{
    LoopbackClient client(Port());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    client.Reset();
    form->SendResponse("hello"); // before the window can hear that the connection is gone
    ASSERT_TRUE(WaitDetached(form));
    const std::vector<std::string> log = form->LogLines();
    ASSERT_EQ(log.size(), 4u) << testing::PrintToString(log);
    EXPECT_EQ(log[1], "S>hello");
    // Whether the thread met the reset writing or reading first, the reply did not go out.
    const std::string notSent = "== ERR Reply not sent: ";
    ASSERT_EQ(log[2].rfind(notSent, 0), 0u) << log[2];
    EXPECT_THAT((std::vector<std::string>{SysErrorMessage(ECONNRESET), SysErrorMessage(EPIPE), "the connection is closed"}),
                testing::Contains(log[2].substr(notSent.size())));
    EXPECT_EQ(log[3], EndLine(form));
}

TEST_F(LanternThreadTest, AClientThatPausesReadingMidFileGetsTheWholeFileThenWhatWasSentAfterIt)
{
    const std::string path = TempPath("paused.bin");
    const std::string content = LargeContent();
    std::ofstream(path, std::ios::binary) << content;
    LoopbackClient client(Port());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    form->SendFile(path);
    ASSERT_TRUE(client.WaitReceived(1u << 20));
    form->SendResponse("after the file"); // waits its turn behind the file
    // The client reads nothing for longer than a write used to wait.
    test::RunLoopFor(TSocketHelper::SocketTimeout + 1000);
    const std::string after = "after the file\r\n";
    ASSERT_TRUE(client.WaitReceived(content.size() + after.size()));
    EXPECT_EQ(client.Received().size(), content.size() + after.size());
    EXPECT_TRUE(client.Received() == content + after);
    // The reply is logged as it is typed; the file's end line comes once its last byte is out.
    EXPECT_TRUE(WaitForLog(form, {BeginLine(form), "S>Send File: " + path, "S>after the file",
                                  "== OK Send File: " + path + " (" + std::to_string(content.size()) + " byte)"}))
        << testing::PrintToString(form->LogLines());
    form->Disconnect1Click();
    ASSERT_TRUE(WaitDetached(form));
    std::remove(path.c_str());
}

TEST_F(LanternThreadTest, DisconnectOrStopDuringAStalledFileSendEndsItAndTheWindowSaysHowMuchWentOut)
{
    const std::string path = TempPath("stalled.bin");
    const std::string content = LargeContent();
    std::ofstream(path, std::ios::binary) << content;
    struct Case {
        const char* What;
        std::function<void(TClientForm*)> End;
        std::string Reason;
    };
    const Case cases[] = {
        {"Disconnect", [](TClientForm* form) { form->Disconnect1Click(); }, "disconnected"},
        {"Stop", [](TClientForm*) { Server().ButtonRunClick(); }, "the listener stopped"}, // last: it stops listening
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        LoopbackClient client(Port());
        TClientForm* form = WaitForWindow(0);
        ASSERT_NE(form, nullptr);
        form->SendFile(path);
        // The file has begun to go out; the client reads nothing, so the send soon waits.
        ASSERT_TRUE(WaitUntil([&] { return client.Pending() > 0; }, WaitLimit));
        c.End(form);
        // Well before a send without progress would give up by itself.
        ASSERT_TRUE(WaitDetached(form));
        const std::vector<std::string> log = form->LogLines();
        ASSERT_EQ(log.size(), 4u) << testing::PrintToString(log);
        const std::string head = "== ERR Send File: " + path + " (";
        ASSERT_EQ(log[2].rfind(head, 0), 0u) << log[2];
        std::size_t digits = 0;
        const long long sent = std::stoll(log[2].substr(head.size()), &digits);
        EXPECT_EQ(log[2].substr(head.size() + digits),
                  " of " + std::to_string(content.size()) + " byte sent): " + c.Reason);
        EXPECT_GT(sent, 0);
        EXPECT_LT(sent, static_cast<long long>(content.size()));
        EXPECT_EQ(log[3], EndLine(form));
        // What the window says went out is what the client gets (the disconnect's bare CR LF
        // only if it found room).
        ASSERT_TRUE(client.WaitPeerClosed());
        const std::string& got = client.Received();
        EXPECT_GE(got.size(), static_cast<std::size_t>(sent));
        EXPECT_LE(got.size(), static_cast<std::size_t>(sent) + 2);
        EXPECT_TRUE(got.compare(0, static_cast<std::size_t>(sent), content, 0, static_cast<std::size_t>(sent)) == 0);
    }
    std::remove(path.c_str());
}

} // namespace
