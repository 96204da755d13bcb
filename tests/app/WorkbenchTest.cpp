// The operator's workbench with real clients on loopback: the display modes of a client
// window, how replies go out (hex, line ends, history), transcripts and the overview.
#include "ServerFixture.h"

#include "app/TranscriptFile.h"
#include "app/WorkbenchSettings.h"

#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTextCursor>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace lantern;
using namespace lantern::test;

namespace {

class WorkbenchTest : public ServerFixture {
protected:
    // Clears the shared transcript folder first, then after the base teardown puts every client
    // window still listed by Server() back to text display, no time stamps, text input and CR LF
    // line ends, so each test starts from the same window settings.
    void TearDown() override
    {
        TTranscriptFolder::Instance().SetFolder(std::string());
        ServerFixture::TearDown();
        for (const auto& form : Server().ClientForms) {
            form->SetDisplayMode(TDisplayMode::Text);
            form->SetTimeStamps(false);
            form->SetHexInput(false);
            form->SetLineEnd(TLineEnd::CrLf);
        }
    }
    // A folder of the test's own, removed afterwards.
    std::filesystem::path TempFolder()
    {
        // mkdtemp replaces the six X characters in place through the writable buffer, so
        // afterwards pattern names the folder it created.
        std::string pattern = (std::filesystem::temp_directory_path() / "lantern-workbench-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        // Recorded so the destructor removes the folder and everything written into it.
        folders_.emplace_back(pattern);
        return folders_.back();
    }
    ~WorkbenchTest() override
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        for (const auto& folder : folders_)
            std::filesystem::remove_all(folder, ignored);
    }

private:
    std::vector<std::filesystem::path> folders_;
};

// sendEvent delivers the press synchronously, so its effect on the widget is visible when this
// returns; no release event is sent.
void PressKey(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}

std::string ReadFile(const std::filesystem::path& path)
{
    // Binary mode keeps CR LF pairs and zero bytes as they are on disk, so the comparisons see the
    // exact bytes.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The payloads of a transcript's records in one direction, joined, and its notes.
struct TParsedTranscript {
    // Payloads of records starting with 'C' go to client and all others to server; wellFormed
    // turns false at the first header too short or with the ':' or blank out of place.
    std::string client, server;
    std::vector<std::string> notes;
    bool wellFormed = true;
};

// A data record carries its byte count, so its payload is taken by length and may hold blanks,
// zero bytes and LF. For "12:00:00.000 S> 3 +OK" plus LF: the 13-character stamp is skipped, then
// "S> ", the count 3 is read up to the blank, "+OK" is taken, and the trailing LF is skipped
// because the payload does not end with one.
TParsedTranscript ParseTranscript(const std::string& text)
{
    TParsedTranscript parsed;
    std::size_t at = 0;
    while (at < text.size()) {
        // "hh:mm:ss.zzz " then "== note LF" or "C> N bytes [LF]".
        if (text.size() - at < 16 || text[at + 2] != ':' || text[at + 12] != ' ') {
            parsed.wellFormed = false;
            return parsed;
        }
        at += 13;
        if (text.compare(at, 3, "== ") == 0) {
            const std::size_t end = text.find('\n', at);
            parsed.notes.push_back(text.substr(at + 3, end - at - 3));
            at = end + 1;
            continue;
        }
        const char direction = text[at];
        at += 3;
        const std::size_t blank = text.find(' ', at);
        const std::size_t count = std::stoul(text.substr(at, blank - at));
        const std::string bytes = text.substr(blank + 1, count);
        (direction == 'C' ? parsed.client : parsed.server) += bytes;
        at = blank + 1 + count;
        // A payload that already ends in LF ends the record itself; otherwise, as for an empty
        // payload, one LF follows it.
        if (bytes.empty() || bytes.back() != '\n')
            ++at; // the record's own LF
    }
    return parsed;
}

TEST_F(WorkbenchTest, EachDisplayModeShowsZeroFFAndCp932BytesAndTheModeCanChangeAfterwards)
{
    LoopbackClient client(Port());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    // Nine bytes with a zero byte, 0xFF and CR LF; the CR LF ends the line, so the single data row
    // covers the seven bytes before it, as the hex row shows.
    client.Send(std::string("A\0B\xFF\x82\xA0Z\r\n", 9));
    // Two rows: the begin line and the data row.
    ASSERT_TRUE(WaitUntil([&] { return form->LogLines().size() == 2; }, WaitLimit));

    struct Case {
        TDisplayMode mode;
        std::string row;
    };
    // The final Text case checks that switching back re-renders the stored bytes rather than
    // keeping the hex rows.
    const Case cases[] = {
        {TDisplayMode::Text, "C>A"}, // as the window always showed it: up to the zero byte
        {TDisplayMode::Utf8, "C>A\u2400B\\xFF\\x82\\xA0Z"},
        {TDisplayMode::Latin1, "C>A\u2400B\u00FF\\x82\u00A0Z"},
        {TDisplayMode::Escaped, "C>A\\x00B\\xFF\u3042Z"},
        {TDisplayMode::Hex, "C>0000  41 00 42 FF 82 A0 5A" + std::string(30, ' ') + "|A.B...Z|"},
        {TDisplayMode::Text, "C>A"},
    };
    for (const Case& c : cases) {
        form->SetDisplayMode(c.mode);
        const std::vector<std::string> rows = form->LogLines();
        ASSERT_EQ(rows.size(), 2u) << DisplayModeKey(c.mode);
        EXPECT_EQ(rows[0], BeginLine(form)) << DisplayModeKey(c.mode);
        EXPECT_EQ(rows[1], c.row) << DisplayModeKey(c.mode);
        // The widget's own line must follow the rows, so a mode change redraws the visible text as
        // well as LogLines.
        EXPECT_EQ(form->MemoLog->LineText(1), QString::fromUtf8(c.mode == TDisplayMode::Text ? "C>A" : c.row.c_str()));
    }

    // The View menu is made when first opened, with the modes checked as they stand.
    EXPECT_EQ(form->View1->menu(), nullptr);
    // Triggering builds the menu, which has seven actions, the first for text and the fifth for
    // the hex dump.
    form->View1->trigger();
    ASSERT_NE(form->View1->menu(), nullptr);
    ASSERT_EQ(form->View1->menu()->actions().size(), 7);
    EXPECT_TRUE(form->View1->menu()->actions()[0]->isChecked()); // text
    form->View1->menu()->actions()[4]->trigger();                // hex dump
    EXPECT_EQ(form->DisplayMode(), TDisplayMode::Hex);
    // Hidden so the open menu does not linger into the next steps.
    form->View1->menu()->hide();
    form->SetDisplayMode(TDisplayMode::Text);

    // Time stamps come and go over the same rows.
    form->SetTimeStamps(true);
    // The stamp is put before the direction on the same row, and switching it off gives back the
    // plain row.
    const QRegularExpression stamped(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d C>A$"));
    EXPECT_TRUE(stamped.match(form->MemoLog->LineText(1)).hasMatch()) << form->LogLines()[1];
    form->SetTimeStamps(false);
    EXPECT_EQ(form->LogLines()[1], "C>A");
    client.Close();
    ASSERT_TRUE(WaitDetached(form));
}

TEST_F(WorkbenchTest, HexInputSendsExactlyThoseBytesAndBadHexIsRefusedWithAMessage)
{
    LoopbackClient client(Port());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    Idle();
    form->SetHexInput(true);
    form->EditResponse->setPlainText(QStringLiteral("48 4G"));
    // The bad token is quoted in the single message box and nothing is sent, so the next send
    // starts the byte stream.
    form->ButtonSendClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("\"4G\""), std::string::npos) << boxes[0];
    EXPECT_EQ(form->EditResponse->toPlainText(), QStringLiteral("48 4G")); // kept to be mended

    // With hex input the eleven bytes go out exactly, with no CR LF added despite the CR LF
    // setting.
    form->EditResponse->setPlainText(QStringLiteral("48 45 4C 4C 4F 00 FF 82 A0 0D 0A"));
    form->ButtonSendClick();
    const std::string expected("HELLO\0\xFF\x82\xA0\r\n", 11);
    ASSERT_TRUE(client.WaitReceived(expected.size()));
    EXPECT_EQ(client.Received(), expected);
    form->SetDisplayMode(TDisplayMode::Escaped);
    EXPECT_EQ(form->LogLines().back(), "S>HELLO\\x00\\xFF\u3042\\r\\n");

    // Other line ends; the bytes come after what was sent before, nothing else in between.
    form->SetHexInput(false);
    // LF sends "a\nb" plus LF (4 bytes), then None sends "c" alone (1 byte): 5 bytes after the
    // earlier 11.
    form->SetLineEnd(TLineEnd::Lf);
    form->EditResponse->setPlainText(QStringLiteral("a\nb"));
    form->ButtonSendClick();
    form->SetLineEnd(TLineEnd::None);
    form->EditResponse->setPlainText(QStringLiteral("c"));
    form->ButtonSendClick();
    ASSERT_TRUE(client.WaitReceived(expected.size() + 5));
    EXPECT_EQ(client.Received(), expected + "a\nb\nc");

    // Up on the first line brings the replies back, newest first; Down returns to the draft.
    form->EditResponse->setPlainText(QStringLiteral("draft"));
    // Up recalls history only from the first line, so the cursor is put at the start before each
    // Up.
    form->EditResponse->moveCursor(QTextCursor::Start);
    PressKey(form->EditResponse, Qt::Key_Up);
    EXPECT_EQ(form->EditResponse->toPlainText(), QStringLiteral("c"));
    form->EditResponse->moveCursor(QTextCursor::Start);
    PressKey(form->EditResponse, Qt::Key_Up);
    EXPECT_EQ(form->EditResponse->toPlainText(), QStringLiteral("a\nb"));
    // Two Downs step back past the newer reply to the unsent draft.
    PressKey(form->EditResponse, Qt::Key_Down);
    PressKey(form->EditResponse, Qt::Key_Down);
    EXPECT_EQ(form->EditResponse->toPlainText(), QStringLiteral("draft"));
    form->EditResponse->clear();
    client.Close();
    ASSERT_TRUE(WaitDetached(form));
}

TEST_F(WorkbenchTest, TranscriptFileHoldsExactlyTheBytesExchangedAndSaveTranscriptTheConversation)
{
    const std::filesystem::path folder = TempFolder();
    Server().Workbench.SetTranscriptFolder(QString::fromStdString(folder.string()), false);
    LoopbackClient client(Port());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    // 18 bytes of mixed lines plus a 3000-byte line and CR LF, 3020 bytes in all, including a zero
    // byte and a bare LF.
    const std::string sent = std::string("HELLO\r\nA\0\xFF\x82\xA0 \n x\r\n", 18) + std::string(3000, 'z') + "\r\n";
    client.Send(sent);
    // Four entries are the begin note and three lines, so the bare LF does not start a line of its
    // own here.
    ASSERT_TRUE(WaitUntil([&] { return form->GetConversation().Count() == 4; }, WaitLimit)); // "== BEG" and 3 lines
    form->SendResponse("+OK");
    form->SendBytes(std::string("\0\xFF\n", 3));
    // "+OK" with the default CR LF is 5 bytes, plus 3 raw bytes from SendBytes: 8.
    ASSERT_TRUE(client.WaitReceived(8));
    client.Close();
    ASSERT_TRUE(WaitDetached(form));

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    // The file name carries the peer address between underscores.
    EXPECT_NE(files[0].filename().string().find("_127.0.0.1_"), std::string::npos) << files[0];
    const TParsedTranscript transcript = ParseTranscript(ReadFile(files[0]));
    ASSERT_TRUE(transcript.wellFormed);
    // Each direction's payloads joined must equal the bytes on the wire, zero bytes and the long
    // line included.
    EXPECT_EQ(transcript.client, sent);
    EXPECT_EQ(transcript.server, client.Received());
    ASSERT_GE(transcript.notes.size(), 2u);
    // 14 characters: "BEG", the address and a blank.
    EXPECT_EQ(transcript.notes.front().substr(0, 14), "BEG 127.0.0.1 ");
    EXPECT_EQ(transcript.notes.back(), "END");

    // File > Save Transcript: the whole conversation with time stamps and direction, its
    // records ended by LF as in the transcript files; a reply keeps its own CR LF, once.
    const std::filesystem::path saved = folder / "saved.txt";
    form->SaveTranscript(saved.string());
    const std::string text = ReadFile(saved);
    const QRegularExpression line(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d C>HELLO\n"),
                                  QRegularExpression::MultilineOption);
    EXPECT_TRUE(line.match(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()))).hasMatch()) << text.substr(0, 200);
    // The reply ends with its own CR LF and no extra LF after it.
    EXPECT_NE(text.find(" S>+OK\r\n"), std::string::npos);
    EXPECT_EQ(text.find(" S>+OK\r\n\n"), std::string::npos);
    const std::size_t end = text.find(" == END ");
    ASSERT_NE(end, std::string::npos);
    // The END note is the last record, its LF is the file's last byte and no CR comes before it.
    EXPECT_EQ(text.find('\n', end), text.size() - 1);
    EXPECT_NE(text[text.size() - 2], '\r');
}

