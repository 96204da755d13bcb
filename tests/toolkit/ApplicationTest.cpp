/*
 * These tests check the application layer on top of Qt. They cover conversion of CP932 text to and
 * from QString, and how message boxes, exception display and guarded calls reach a hook that
 * RecordedBoxes installs in place of real dialogs. They also cover the idle list, whose members
 * are notified with DoIdle and may join or leave while it runs, and Synchronize from a worker
 * thread. Finally, they check that closing the first form the application created ends Run. Each
 * test that joins the idle list leaves it again, so later tests start with no members.
 */
#include "toolkit/Application.h"
#include "toolkit/QtText.h"

#include "platform/Exception.h"
#include "platform/Thread.h"
#include "platform/SysUtils.h"
#include "support/QtWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace lantern;
using lantern::test::WaitUntil;

namespace {

// Holds the arguments one hooked message box received; Flags starts at -1 so a box the hook never
// filled is easy to spot.
struct Box {
    std::string Text;
    std::string Caption;
    int Flags = -1;
};

// Records every message box instead of showing it.
class RecordedBoxes {
public:
    explicit RecordedBoxes(int answer = IDOK)
    {
        // The hook returns the fixed answer instead of a user's choice. The hook that was in place
        // is kept so the destructor can put it back, letting recorders nest without leaking into
        // later tests.
        previous_ = Application->SetMessageBoxHook([this, answer](const std::string& text, const std::string& caption, int flags) {
            boxes.push_back({text, caption, flags});
            return answer;
        });
    }
    ~RecordedBoxes() { Application->SetMessageBoxHook(previous_); }
    std::vector<Box> boxes;

private:
    TMessageBoxHook previous_;
};

} // namespace

// Utf8ToSjis gives the CP932 bytes, so each case checks both directions of the QString conversion,
// including half-width katakana and the empty string.
TEST(QtText, RoundTripsCp932ThroughQString)
{
    struct Case {
        const char* utf8;
    } cases[] = {{"Lantern"}, {"ﾎﾟｰﾄ(&P)"}, {"停止(&R)"}, {"①﨑～"}, {""}};
    for (const Case& c : cases) {
        const std::string sjis = Utf8ToSjis(c.utf8);
        EXPECT_EQ(ToQString(sjis), QString::fromUtf8(c.utf8)) << c.utf8;
        EXPECT_EQ(FromQString(QString::fromUtf8(c.utf8)), sjis) << c.utf8;
    }
    // The length argument of 3 keeps the zero byte inside the string, so the round trip must not
    // stop at it.
    const std::string withZero("a\0b", 3);
    EXPECT_EQ(FromQString(ToQString(withZero)), withZero);
}

TEST(Application, MessageBoxHookSeesTextCaptionAndStyle)
{
    RecordedBoxes recorded(IDNO);
    const std::string text = Utf8ToSjis("ポート番号");
    EXPECT_EQ(Application->MessageBox(text, "Lantern", MB_YESNO | MB_ICONQUESTION), IDNO);
    ASSERT_EQ(recorded.boxes.size(), 1u);
    EXPECT_EQ(recorded.boxes[0].Text, text);
    EXPECT_EQ(recorded.boxes[0].Caption, "Lantern");
    // 0x24 is MB_YESNO (0x04) ORed with MB_ICONQUESTION (0x20), so the style reaches the hook
    // unchanged.
    EXPECT_EQ(recorded.boxes[0].Flags, 0x24);
}

TEST(Application, ExceptionDisplayShowsABoxTitledWithTheApplicationTitle)
{
    Application->SetTitle("Lantern");
    RecordedBoxes recorded;
    ShowException(Exception("disk full"));
    // An EAbort shows no box, which is why only one is recorded.
    ShowException(EAbort("never shown"));
    ASSERT_EQ(recorded.boxes.size(), 1u);
    EXPECT_EQ(recorded.boxes[0].Text, "disk full");
    EXPECT_EQ(recorded.boxes[0].Caption, "Lantern");
    EXPECT_EQ(recorded.boxes[0].Flags, MB_OK | MB_ICONSTOP);
}

TEST(Application, ExceptionFromAnotherThreadIsShownOnTheWindowThreadWithoutBlockingIt)
{
    RecordedBoxes recorded;
    std::thread worker([] { ShowException(Exception("from a worker")); });
    worker.join(); // returns although the window thread has not looked yet
    EXPECT_TRUE(recorded.boxes.empty());
    // A box raised from another thread reaches the hook only after the window thread handles the
    // queued request.
    ASSERT_TRUE(WaitUntil([&] { return !recorded.boxes.empty(); }));
    EXPECT_EQ(recorded.boxes[0].Text, "from a worker");
}

TEST(Application, RunGuardedShowsEscapingExceptions)
{
    RecordedBoxes recorded;
    RunGuarded([] { throw EConvertError("'x' is not a number"); });
    ASSERT_EQ(recorded.boxes.size(), 1u);
    EXPECT_EQ(recorded.boxes[0].Text, "'x' is not a number");
}

TEST(ApplicationIdle, EveryMemberIsNotifiedWhenTheQueueEmpties)
{
    int a = 0, b = 0;
    // The address is the member's key; LeaveIdle and IsIdleMember take the same pointer.
    Application->JoinIdle(&a, [&] { ++a; });
    Application->JoinIdle(&b, [&] { ++b; });
    EXPECT_TRUE(WaitUntil([&] { return a > 0 && b > 0; }));
    Application->LeaveIdle(&a);
    const int aAfterLeaving = a;
    EXPECT_TRUE(WaitUntil([&] { return b > 5; }));
    EXPECT_EQ(a, aAfterLeaving);
    Application->LeaveIdle(&b);
    EXPECT_FALSE(Application->IsIdleMember(&b));
}

