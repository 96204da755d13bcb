// The client window as the operator uses it: the reply box, closing while attached, the menu
// actions following the attachment, and files dropped on the window.
#include "ServerFixture.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QKeyEvent>
#include <QUrl>
#include <QWindow>

#include <filesystem>
#include <fstream>

using namespace lantern;
using namespace lantern::test;

namespace {

class ClientFormTest : public ServerFixture {};

// Sends the press and then the release to the widget with sendEvent, so the widget has handled
// both before this returns. The text is the character the press carries and stays empty for keys
// such as Return.
void PressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(widget, &release);
}

// Types one event per character, with Qt::Key_unknown as the key and the character as the event's
// text, so the box inserts exactly that character and no key binding fires.
void Type(QWidget* widget, const QString& text)
{
    for (QChar c : text)
        PressKey(widget, Qt::Key_unknown, Qt::NoModifier, QString(c));
}

TEST_F(ClientFormTest, EnterSendsTheReplyAndKeepsTheFocusCtrlEnterStartsANewLine)
{
    LoopbackClient client(Port());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    Idle();
    form->EditResponse->setFocus();
    Type(form->EditResponse, QStringLiteral("USER"));
    // Ctrl+Return inserts a line break instead of sending, so the box holds USER, a break and then
    // x.
    PressKey(form->EditResponse, Qt::Key_Return, Qt::ControlModifier);
    Type(form->EditResponse, QStringLiteral("x"));
    EXPECT_EQ(form->EditResponse->toPlainText(), QStringLiteral("USER\nx"));
    PressKey(form->EditResponse, Qt::Key_Return);

    // Nine bytes, USER\r\nx\r\n: the inner break goes out as CR LF (4+2), and x gets the line's
    // own CR LF end (1+2).
    ASSERT_TRUE(client.WaitReceived(9));
    EXPECT_EQ(client.Received(), "USER\r\nx\r\n");
    EXPECT_TRUE(form->EditResponse->toPlainText().isEmpty());
    // The focus stays in the reply box, so the operator can type the next reply at once.
    EXPECT_EQ(form->focusWidget(), form->EditResponse);

    form->Disconnect1Click();
    ASSERT_TRUE(WaitDetached(form));
    // Detached, Enter sends nothing and keeps what is typed.
    Idle();
    Type(form->EditResponse, QStringLiteral("late"));
    PressKey(form->EditResponse, Qt::Key_Return);
    EXPECT_EQ(form->EditResponse->toPlainText(), QStringLiteral("late"));
    // The form is reused by the next connection's window, so the leftover text is cleared here.
    form->EditResponse->clear();
}