TEST_F(WorkbenchTest, AFolderThatCannotBeWrittenIsReportedOnceAndServingGoesOn)
{
    const std::filesystem::path folder = TempFolder();
    // A regular file where a folder would have to be, so the transcript folder below it cannot be
    // created.
    std::ofstream(folder / "plain-file") << "x";
    const std::string unwritable = (folder / "plain-file" / "transcripts").string();
    Server().Workbench.SetTranscriptFolder(QString::fromStdString(unwritable), false);
    for (int round = 0; round < 2; ++round) {
        LoopbackClient client(Port());
        TClientForm* form = WaitForWindow(0);
        ASSERT_NE(form, nullptr);
        form->SendResponse("still here");
        // "still here" with CR LF is 12 bytes, so serving goes on although no transcript can be
        // written.
        ASSERT_TRUE(client.WaitReceived(12));
        client.Close();
        ASSERT_TRUE(WaitDetached(form));
    }
    ASSERT_TRUE(WaitUntil([&] { return !boxes.empty(); }, WaitLimit));
    // Gives any further report time to appear before the single box is counted over both
    // connections.
    RunLoopFor(100);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(unwritable), std::string::npos) << boxes[0];
}

// The client's own port, which the server sees as the peer's port.
int LocalPort(const LoopbackClient& client)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(client.Descriptor(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

TEST_F(WorkbenchTest, OverviewRowsFollowRealConnections)
{
    TConnectionTable& table = Server().Workbench.Connections();
    TOverviewForm& overview = Server().Workbench.Overview();
    // The table keeps rows of earlier connections, so counts are taken relative to this.
    const std::size_t before = table.Count();
    LoopbackClient first(Port());
    LoopbackClient second(Port());
    ASSERT_TRUE(WaitForWindow(0) && WaitForWindow(1));
    ASSERT_EQ(table.Count(), before + 2);
    // Which window each got depends on which handshake came first: the peer's port tells.
    const int firstPort = LocalPort(first);
    const int secondPort = LocalPort(second);
    const auto rowOf = [&](const LoopbackClient& client) -> const TConnectionTable::TRow& {
        const int port = &client == &first ? firstPort : secondPort;
        // Searches from the newest row down so an older row whose port was later reused is not
        // picked.
        for (std::size_t i = table.Count(); i-- > 0;)
            if (table.Row(i).Port == port)
                return table.Row(i);
        ADD_FAILURE() << "no row for port " << port;
        // Returns a reference anyway after recording the failure so the lambda still has a value.
        return table.Row(0);
    };
    TClientForm* one = Server().GetClientForm(rowOf(first).Window);
    TClientForm* two = Server().GetClientForm(rowOf(second).Window);
    ASSERT_NE(one, two);
    first.Send("one\r\ntwo\r\n");
    ASSERT_TRUE(WaitUntil([&] { return rowOf(first).LinesIn == 2; }, WaitLimit));
    // "one\r\ntwo\r\n" is 10 bytes.
    EXPECT_EQ(rowOf(first).BytesIn, 10u); // as on the wire, line ends included
    EXPECT_EQ(rowOf(first).Address, "127.0.0.1");
    two->SendResponse("hi");
    // Read right after the send without waiting; "hi" with CR LF is 4 bytes.
    EXPECT_EQ(rowOf(second).LinesOut, 1u);
    EXPECT_EQ(rowOf(second).BytesOut, 4u);
    // Out of its handshake once the connection thread's pause is over.
    EXPECT_TRUE(WaitUntil([&] { return table.StateOf(rowOf(second)) == TConnectionTable::TState::Attached; }, WaitLimit));

    // The views hear of it when the overview publishes; then filter and sort.
    overview.Publish();
    // The views change only on Publish, and older rows are still listed, hence before + 2.
    ASSERT_EQ(overview.VisibleRows(), static_cast<int>(before + 2));
    overview.SetFilter(QString::number(secondPort));
    ASSERT_EQ(overview.VisibleRows(), 1);
    EXPECT_EQ(overview.WindowOfVisibleRow(0), rowOf(second).Window);
    overview.SetFilter(QString());
    overview.GridConnections->sortByColumn(TConnectionTable::ColumnLinesIn, Qt::DescendingOrder);
    QSortFilterProxyModel& proxy = overview.Proxy();
    // Compares through SortRole numbers, not display text, so 10 sorts above 9.
    for (int row = 1; row < proxy.rowCount(); ++row) {
        const auto lines = [&](int r) {
            return proxy.index(r, TConnectionTable::ColumnLinesIn).data(TConnectionTable::SortRole).toULongLong();
        };
        EXPECT_GE(lines(row - 1), lines(row)) << row;
    }

    // A double click raises the window of that connection.
    two->hide();
    overview.SetFilter(QString::number(secondPort));
    overview.ActivateRow(0);
    EXPECT_TRUE(two->isVisible());
    overview.SetFilter(QString());

    second.Close();
    ASSERT_TRUE(WaitDetached(two));
    EXPECT_EQ(table.StateOf(rowOf(second)), TConnectionTable::TState::Ended);
    overview.Publish();
    // At least one, because older ended connections may match the filter too.
    overview.SetFilter(TConnectionTable::StateText(TConnectionTable::TState::Ended));
    EXPECT_GE(overview.VisibleRows(), 1);
    overview.SetFilter(QString());
    first.Close();
    ASSERT_TRUE(WaitDetached(one));
}

TEST_F(WorkbenchTest, SettingsPersistUnderTheLanternKeys)
{
    TWorkbenchSettings settings = TWorkbenchSettings::Current();
    settings.DisplayMode = TDisplayMode::Hex;
    settings.LineEnd = TLineEnd::Lf;
    settings.Save();
    const TWorkbenchSettings loaded = TWorkbenchSettings::Load();
    EXPECT_EQ(loaded.DisplayMode, TDisplayMode::Hex);
    EXPECT_EQ(loaded.LineEnd, TLineEnd::Lf);
    // The check needs XDG_CONFIG_HOME set by the test environment, where the settings file is
    // written.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    const std::string stored = ReadFile(std::filesystem::path(config) / "Lantern" / "lantern.conf");
    EXPECT_NE(stored.find("displayMode=hex"), std::string::npos) << stored;
    // Saves the default-constructed settings so later tests do not start in hex with LF.
    TWorkbenchSettings().Save(); // back to the defaults for the other tests
}

} // namespace