TEST(ApplicationIdle, JoiningTwiceReplacesAndMembersMayLeaveDuringTheNotification)
{
    int first = 0, second = 0, third = 0;
    Application->JoinIdle(&first, [&] { ++first; });
    // Joining with a key already present replaces its callback, so each DoIdle adds 100 and never
    // 101.
    Application->JoinIdle(&first, [&] { first += 100; }); // replaces, never both
    Application->JoinIdle(&second, [&] {
        ++second;
        Application->LeaveIdle(&third); // a later member leaves before its turn
        Application->LeaveIdle(&second);
    });
    Application->JoinIdle(&third, [&] { ++third; });
    // DoIdle runs one notification directly, without waiting for the queue to empty.
    Application->DoIdle();
    EXPECT_EQ(first, 100);
    EXPECT_EQ(second, 1);
    // third left during second's call, before its own turn came, so it was never called.
    EXPECT_EQ(third, 0);
    Application->DoIdle();
    EXPECT_EQ(first, 200);
    EXPECT_EQ(second, 1);
    Application->LeaveIdle(&first);
}

TEST(ApplicationIdle, MembersThatJoinDuringTheNotificationAreCalledFromTheNextOn)
{
    int self = 0, joined = 0, rejoined = 0;
    Application->JoinIdle(&rejoined, [&] { ++rejoined; });
    Application->JoinIdle(&self, [&] {
        ++self;
        Application->JoinIdle(&joined, [&] { ++joined; });
        Application->LeaveIdle(&rejoined); // leaves and joins again, now last
        Application->JoinIdle(&rejoined, [&] { rejoined += 10; });
        Application->LeaveIdle(&self);
    });
    Application->DoIdle();
    EXPECT_EQ(self, 1);
    EXPECT_EQ(joined, 0);
    // rejoined ran once as the first member. Its new callback, joined after self in the same pass,
    // waits for the next DoIdle, which gives 1 + 10 = 11.
    EXPECT_EQ(rejoined, 1) << "called before it left";
    Application->DoIdle();
    EXPECT_EQ(self, 1);
    EXPECT_EQ(joined, 1);
    EXPECT_EQ(rejoined, 11);
    EXPECT_FALSE(Application->IsIdleMember(&self));
    Application->LeaveIdle(&joined);
    Application->LeaveIdle(&rejoined);
    EXPECT_FALSE(Application->IsIdleMember(&rejoined));
}

TEST(ApplicationIdle, AThrowingMemberIsShownAndTheOthersStillRun)
{
    RecordedBoxes recorded;
    int failing = 0, after = 0;
    // The throwing member comes first, so after running shows that one exception does not stop the
    // pass.
    Application->JoinIdle(&failing, [] { throw Exception("idle failed"); });
    Application->JoinIdle(&after, [&] { ++after; });
    Application->DoIdle();
    Application->LeaveIdle(&failing);
    Application->LeaveIdle(&after);
    EXPECT_EQ(after, 1);
    ASSERT_EQ(recorded.boxes.size(), 1u);
    EXPECT_EQ(recorded.boxes[0].Text, "idle failed");
}

TEST(ApplicationIdle, AnIdleLoopDoesNotSpin)
{
    int calls = 0;
    Application->JoinIdle(&calls, [&] { ++calls; });
    lantern::test::RunLoopFor(300);
    Application->LeaveIdle(&calls);
    // The 5 ms poll of RunLoopFor is absent here; only a few wake-ups happen in 300 ms.
    EXPECT_GE(calls, 1);
    EXPECT_LT(calls, 1000);
}

TEST(Application, SynchronizeRunsOnTheWindowThreadWhileTheLoopRuns)
{
    bool ranOnMainThread = false;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        TThread::Synchronize([&] { ranOnMainThread = IsMainThread(); });
        returned = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMainThread);
}

TEST(Application, ClosingTheMainFormEndsTheMessageLoop)
{
    // Other forms of this test program were made directly; this is the first the application
    // creates, so it becomes the main form and stays with the application until the end.
    TForm* mainForm = nullptr;
    // CreateForm sets the pointer to the new form. Being the first form made this way, it becomes
    // the main form, and the second does not replace it.
    Application->CreateForm(mainForm);
    ASSERT_EQ(Application->GetMainForm(), mainForm);
    TForm* second = nullptr;
    Application->CreateForm(second);
    EXPECT_EQ(Application->GetMainForm(), mainForm);

    bool shownByRun = false;
    // A zero-delay timer fires only once Run has started the loop, so the check sees whether Run
    // showed the main form.
    QTimer::singleShot(0, mainForm, [&] {
        shownByRun = mainForm->isVisible();
        second->show();
        second->close(); // another window closing does not end the program
        QTimer::singleShot(0, mainForm, [&] { mainForm->close(); });
    });
    QTimer watchdog; // never hang the suite if closing failed to end the loop
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(10000);
    Application->Run();
    // A still-active watchdog means the loop ended because the main form closed, not through the
    // exit(1) fallback.
    EXPECT_TRUE(watchdog.isActive());
    EXPECT_TRUE(shownByRun);
    EXPECT_FALSE(mainForm->isVisible());
}
