#pragma once
// The client window: the log of one conversation, the reply box and the File menu. The main
// window attaches it to a connection thread, hands it every line the client sends and detaches
// it when the connection ends; the window posts the operator's requests straight to the thread.
#include "app/Conversation.h"
#include "app/DisplayFormat.h"
#include "app/HeldPanel.h"
#include "app/ConnectionMessages.h"
#include "app/RequestReport.h"
#include "app/LogView.h"
#include "app/ReplyComposer.h"
#include "app/TransferProgress.h"
#include "net/InterThreadMessenger.h"
#include "ole/DropTarget.h"
#include "toolkit/Form.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QActionGroup;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace lantern {

// The file-open dialog of the File menu. A hook stands in for the real dialog, so that a test
// can answer it: it returns whether a file was chosen and sets FileName.
class TOpenDialog {
public:
    using THook = std::function<bool(TOpenDialog& Dialog)>;

    std::string Filter;   // "description|pattern"
    std::string FileName; // the file chosen last

    bool Execute(QWidget* Parent);
    // Returns the hook that was installed; an empty hook restores the real dialog.
    static THook SetHook(THook Hook);
};

class TClientForm : public TForm {
    Q_OBJECT
public:
    TClientForm();
    ~TClientForm() override;

    QSplitter* Splitter1;
    QWidget* Panel2;
    QPlainTextEdit* EditResponse;
    QWidget* Panel1;
    QPushButton* ButtonSend;
    TLogView* MemoLog;
    QMenuBar* MainMenu1;
    QMenu* File1;
    QAction* Open1;
    QAction* SaveAs1;
    QAction* N2;
    QAction* Disconnect1;
    QAction* N1;
    QAction* Exit1;
    TOpenDialog OpenDialog1;
    // Beside the File menu's items: how the log is shown and how replies go out.
    QAction* SaveTranscript1;
    // STARTTLS: the reply box's line goes out as the go-ahead, and TLS begins at once.
    QAction* StartTls1;
    // Relaying: the reply box's line goes to the server instead of the client.
    QAction* SendUpstream1;
    // Relaying: hold the client's lines on their way to the server, the server's on their way
    // to the client (checked while on). Held lines wait in PanelHeld.
    QAction* HoldClient1;
    QAction* HoldServer1;
    THeldPanel* PanelHeld = nullptr; // made at the first hold
    QAction* View1; // its menu is made when it is first opened
    QAction* TimeStamps1;
    QAction* Reply1;
    QAction* HexInput1;
    // The status line below the reply box: which connection this is, a file transfer under
    // way, and how what is typed goes out.
    QHBoxLayout* LayoutStatus;
    QLabel* LabelStatus;
    QLabel* LabelReplyMode;
    QProgressBar* ProgressTransfer = nullptr; // made at the first transfer

    // The attached connection, by its messenger's token (never a pointer to the thread, which
    // serves other connections later); null while detached.
    TConnectionToken ConnectionThread = nullptr;
    bool CloseRequested = false;

    // Posts one reply line to the connection thread and logs it. Detached, or when the
    // connection is gone, nothing is posted and an "== ERR" line says so instead.
    void SendResponse(const std::string& Text);
    // Posts bytes to go out exactly as they are (no line end added) and logs them; the same.
    void SendBytes(const std::string& Bytes);
    // What Open and a dropped file do once the file is chosen.
    void SendFile(const std::string& FileName);
    // Longest row of the log, in characters: a longer line goes on in the next row.
    static constexpr std::size_t LogLineWidth = 1024;
    // Lines taken from the connection that the window reports to its thread at once; fewer
    // are reported when the window thread has finished its turn.
    static constexpr unsigned CreditBatch = 256;
    // Lets what hidden windows and ended connections give back leave the process: blocks of
    // SurfaceBlockBytes and more (a painted surface) are mapped each on its own, so that
    // freeing one returns it to the system (left to itself, glibc raises that threshold at
    // the first such free and keeps every later surface in its heap); and the connection
    // threads share one heap per processor instead of eight, so that what one connection
    // freed is what the next one reuses rather than a hole left in a heap of its own. Call
    // once at start, before windows and threads are made.
    static void ReturnFreedMemory();
    static constexpr std::size_t SurfaceBlockBytes = 128u << 10;
    static constexpr int TrimDelayMs = 1000;
    // Shown when a kept client has shut down its sending side.
    static constexpr const char* PeerFinishedLine = PEER_FINISHED_LINE;
    // Why a request of a detached window, or one whose connection has gone, was not sent.
    static constexpr const char* NotConnectedReason = "not connected";