TEST_F(ClientFormTest, ClosingAnAttachedWindowDisconnectsAndCloseFollowsTheEndLine)
{
    LoopbackClient client(Port());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    // Closing an attached window does not hide it. It sets CloseRequested and ends the connection,
    // and the hide waits for the end line.
    form->close();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->CloseRequested);

    ASSERT_TRUE(client.WaitPeerClosed());
    // The client gets a bare CR LF before the server closes its side.
    EXPECT_EQ(client.Received(), "\r\n");
    ASSERT_TRUE(WaitUntil([&] { return !form->isVisible(); }, WaitLimit));
    // The end line is already the last log line when the window hides, so the hide comes after the
    // end.
    EXPECT_EQ(form->LogLines().back(), EndLine(form));
    EXPECT_EQ(form->ConnectionThread, nullptr);
    EXPECT_FALSE(form->CloseRequested);
    EXPECT_FALSE(Application->IsIdleMember(form));
    // Hidden, it gives its native window and painted surface back.
    EXPECT_TRUE(WaitUntil([&] { return !form->testAttribute(Qt::WA_WState_Created); }, WaitLimit));

    // A detached window closes at once, and the next connection shows it again.
    LoopbackClient next(Port());
    // WaitForWindow(0) returns the same form object: a closed form serves the next connection,
    // with a log that starts again from a single begin line.
    ASSERT_EQ(WaitForWindow(0), form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_NE(form->windowHandle(), nullptr);
    EXPECT_FALSE(form->grab().isNull());
    EXPECT_EQ(form->LogLines(), std::vector<std::string>{BeginLine(form)});
    next.Close();
    ASSERT_TRUE(WaitDetached(form));
    // Here the window is detached, so close() hides it at once with no wait.
    form->close();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(ClientFormTest, ActionsFollowTheAttachmentOfEachWindowWhateverTheOrderOfClosing)
{
    // Runs once closing A first and once closing B first, so the result cannot hang on the order.
    for (bool firstClosesFirst : {true, false}) {
        SCOPED_TRACE(firstClosesFirst);
        LoopbackClient a(Port());
        TClientForm* formA = WaitForWindow(0);
        LoopbackClient b(Port());
        TClientForm* formB = WaitForWindow(1);
        ASSERT_NE(formA, nullptr);
        ASSERT_NE(formB, nullptr);
        Idle();
        for (TClientForm* form : {formA, formB}) {
            EXPECT_TRUE(form->ButtonSend->isEnabled());
            EXPECT_TRUE(form->Open1->isEnabled());
            EXPECT_TRUE(form->SaveAs1->isEnabled());
            EXPECT_TRUE(form->Disconnect1->isEnabled());
        }
        TClientForm* first = firstClosesFirst ? formA : formB;
        TClientForm* second = firstClosesFirst ? formB : formA;
        first->close();
        ASSERT_TRUE(WaitUntil([&] { return !first->isVisible(); }, WaitLimit));
        Idle();
        // Closing one window leaves the other window's actions enabled while it is still attached.
        EXPECT_TRUE(second->ButtonSend->isEnabled());
        EXPECT_TRUE(second->Disconnect1->isEnabled());
        second->close();
        ASSERT_TRUE(WaitUntil([&] { return !second->isVisible(); }, WaitLimit));
        // Shown again detached (as the next attach does), the actions are off.
        for (TClientForm* form : {formA, formB}) {
            form->show();
            Idle();
            EXPECT_FALSE(form->ButtonSend->isEnabled());
            EXPECT_FALSE(form->Open1->isEnabled());
            EXPECT_FALSE(form->SaveAs1->isEnabled());
            EXPECT_FALSE(form->Disconnect1->isEnabled());
            form->close();
        }
    }
}

TEST_F(ClientFormTest, AFileDroppedOnAnAttachedWindowIsSentAsOpenSendsIt)
{
    // The process id in the name keeps test processes that run side by side from writing the same
    // file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("lantern-h7-drop-" + std::to_string(::getpid()) + ".txt")).string();
    // The length 15 is given so that the zero byte and everything after it stay in the string.
    const std::string content("dropped\0bytes\r\n", 15);
    std::ofstream(path, std::ios::binary) << content;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    // Qt hands the drag to the widget under the point; the edits leave it to the window.
    const auto drop = [&](TClientForm* form) {
        QWindow* window = form->windowHandle();
        // The events go to the QWindow, so Qt routes them to a widget as it does for a real drag.
        const QPoint at(320, 100);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &dropped);
        // The result tells whether the window took the drop.
        return dropped.isAccepted();
    };

    LoopbackClient client(Port());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(drop(form));
    // All 15 raw bytes arrive unchanged, the zero byte and the CR LF included, and the done line
    // reports 15 byte.
    ASSERT_TRUE(client.WaitReceived(content.size()));
    EXPECT_EQ(client.Received(), content);
    EXPECT_TRUE(WaitForLog(form, {BeginLine(form), "S>Send File: " + path,
                                  "== OK Send File: " + path + " (" + std::to_string(content.size()) + " byte)"}))
        << testing::PrintToString(form->LogLines());

    form->Disconnect1Click();
    ASSERT_TRUE(WaitDetached(form));
    // Detached: the drop is refused and nothing is logged.
    const std::size_t lines = form->LogLines().size();
    EXPECT_FALSE(drop(form));
    EXPECT_EQ(form->LogLines().size(), lines);
    std::filesystem::remove(path);
}

} // namespace
