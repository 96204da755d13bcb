#pragma once
// The client window: the log of one conversation, the reply box and the File menu. The main
// window attaches it to a connection thread, hands it every line the client sends and detaches
// it when the connection ends; the window posts the operator's requests straight to the thread.
#include "app/ConnectionMessages.h"
#include "app/LogView.h"
#include "net/InterThreadMessenger.h"
#include "ole/DropTarget.h"
#include "toolkit/Form.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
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

    // The attached connection, by its messenger's token (never a pointer to the thread, which
    // serves other connections later); null while detached.
    TConnectionToken ConnectionThread = nullptr;
    bool CloseRequested = false;

    // Posts one reply line to the connection thread and logs it.
    void SendResponse(const std::string& Text);
    // What Open and a dropped file do once the file is chosen.
    void SendFile(const std::string& FileName);
    // Longest row of the log, in characters: a longer line goes on in the next row.
    static constexpr std::size_t LogLineWidth = 1024;
    // Lines taken from the connection that the window reports to its thread at once; fewer
    // are reported when the window thread has finished its turn.
    static constexpr unsigned CreditBatch = 256;
    // Shown when a kept client has shut down its sending side.
    static constexpr const char* PeerFinishedLine = PEER_FINISHED_LINE;

    // Appends a line to the log: every kind of line break in it starts a new row, and so does
    // every LogLineWidth characters. The log keeps a bounded tail (see TLogView).
    void AppendLog(const std::string& Line);
    // Empties the log. A new connection starts here, so lines of the last one are no longer
    // owed to any thread.
    void ClearLog();
    // Brings the log's scroll bars up to date at once.
    void FlushLog();
    // The rows of the log, in code page 932, the note of dropped lines included.
    std::vector<std::string> LogLines();

    void ButtonSendClick();
    void Open1Click();
    void SaveAs1Click();
    void Disconnect1Click();
    void Exit1Click();

protected:
    void WndProc(TMessage& Message) override;
    void FormShow() override;
    void FormCloseQuery(bool& CanClose) override;
    void FormClose(TCloseAction& Action) override;
    void ApplicationIdle() override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void CreateComponents();
    void FormCreate();
    void WMConnection(TMessage& Message);
    // AppendLog for Prefix followed by Text, without joining them first.
    void AppendRows(std::string_view Prefix, std::string_view Text);
    void PostToThread(unsigned Word, bool Flag, const std::string& Text);
    void DropFiles(IDataObject* Data);
    // Counts a line of the connection as taken into the log and reports it to the thread,
    // a batch at a time, so that the thread may read on.
    void LineTaken();
    void ReportLinesTaken();

    TDropTarget DropTarget1;
    unsigned linesTaken_ = 0;    // taken and not yet reported to ConnectionThread
    bool reportQueued_ = false;
    bool actionsEnabled_ = true; // what ApplicationIdle last set, so that it only acts on a change
};

} // namespace lantern