    // Shows which connection the window serves: its number and window number as the overview
    // shows them (both from 1) and the peer's port. The address names saved transcripts.
    void SetConnectionInfo(std::uint64_t Number, int Window, const std::string& Address, int Port);
    // "YYYYMMDD-HHMMSS_ADDRESS_PORT.txt", what Save Transcript offers (":" of an IPv6 address
    // becomes "-").
    std::string TranscriptFileName() const;
    // A connection is attached: its requests are counted from here, the actions enabled.
    void Attach(TConnectionToken Connection);
    // The connection has ended, having taken RequestsTaken of the requests posted to it (-1:
    // not known): nothing pending or under way is shown any more, and every request it never
    // took gets an "== ERR" line.
    void ConnectionEnded(long long RequestsTaken);
    // Detached: the actions are disabled at once, not at the next idle moment.
    void Detach();
    // What the status line says about the reply box ("UTF-8, CR LF", "hex").
    QString ReplyModeText() const;

    // Appends a line to the log: every kind of line break in it starts a new row, and so does
    // every LogLineWidth characters. The log keeps a bounded tail (see TLogView).
    void AppendLog(const std::string& Line);
    // Empties the log. A new connection starts here, so lines of the last one are no longer
    // owed to any thread.
    void ClearLog();
    // Brings the log's scroll bars up to date at once.
    void FlushLog();
    // The rows of the log, in code page 932 (UTF-8 in every display mode but Text), the note
    // of dropped lines included.
    std::vector<std::string> LogLines();

    // What the window keeps of the conversation, and how it shows it. Changing the mode or the
    // time stamps lays the whole log out again from the bytes kept.
    const TConversation& GetConversation() const { return conversation_; }
    TDisplayMode DisplayMode() const { return displayMode_; }
    void SetDisplayMode(TDisplayMode Mode);
    bool TimeStamps() const { return timeStamps_; }
    void SetTimeStamps(bool On);
    // How the reply box's text goes out.
    TLineEnd LineEnd() const { return lineEnd_; }
    void SetLineEnd(TLineEnd LineEnd);
    bool HexInput() const { return hexInput_; }
    void SetHexInput(bool On);
    TReplyHistory& History() { return history_; }
    // Writes the conversation kept, with time stamps and directions (TConversation).
    void SaveTranscript(const std::string& FileName) const;
    void SaveTranscript1Click();

    // Relaying: holds Side's lines from now on, or lets them go on with every line held.
    void SetHold(THoldSide Side, bool On);
    bool Holding(THoldSide Side) const;
    // The held line at Index (in PanelHeld's order) goes on as it came, goes on as Edited
    // (its line end kept), or is dropped.
    void ReleaseHeld(std::size_t Index, TReleaseRequest::TAction Action, const std::string& Edited = std::string());
    // Asks for the held line's new text (escapes as the escaped display shows them), then
    // releases it so.
    void EditHeld(std::size_t Index);
    std::size_t HeldCount() const;

    // Told of every reply, file or receive the operator asks for (the overview counts them).
    std::function<void(std::size_t Bytes)> OnSent;
    std::function<void(std::size_t Bytes)> OnReceived; // a line from the client, its line end counted
    std::function<void()> OnClosed; // the form has closed (it hides itself)
    std::function<void(bool Receiving)> OnReceiving;
    // The TLS handshake: what it agreed (Agreed) or why it failed.
    std::function<void(bool Agreed, const std::string& Outcome)> OnTls;
    // Relaying: the server was reached ("127.0.0.1:110 ...") or not, or has gone (the reason).
    std::function<void(bool Reached, const std::string& State)> OnServer;
    // Relaying: a line the server sent (its line end counted), and a line sent on toward it.
    std::function<void(std::size_t Bytes)> OnFromServer;
    std::function<void(std::size_t Bytes)> OnToServer;
    // Relaying: lines held now, and whether a side is on hold.
    std::function<void(std::size_t Held, bool Holding)> OnHeld;
    // A file send or receive under way; null when none is (done, failed).
    std::function<void(const TTransferProgress* Progress)> OnTransfer;

