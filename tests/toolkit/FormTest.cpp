/*
 * Checks TForm's message handling and modal behaviour with a running Qt application. Messages
 * posted from other threads reach the overridden WndProc only through the event loop, on the GUI
 * thread and in posting order, while Perform calls the handler at once and returns its result.
 * Other tests cover captions kept as Shift JIS bytes, focus moved by SetActiveControl, and
 * ShowModal ending with the bound button's result, or cancel, while honouring the close query.
 * RecordingForm is the shared probe: it logs every message, doubles WParam into the result and can
 * veto closing.
 */
#include "toolkit/Application.h"
#include "toolkit/Form.h"

#include "platform/SysUtils.h"
#include "support/QtWait.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace lantern;
using lantern::test::WaitUntil;

namespace {

// One message number used by every test here; RecordingForm records it without reading any meaning
// into it.
constexpr std::uint32_t WM_TEST = 0x0400 + 7;

// Records what its message handler receives and on which thread.
class RecordingForm : public TForm {
public:
    // One delivered message, with a flag telling whether it ran on the thread of qApp, which the
    // ordering test checks for every entry.
    struct Received {
        std::uint32_t Msg;
        WPARAM WParam;
        LPARAM LParam;
        bool OnWindowThread;
    };
    // Appended only by WndProc; tests read it once WaitUntil has let queued messages be delivered.
    std::vector<Received> received;
    // While true, FormCloseQuery vetoes every close, so a modal form stays showing.
    bool refuseClose = false;
    // Counts FormClose calls; the modal tests expect exactly one per ShowModal, whichever way it
    // ended.
    int closes = 0;

protected:
    void WndProc(TMessage& Message) override
    {
        received.push_back({Message.Msg, Message.WParam, Message.LParam,
                            QThread::currentThread() == qApp->thread()});
        // Doubling WParam lets a caller tell that a return value came from this handler: WParam 21
        // gives 42.
        Message.Result = static_cast<LRESULT>(Message.WParam) * 2;
    }
    void FormCloseQuery(bool& CanClose) override { CanClose = !refuseClose; }
    void FormClose(TCloseAction& Action) override
    {
        ++closes;
        (void)Action;
    }
};

} // namespace

TEST(Form, PostedMessagesArriveInPostingOrderOnTheWindowThread)
{
    RecordingForm form;
    const HWND window = form.GetHandle();
    // Two threads each post 200 messages, WParam carrying the thread index and LParam a running
    // number, so order can be checked per poster even though the two streams interleave.
    constexpr int perThread = 200;
    std::vector<std::thread> posters;
    for (int t = 0; t < 2; ++t)
        posters.emplace_back([window, t] {
            for (int i = 0; i < perThread; ++i)
                PostMessage(window, WM_TEST, static_cast<WPARAM>(t), i);
        });
    for (auto& poster : posters)
        poster.join();
    EXPECT_TRUE(form.received.empty()); // nothing is delivered outside the event loop
    ASSERT_TRUE(WaitUntil([&] { return form.received.size() == 2 * perThread; }));
    // next[t] is the LParam expected next from poster t: after poster 1's messages 0 and 1 have
    // been seen, next[1] is 2, and the next entry with WParam 1 must carry LParam 2.
    std::vector<LPARAM> next(2, 0);
    for (const auto& message : form.received) {
        EXPECT_TRUE(message.OnWindowThread);
        EXPECT_EQ(message.Msg, WM_TEST);
        EXPECT_EQ(message.LParam, next[message.WParam]++) << "out of order for poster " << message.WParam;
    }
}

TEST(Form, PerformIsADirectCallThatReturnsTheResult)
{
    RecordingForm form;
    // Perform runs WndProc before it returns, without the event loop, so received already holds
    // the entry when the assertions below run.
    EXPECT_EQ(form.Perform(WM_TEST, 21, 5), 42);
    ASSERT_EQ(form.received.size(), 1u);
    EXPECT_EQ(form.received[0].LParam, 5);
}

