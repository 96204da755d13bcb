// The client windows as tabs of one window, with real clients on loopback: each connection's
// form in a tab titled with its number and peer, the form working inside it as in a window of
// its own, and closing a tab or the whole window as closing the windows would.
#include "ServerFixture.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>

using namespace lantern;
using namespace lantern::test;

namespace {

class ClientTabsTest : public ServerFixture {
protected:
    static void SetUpTestSuite()
    {
        ServerFixture::SetUpTestSuite();
        Server().UseTabs();
    }
    static TClientTabs& Tabs() { return *Server().Tabs; }
    static QString TitleOf(TClientForm* Form) { return Tabs().Title(Form); }
};

TEST_F(ClientTabsTest, EachConnectionGetsATabTitledWithItsNumberAndPeerAndWorksThereAsInAWindow)
{
    LoopbackClient a(Port());
    TClientForm* formA = WaitForWindow(0);
    LoopbackClient b(Port());
    TClientForm* formB = WaitForWindow(1);
    ASSERT_NE(formA, nullptr);
    ASSERT_NE(formB, nullptr);
    EXPECT_TRUE(Tabs().isVisible());
    EXPECT_EQ(Tabs().Count(), 2);
    EXPECT_FALSE(formA->isWindow());
    EXPECT_EQ(Tabs().Current(), formA) << "a new connection does not take the view";
    const QString peer = QString::fromStdString(formB->GetCaption());
    EXPECT_TRUE(TitleOf(formB).endsWith(QLatin1Char(' ') + peer)) << TitleOf(formB).toStdString();
    EXPECT_GT(TitleOf(formB).section(QLatin1Char(' '), 0, 0).toULongLong(), TitleOf(formA).section(QLatin1Char(' '), 0, 0).toULongLong());

    // Lines arrive in the tab that is not in view; Enter in the reply box answers.
    b.Send("hello\r\n");
    ASSERT_TRUE(WaitUntil([&] { return formB->LogLines().back() == "C>hello"; }, WaitLimit));
    Tabs().Raise(formB);
    EXPECT_EQ(Tabs().Current(), formB);
    Idle();
    formB->EditResponse->setPlainText(QStringLiteral("+OK"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(formB->EditResponse, &enter);
    ASSERT_TRUE(b.WaitReceived(5));
    EXPECT_EQ(b.Received(), "+OK\r\n");

    // Closing the tab of a live connection disconnects it first; the tab goes with the end.
    Tabs().CloseTab(formB);
    ASSERT_TRUE(b.WaitPeerClosed());
    ASSERT_TRUE(WaitUntil([&] { return !Tabs().Holds(formB); }, WaitLimit));
    EXPECT_EQ(Tabs().Count(), 1);
    // A detached tab closes at once, and a closed form comes back as a tab for a new client.
    a.Close();
    ASSERT_TRUE(WaitDetached(formA));
    Tabs().CloseTab(formA);
    EXPECT_EQ(Tabs().Count(), 0);
    LoopbackClient c(Port());
    ASSERT_EQ(WaitForWindow(0), formA);
    EXPECT_TRUE(Tabs().Holds(formA));
    EXPECT_EQ(formA->LogLines(), std::vector<std::string>{BeginLine(formA)});
    c.Close();
    ASSERT_TRUE(WaitDetached(formA));
    Tabs().CloseTab(formA);
}

TEST_F(ClientTabsTest, OnlyTheTabInViewIsInTheWindowAndTheListFindsTurnsAndClosesTabs)
{
    // One after another, so that client and window go in the same order.
    LoopbackClient a(Port());
    TClientForm* formA = WaitForWindow(0);
    LoopbackClient b(Port());
    TClientForm* formB = WaitForWindow(1);
    LoopbackClient c(Port());
    TClientForm* forms[] = {formA, formB, WaitForWindow(2)};
    for (TClientForm* form : forms)
        ASSERT_NE(form, nullptr);
    const auto inView = [&](TClientForm* Form) { return Tabs().Current() == Form && Form->isVisible() && Form->window() == &Tabs(); };
    EXPECT_TRUE(inView(forms[0]));
    EXPECT_FALSE(forms[1]->isVisible());
    EXPECT_NE(forms[1]->window(), &Tabs()) << "a tab not in view is no part of the window";

    // The filter keeps the tabs whose title holds the text: here the number of b's tab.
    QListView& list = *Tabs().List();
    const QString numberOfB = TitleOf(forms[1]).section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ');
    Tabs().Filter()->setText(numberOfB);
    ASSERT_EQ(list.model()->rowCount(), 1);
    list.setCurrentIndex(list.model()->index(0, 0));
    EXPECT_TRUE(inView(forms[1]));
    EXPECT_FALSE(forms[0]->isVisible());
    Tabs().Filter()->clear();
    EXPECT_EQ(list.model()->rowCount(), 3);

    // An ended connection's tab is greyed; Ctrl+W closes the tab in view and its neighbour
    // comes into view.
    b.Close();
    ASSERT_TRUE(WaitDetached(forms[1]));
    EXPECT_TRUE(list.model()->index(1, 0).data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(list.model()->index(0, 0).data(Qt::ForegroundRole).isValid());
    for (QAction* action : Tabs().actions())
        if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_W))
            action->trigger();
    EXPECT_FALSE(Tabs().Holds(forms[1]));
    EXPECT_EQ(Tabs().Count(), 2);
    ASSERT_NE(Tabs().Current(), nullptr);
    EXPECT_TRUE(inView(Tabs().Current()));

    for (TClientForm* form : {forms[0], forms[2]})
        Tabs().CloseTab(form);
    ASSERT_TRUE(a.WaitPeerClosed());
    ASSERT_TRUE(c.WaitPeerClosed());
    ASSERT_TRUE(WaitUntil([&] { return Tabs().Count() == 0; }, WaitLimit));
    EXPECT_EQ(Tabs().Current(), nullptr);
}

TEST_F(ClientTabsTest, ClosingTheWindowClosesEveryTabAndGoesWithTheLastConnection)
{
    LoopbackClient a(Port());
    LoopbackClient b(Port());
    ASSERT_NE(WaitForWindow(0), nullptr);
    ASSERT_NE(WaitForWindow(1), nullptr);
    ASSERT_TRUE(Tabs().isVisible());
    Tabs().close();
    EXPECT_TRUE(Tabs().isVisible()) << "it waits for the connections to end";
    ASSERT_TRUE(a.WaitPeerClosed());
    ASSERT_TRUE(b.WaitPeerClosed());
    EXPECT_EQ(a.Received(), "\r\n");
    ASSERT_TRUE(WaitUntil([&] { return !Tabs().isVisible(); }, WaitLimit));
    EXPECT_EQ(Tabs().Count(), 0);
}

} // namespace