    void ButtonSendClick();
    void Open1Click();
    void SaveAs1Click();
    void Disconnect1Click();
    void StartTls1Click();
    void SendUpstream1Click();
    void Exit1Click();

protected:
    void WndProc(TMessage& Message) override;
    void FormShow() override;
    void FormCloseQuery(bool& CanClose) override;
    void FormClose(TCloseAction& Action) override;
    void ApplicationIdle() override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // The reply box as one line (empty when the box is); false, with a box saying why, when
    // it cannot be (NotOneLine: it holds a line break).
    bool ComposeOneLine(const QString& Typed, const QString& NotOneLine, std::string& Line);
    void CreateComponents();
    void FormCreate();
    void WMConnection(TMessage& Message);
    // AppendLog for Prefix followed by Text, without joining them first.
    void AppendRows(std::string_view Prefix, std::string_view Text);
    // The rows of the text display for Prefix followed by Text: a row at each line break and
    // every LogLineWidth characters.
    static void ForEachTextRow(std::string_view Prefix, std::string_view Text,
                               const std::function<void(std::string_view Prefix, std::string_view Row)>& Row);
    void ShowPending(const std::string& Bytes, bool Whole);
    void ClearPending();
    void RenderPending();
    void ShowTransfer(const TTransferProgress& Progress, bool Done);
    void EndTransfer();
    void ShowReplyMode();
    THeldPanel& HeldPanel();
    // Tells OnHeld and the panel's label how things stand; hides the panel when nothing is held.
    void ShowHeld();
    void ResetHold();
    // A line of the client's: counted, and counted as gone to the server when it went.
    void ClientLineIn(std::size_t Bytes);
    // Follows the server's side from the connection's notes ("== RELAY", "== ERR upstream").
    void NoteServer(std::string_view Note);
    void ShowStatus();
    // False when the connection is gone; a request then gets its "== ERR" line here.
    bool PostToThread(unsigned Word, bool Flag, const std::string& Text);
    void DropFiles(IDataObject* Data);
    void CreateWorkbenchMenus();
    void OpenMenu(QAction* Entry, const QList<QAction*>& Items);
    void Record(TConversation::TKind Kind, std::string_view Bytes);
    void Render(const TConversation::TEntry& Entry);
    void RenderAgain();
    bool WalkHistory(bool Older);
    // Counts a line of the connection as taken into the log and reports it to the thread,
    // a batch at a time, so that the thread may read on.
    void LineTaken();
    void LinesTaken(std::size_t Count);
    // Once closed (hidden): gives back the painted surface and all but the log's newest lines.
    void GiveBackWhileHidden();
    void ReportLinesTaken();
    // The lines of a KIND_LINES message, as that many KIND_LINE messages would show them.
    void TakeLines(std::string_view Batch);

    TDropTarget DropTarget1;
    std::size_t linesTaken_ = 0; // taken and not yet reported to ConnectionThread
    bool reportQueued_ = false;
    bool actionsEnabled_ = true; // what ApplicationIdle last set, so that it only acts on a change
    TConversation conversation_;
    TDisplayMode displayMode_ = TDisplayMode::Text;
    bool timeStamps_ = false;
    TLineEnd lineEnd_ = TLineEnd::CrLf;
    bool hexInput_ = false;
    TReplyHistory history_;
    TRequestLedger requests_; // posted to the attached connection
    QActionGroup* modeGroup_ = nullptr;
    QActionGroup* lineEndGroup_ = nullptr;
    // Bytes of the client that no line end has closed yet, as last posted, and whether more
    // were held back; shown below the log's lines until the line arrives.
    std::string pending_;
    bool pendingWhole_ = true;
    std::int64_t pendingTime_ = 0;
    std::string connectionText_; // the status line's part about the connection
    std::string transferText_;   // and about a transfer under way
    std::string address_;
    int port_ = 0;
    bool relayed_ = false; // the connection's server was reached and has not gone
};

} // namespace lantern
