// The client windows as tabs of one window, with real clients on loopback: each connection's
// form in a tab titled with its number and peer, the form working inside it as in a window of
// its own, and closing a tab or the whole window as closing the windows would.
#include "ServerFixture.h"

#include <QKeyEvent>
#include <QTabWidget>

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
    static QString TitleOf(TClientForm* Form)
    {
        return Tabs().Tabs()->tabText(Tabs().Tabs()->indexOf(Form));
    }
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
    EXPECT_EQ(Tabs().Tabs()->currentWidget(), formA) << "a new connection does not take the view";
    const QString peer = QString::fromStdString(formB->GetCaption());
    EXPECT_TRUE(TitleOf(formB).endsWith(QLatin1Char(' ') + peer)) << TitleOf(formB).toStdString();
    EXPECT_GT(TitleOf(formB).section(QLatin1Char(' '), 0, 0).toULongLong(), TitleOf(formA).section(QLatin1Char(' '), 0, 0).toULongLong());

    // Lines arrive in the tab that is not in view; Enter in the reply box answers.
    b.Send("hello\r\n");
    ASSERT_TRUE(WaitUntil([&] { return formB->LogLines().back() == "C>hello"; }, WaitLimit));
    Tabs().Raise(formB);
    EXPECT_EQ(Tabs().Tabs()->currentWidget(), formB);
    Idle();
    formB->EditResponse->setPlainText(QStringLiteral("+OK"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(formB->EditResponse, &enter);
    ASSERT_TRUE(b.WaitReceived(5));
    EXPECT_EQ(b.Received(), "+OK\r\n");

    // Closing the tab of a live connection disconnects it first; the tab goes with the end.
    Tabs().Tabs()->tabCloseRequested(Tabs().Tabs()->indexOf(formB));
    ASSERT_TRUE(b.WaitPeerClosed());
    ASSERT_TRUE(WaitUntil([&] { return !Tabs().Holds(formB); }, WaitLimit));
    EXPECT_EQ(Tabs().Count(), 1);
    // A detached tab closes at once, and a closed form comes back as a tab for a new client.
    a.Close();
    ASSERT_TRUE(WaitDetached(formA));
    Tabs().Tabs()->tabCloseRequested(Tabs().Tabs()->indexOf(formA));
    EXPECT_EQ(Tabs().Count(), 0);
    LoopbackClient c(Port());
    ASSERT_EQ(WaitForWindow(0), formA);
    EXPECT_TRUE(Tabs().Holds(formA));
    EXPECT_EQ(formA->LogLines(), std::vector<std::string>{BeginLine(formA)});
    c.Close();
    ASSERT_TRUE(WaitDetached(formA));
    Tabs().Tabs()->tabCloseRequested(Tabs().Tabs()->indexOf(formA));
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