TEST(Form, PostingToAGoneFormFailsAndUndeliveredBlocksAreFreed)
{
    // The global block counter shows whether a block handed over as LPARAM is freed when its
    // message is never delivered.
    const std::size_t blocksBefore = GlobalBlocksInUse();
    HWND window = 0;
    {
        RecordingForm form;
        window = form.GetHandle();
        TGlobalBlock block = TGlobalBlock::Alloc(16);
        ASSERT_TRUE(PostMessage(window, WM_TEST, 0, block));
        EXPECT_EQ(GlobalBlocksInUse(), blocksBefore + 1);
    } // destroyed before the message was delivered
    // Destroying the form discarded its queued message and freed the block; its old handle is then
    // refused as a target.
    EXPECT_EQ(GlobalBlocksInUse(), blocksBefore);
    EXPECT_FALSE(PostMessage(window, WM_TEST, 0, 0));
}

TEST(Form, CaptionIsCp932)
{
    TForm form;
    const std::string caption = Utf8ToSjis("受信ﾌｧｲﾙ");
    form.SetCaption(caption);
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("受信ﾌｧｲﾙ"));
    EXPECT_EQ(form.GetCaption(), caption);
}

TEST(Form, ActiveControlTakesTheFocus)
{
    TForm form;
    auto* first = new QLineEdit(&form); // owned by the form, as every control
    auto* second = new QLineEdit(&form);
    second->move(0, 30);
    form.show();
    form.activateWindow();
    // GetActiveControl reflects the change at once, but focus only arrives once the window is
    // active, so it is polled.
    form.SetActiveControl(second);
    EXPECT_EQ(form.GetActiveControl(), second);
    ASSERT_TRUE(WaitUntil([&] { return second->hasFocus(); }));
    form.SetActiveControl(first);
    EXPECT_EQ(form.GetActiveControl(), first);
}

TEST(Form, ShowModalReturnsTheResultOfTheButtonOrCancelWhenClosed)
{
    struct Case {
        const char* how;
        int expected;
    } cases[] = {{"ok", mrOk}, {"enter", mrOk}, {"escape", mrCancel}, {"close", mrCancel}};
    for (const Case& c : cases) {
        RecordingForm form;
        auto* ok = new QPushButton("OK", &form);
        auto* cancel = new QPushButton("Cancel", &form);
        form.BindModalResult(ok, mrOk);
        form.BindModalResult(cancel, mrCancel);
        form.SetDefaultButton(ok);
        form.SetCancelButton(cancel);
        const std::string how = c.how;
        // The single shot fires inside ShowModal's own event loop; the captures by reference stay
        // valid because ShowModal returns before form and how leave scope.
        QTimer::singleShot(0, &form, [&] {
            if (how == "ok") {
                ok->click();
            } else if (how == "close") {
                form.close();
            } else {
                QKeyEvent press(QEvent::KeyPress, how == "enter" ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&form, &press);
            }
        });
        EXPECT_EQ(form.ShowModal(), c.expected) << c.how;
        EXPECT_FALSE(form.isVisible()) << c.how;
        EXPECT_EQ(form.closes, 1) << c.how;
    }
}

TEST(Form, ARefusedCloseKeepsAModalFormOpen)
{
    RecordingForm form;
    auto* ok = new QPushButton("OK", &form);
    form.BindModalResult(ok, mrOk);
    form.refuseClose = true;
    // Runs inside the modal loop: the first click is vetoed, leaving the result at mrNone, then
    // the veto is lifted and the second click ends ShowModal with mrOk.
    QTimer::singleShot(0, &form, [&] {
        ok->click(); // refused: the form stays
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.GetModalResult(), mrNone);
        form.refuseClose = false;
        ok->click();
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
    // FormClose ran only for the accepted close, not for the vetoed one.
    EXPECT_EQ(form.closes, 1);
}
