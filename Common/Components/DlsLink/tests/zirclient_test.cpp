// The DLS text client against our server and against a scripted peer written here.
#include "Common/Components/DlsLink/tests/nettestutil.h"
#include "Common/Components/DlsLink/zirclient.h"
#include "Common/Components/DlsLink/zirserver.h"
#include "platform/clock/clock.h"
#include "testsupport/reservedport.h"

#include <gtest/gtest.h>

using nettest::waitFor;

namespace {

// Keeps the signals of one client as strings in the order they come, so a test can compare a whole
// sequence and also notice a signal that should not be there.
struct ClientEvents {
    explicit ClientEvents(ZIRClient& c)
    {
        // rec binds a name and returns the slot that records it. These slots are connected before
        // any a test adds, and Qt calls slots in the order of connection, so "Connected" is on
        // record before a test's handler logs on.
        auto rec = [this](const char* name) { return [this, name] { events << QString::fromLatin1(name); }; };
        QObject::connect(&c, &ZIRClient::Connected, rec("Connected"));
        QObject::connect(&c, &ZIRClient::ConnectFailure, rec("ConnectFailure"));
        QObject::connect(&c, &ZIRClient::Closed, rec("Closed"));
        QObject::connect(&c, &ZIRClient::SetDLSSuccess, rec("SetDLSSuccess"));
        QObject::connect(&c, &ZIRClient::SetDLSFailure, rec("SetDLSFailure"));
        QObject::connect(&c, &ZIRClient::ClearDLSSuccess, rec("ClearDLSSuccess"));
        QObject::connect(&c, &ZIRClient::ClearDLSFailure, rec("ClearDLSFailure"));
        QObject::connect(&c, &ZIRClient::LoginSuccess, rec("LoginSuccess"));
        QObject::connect(&c, &ZIRClient::LoginFailure, rec("LoginFailure"));
        // The version becomes part of the entry, as in "VersionSuccess(1)". The signal passes it
        // by non-const reference, so the lambda has to take it that way.
        QObject::connect(&c, &ZIRClient::VersionSuccess, [this](QString& v) { events << "VersionSuccess(" + v + ")"; });
        QObject::connect(&c, &ZIRClient::VersionFailure, [this](QString& v) { events << "VersionFailure(" + v + ")"; });
    }
    // Succeeds at once when the event is on record already. Before waiting for a second event of
    // the same name, clear the list, or the old entry answers.
    bool waitFor(const QString& e) { return nettest::waitFor([&] { return events.contains(e); }); }
    QStringList events;
};

class ZIRClientTest : public ::testing::Test {
protected:
    // Under the simulated clock the intervals and time-outs pass only when a test calls advance().
    // The setting is static and outlives the fixture, so TearDown has to put the system clock
    // back.
    void SetUp() override { platform::Clock::setSimulated(QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0))); }
    void TearDown() override { platform::Clock::setSystem(); }

    // Drives the scripted peer through greeting and version check until Connected.
    void connectScripted(nettest::ScriptedServer& peerServer)
    {
        ASSERT_EQ(client.Connect("127.0.0.1", peerServer.port()), DABRSuccess);
        EXPECT_EQ(client.State(), ZIRConnecting);
        ASSERT_TRUE(peerServer.waitPeer());
        auto& p = peerServer.peer();
        ASSERT_TRUE(p.waitReceived("RS_DLS_CLIENT\r"));
        // waitReceived compares everything received since the last take(), not just the newest
        // bytes, so each step empties the record first.
        p.take();
        p.send("RS_DLS_SERVER\r");
        ASSERT_TRUE(p.waitReceived("RS_DLS_VERSION 1\r"));
        p.take();
        p.send("OK\r");
        ASSERT_TRUE(ev.waitFor("Connected"));
        // A test may log on from its Connected handler, and the state has then moved on by the
        // time the wait returns. The version is checked only if that has not happened.
        if (client.State() == ZIRConnected) {
            EXPECT_EQ(client.ServerVersion(), "1");
        }
        EXPECT_EQ(client.ServerAddressIP(), "127.0.0.1");
        EXPECT_EQ(client.ServerPort(), peerServer.port());
    }

    ZIRClient client;
    ClientEvents ev{client};
};

}  // namespace

TEST_F(ZIRClientTest, AgainstOurServer)
{
    ZIRServer server;
    QStringList serverEvents;
    QObject::connect(&server, &ZIRServer::SetDLS, [&](const QString& s, const QString& t) { serverEvents << s + ":" + t; });
    QObject::connect(&server, &ZIRServer::ClientTerminate, [&](const QString& s) { serverEvents << "bye " + s; });
    const testsupport::ReservedPort reserved;
    const quint16 port = reserved.number();
    ASSERT_NE(port, 0);
    server.setListenPort(port);
    server.Listen();
    server.AddService("svc", "pw", "def");
    // As a log window does: log on from the Connected handler.
    auto logOn = QObject::connect(&client, &ZIRClient::Connected, [&] { client.ServiceLogin("svc", "pw"); });
    ASSERT_EQ(client.Connect("127.0.0.1", port), DABRSuccess);
    ASSERT_TRUE(ev.waitFor("LoginSuccess"));
    EXPECT_EQ(ev.events, (QStringList{"VersionSuccess(1)", "Connected", "LoginSuccess"}));
    EXPECT_EQ(client.State(), ZIRLoggedOn);
    EXPECT_EQ(client.ServerVersion(), "");
    // A CR would end the line on the wire and turn the rest into a command of its own. The text
    // reaches the server with a blank in its place.
    client.SetDLS("Now playing\rsomething");
    ASSERT_TRUE(ev.waitFor("SetDLSSuccess"));
    EXPECT_EQ(server.currentText("svc"), "Now playing something");
    client.ClearDLS();
    ASSERT_TRUE(ev.waitFor("ClearDLSSuccess"));
    EXPECT_EQ(server.currentText("svc"), "def");
    EXPECT_EQ(client.CloseConnection(), DABRSuccess);
    EXPECT_EQ(client.State(), ZIRClosed);
    EXPECT_TRUE(waitFor([&] { return serverEvents.contains("bye svc"); }));
    EXPECT_EQ(client.CloseConnection(), DABRInvalidState);

    // A wrong password: the log-on's own answer is reported, then the server's close.
    ev.events.clear();
    // With the first handler still connected, the next Connected would send the right password
    // ahead of the wrong one.
    QObject::disconnect(logOn);
    QObject::connect(&client, &ZIRClient::Connected, [&] { client.ServiceLogin("svc", "wrong"); });
    ASSERT_EQ(client.Connect("127.0.0.1", port), DABRSuccess);
    ASSERT_TRUE(ev.waitFor("Closed"));
    EXPECT_EQ(ev.events, (QStringList{"VersionSuccess(1)", "Connected", "LoginFailure", "Closed"}));
}

TEST_F(ZIRClientTest, WireBytesAndOneAnswerPerRequest)
{
    nettest::ScriptedServer ps;
    QObject::connect(&client, &ZIRClient::Connected, [&] { client.ServiceLogin("s", "p"); });
    // The handler above runs during this call, so the client comes out of it logging on and not
    // merely connected.
    connectScripted(ps);
    auto& p = ps.peer();
    ASSERT_TRUE(p.waitReceived("SERVICE s\rPASSWORD p\r"));
    p.take();
    // The version's OK settled the version check only: the log-on still waits for its own answer.
    EXPECT_EQ(client.State(), ZIRLoggingOn);
    EXPECT_FALSE(ev.events.contains("LoginSuccess"));
    p.send("FAIL\r");
    ASSERT_TRUE(ev.waitFor("LoginFailure"));
    // A refused log-on leaves the connection open and the state back at connected, so the second
    // try needs no new Connect.
    EXPECT_EQ(client.State(), ZIRConnected);
    EXPECT_FALSE(ev.events.contains("LoginSuccess"));

    client.ServiceLogin("s", "p2");
    ASSERT_TRUE(p.waitReceived("SERVICE s\rPASSWORD p2\r"));
    p.take();
    p.send("OK\r");
    ASSERT_TRUE(ev.waitFor("LoginSuccess"));
    // A text and a clear waiting together: each answer settles one.
    ev.events.clear();
    // Answers do not say which request they belong to; the order of sending is the only link. The
    // OK therefore settles the text and the FAIL the clear.
    client.SetDLS("t");
    client.ClearDLS();
    ASSERT_TRUE(p.waitReceived("SET_DLS t\rCLEAR_DLS\r"));
    p.take();
    p.send("OK\r");
    ASSERT_TRUE(ev.waitFor("SetDLSSuccess"));
    EXPECT_EQ(ev.events, QStringList{"SetDLSSuccess"});
    p.send("FAIL\r");
    ASSERT_TRUE(ev.waitFor("ClearDLSFailure"));
    EXPECT_EQ(ev.events, (QStringList{"SetDLSSuccess", "ClearDLSFailure"}));
    // An answer nothing waits for, lower case and overlong lines are ignored.
    p.send("OK\rok\r" + QByteArray(9000, 'x') + "\r");
    // No event is due, so there is nothing to wait for. Draining lets the bytes arrive before the
    // count is checked.
    nettest::drain();
    EXPECT_EQ(ev.events.size(), 2);
}

TEST_F(ZIRClientTest, KeepAliveAndRefreshFollowTheirIntervals)
{
    nettest::ScriptedServer ps;
    // These settings are in seconds while advance() takes milliseconds. The time-out is at its
    // upper limit, far beyond the 24 s this test runs through, so no request fails by time.
    client.setPollInterval(5);
    client.setMsgPollInterval(7);
    client.setTimeOut(300);
    connectScripted(ps);
    auto& p = ps.peer();
    platform::Clock::advance(5000);
    // The keep-alive is the greeting line sent again.
    ASSERT_TRUE(p.waitReceived("RS_DLS_CLIENT\r"));
    p.take();
    p.send("RS_DLS_SERVER\r");   // the keep-alive's answer changes nothing
    client.ServiceLogin("s", "p");
    ASSERT_TRUE(p.waitReceived("SERVICE s\rPASSWORD p\r"));
    p.take();
    platform::Clock::advance(5000);   // a request waits: no keep-alive
    nettest::drain();
    EXPECT_TRUE(p.received.isEmpty());
    p.send("OK\r");
    ASSERT_TRUE(ev.waitFor("LoginSuccess"));
    client.SetDLS("song");
    ASSERT_TRUE(p.waitReceived("SET_DLS song\r"));
    p.take();
    p.send("OK\r");
    ASSERT_TRUE(ev.waitFor("SetDLSSuccess"));
    ev.events.clear();
    // The clock stands at 10 s, when the text was sent. The keep-alive skipped at 10 s comes next
    // at 15 s and the refresh at 10 + 7 = 17 s, so this one step fires both, in that order.
    platform::Clock::advance(7000);   // keep-alive at 15 s, refresh at 17 s
    ASSERT_TRUE(p.waitReceived("RS_DLS_CLIENT\rSET_DLS song\r"));
    p.take();
    p.send("OK\r");
    // The refresh raises no event, so the count of pending requests is the way to tell that its
    // answer has been handled.
    ASSERT_TRUE(waitFor([&] { return client.pendingRequests() == 0; }));
    EXPECT_TRUE(ev.events.isEmpty());   // the refresh's answer raises nothing
    client.ClearDLS();
    ASSERT_TRUE(p.waitReceived("CLEAR_DLS\r"));
    p.take();
    p.send("OK\r");
    ASSERT_TRUE(ev.waitFor("ClearDLSSuccess"));
    // From 17 s to 24 s: this takes in the keep-alive at 20 s and the moment, 7 s after the last
    // refresh, when another would have been due.
    platform::Clock::advance(7000);   // no refresh after a clear; the keep-alive goes on
    ASSERT_TRUE(p.waitReceived("RS_DLS_CLIENT\r"));
}

TEST_F(ZIRClientTest, ConnectFailuresAfterTheTimeOut)
{
    client.setTimeOut(2);
    {   // a listener that never answers
        nettest::ScriptedServer silent;
        ASSERT_EQ(client.Connect("127.0.0.1", silent.port()), DABRSuccess);
        ASSERT_TRUE(silent.waitPeer());
        ASSERT_TRUE(silent.peer().waitReceived("RS_DLS_CLIENT\r"));
        // One millisecond short of the 2 s must raise nothing. The failure comes inside the next
        // advance(), so it is checked without a wait.
        platform::Clock::advance(1999);
        EXPECT_TRUE(ev.events.isEmpty());
        platform::Clock::advance(1);
        EXPECT_EQ(ev.events, QStringList{"ConnectFailure"});
        EXPECT_EQ(client.State(), ZIRClosed);
    }
    ev.events.clear();
    {   // a refused port
        const testsupport::ReservedPort port;
        ASSERT_EQ(client.Connect("127.0.0.1", port.number()), DABRSuccess);
        nettest::drain(50);
        // The refusal itself is not reported: the client goes on connecting until its time-out,
        // and only then raises ConnectFailure.
        EXPECT_EQ(client.State(), ZIRConnecting);
        platform::Clock::advance(2000);
        EXPECT_EQ(ev.events, QStringList{"ConnectFailure"});
        EXPECT_EQ(client.State(), ZIRClosed);
    }
}

TEST_F(ZIRClientTest, StateTable)
{
    EXPECT_EQ(client.Connect("127.0.0.1", 0), DABRInvalidState);
    EXPECT_EQ(client.Connect("", 4000), DABRInvalidState);
    EXPECT_EQ(client.CloseConnection(), DABRInvalidState);
    EXPECT_FALSE(client.CheckVersion("1"));   // nothing connected, no version known
    nettest::ScriptedServer ps;
    ASSERT_EQ(client.Connect("127.0.0.1", ps.port()), DABRSuccess);
    EXPECT_EQ(client.Connect("127.0.0.1", ps.port()), DABRInvalidState);
    EXPECT_EQ(client.CloseConnection(), DABRInvalidState);   // still connecting
    ASSERT_TRUE(ps.waitPeer());
    auto& p = ps.peer();
    ASSERT_TRUE(p.waitReceived("RS_DLS_CLIENT\r"));
    p.take();
    p.send("RS_DLS_SERVER\r");
    ASSERT_TRUE(p.waitReceived("RS_DLS_VERSION 1\r"));
    p.send("FAIL\r");   // a refused version closes without Closed
    ASSERT_TRUE(ev.waitFor("VersionFailure(1)"));
    EXPECT_EQ(client.State(), ZIRClosed);
    EXPECT_FALSE(ev.events.contains("Closed"));

    // Log-on time-out: LoginFailure, state stays, a late answer still settles it.
    ev.events.clear();
    client.setTimeOut(3);
    // connectScripted talks to the first peer of its server. The first server's list still holds
    // the old connection there, so the second round needs a server of its own.
    nettest::ScriptedServer ps2;
    connectScripted(ps2);
    auto& q = ps2.peer();
    client.ServiceLogin("s", "p");
    ASSERT_TRUE(q.waitReceived("SERVICE s\rPASSWORD p\r"));
    platform::Clock::advance(3000);
    EXPECT_TRUE(ev.events.contains("LoginFailure"));
    EXPECT_EQ(client.State(), ZIRLoggingOn);
    q.send("OK\r");
    ASSERT_TRUE(ev.waitFor("LoginSuccess"));
    EXPECT_EQ(client.State(), ZIRLoggedOn);
    // CheckVersion with a known version... is empty while logged on, so the check is sent again.
    // The server closes: pending requests fail, then Closed.
    client.SetDLS("x");
    // One pending request shows that the late OK took the log-on off the list, so the close has
    // just the text left to fail.
    ASSERT_TRUE(waitFor([&] { return client.pendingRequests() == 1; }));
    ev.events.clear();
    q.sock().close();
    ASSERT_TRUE(ev.waitFor("Closed"));
    EXPECT_EQ(ev.events, (QStringList{"SetDLSFailure", "Closed"}));
    EXPECT_EQ(client.State(), ZIRClosed);
    EXPECT_EQ(client.ServerAddressIP(), "");
}

TEST_F(ZIRClientTest, NamesWithCarriageReturnsAreRefused)
{
    nettest::ScriptedServer ps;
    connectScripted(ps);
    auto& p = ps.peer();
    // Sent as it stands, this name would end its line at the CR, and the server would read
    // CLOSE_DLS as a command. The client raises LoginFailure by itself, before the call returns,
    // and sends nothing.
    client.ServiceLogin("s\rCLOSE_DLS", "p");
    EXPECT_EQ(ev.events.last(), "LoginFailure");
    client.ServiceLogin("s", "p\r");
    nettest::drain();
    EXPECT_TRUE(p.received.isEmpty());
    EXPECT_EQ(client.State(), ZIRConnected);
}

TEST_F(ZIRClientTest, UnfinishedLinesDoNotReachTheNextConnection)
{
    nettest::ScriptedServer ps;
    ASSERT_EQ(client.Connect("127.0.0.1", ps.port()), DABRSuccess);
    ASSERT_TRUE(ps.waitPeer());
    ASSERT_TRUE(ps.peer().waitReceived("RS_DLS_CLIENT\r"));
    ps.peer().send("RS_DLS_SERV");
    nettest::drain();
    ps.peer().sock().close();
    ASSERT_TRUE(ev.waitFor("Closed"));
    ASSERT_EQ(client.Connect("127.0.0.1", ps.port()), DABRSuccess);
    // The closed connection stays in the server's list, so the new one is the second peer, at
    // index 1.
    ASSERT_TRUE(ps.waitPeer(2));
    auto& p = ps.peer(1);
    ASSERT_TRUE(p.waitReceived("RS_DLS_CLIENT\r"));
    p.take();
    // Had the client kept "RS_DLS_SERV" from the first connection, this would complete it to a
    // valid greeting and the version line would follow.
    p.send("ER\r");
    nettest::drain();
    EXPECT_TRUE(p.received.isEmpty());   // "ER" alone is no greeting
    p.send("RS_DLS_SERVER\r");
    EXPECT_TRUE(p.waitReceived("RS_DLS_VERSION 1\r"));
}

TEST_F(ZIRClientTest, SettersKeepTheirRangesAndPersist)
{
    // Values out of range are moved to the nearest limit, not refused: 0 becomes 1 and 500 becomes
    // 300.
    client.setTimeOut(0);
    EXPECT_EQ(client.TimeOut(), 1);
    client.setTimeOut(500);
    EXPECT_EQ(client.TimeOut(), 300);
    client.setPollInterval(90);
    EXPECT_EQ(client.PollInterval(), 60);
    client.setMsgPollInterval(0);
    EXPECT_EQ(client.MsgPollInterval(), 1);
    const QVariantMap bag = client.WriteProperties();
    EXPECT_EQ(bag.value("TimeOut").toInt(), 300);
    EXPECT_EQ(bag.value("PollInterval").toInt(), 60);
    ZIRClient other;
    // Reading a bag applies the same limits, so 1000 becomes 300. MsgPollInterval is missing from
    // it and comes out as 15.
    other.ReadProperties({{"TimeOut", 1000}, {"PollInterval", 45}});
    EXPECT_EQ(other.TimeOut(), 300);
    EXPECT_EQ(other.PollInterval(), 45);
    EXPECT_EQ(other.MsgPollInterval(), 15);
    other.InitProperties();
    // After InitProperties the bag is empty: values still at their defaults are not written.
    EXPECT_TRUE(other.WriteProperties().isEmpty());
}

TEST_F(ZIRClientTest, RefreshWhileDownSendsNothingAndSwallowsNoLaterAnswer)
{
    nettest::ScriptedServer ps;
    client.setMsgPollInterval(5);
    // At 60 s no keep-alive falls due within the 5 s this test advances, so the exact comparisons
    // of received bytes see no extra line.
    client.setPollInterval(60);
    QObject::connect(&client, &ZIRClient::Connected, [&] { client.ServiceLogin("s", "p"); });
    connectScripted(ps);
    auto& p = ps.peer();
    ASSERT_TRUE(p.waitReceived("SERVICE s\rPASSWORD p\r"));
    p.take();
    p.send("OK\r");
    ASSERT_TRUE(ev.waitFor("LoginSuccess"));
    client.SetDLS("song");
    ASSERT_TRUE(p.waitReceived("SET_DLS song\r"));
    p.take();
    p.send("OK\r");
    ASSERT_TRUE(ev.waitFor("SetDLSSuccess"));
    p.sock().close();
    ASSERT_TRUE(ev.waitFor("Closed"));
    // If this refresh were counted as a waiting request, it would take the next answer that comes
    // in. A refresh's answer raises no event, so every later answer would settle the wrong
    // request.
    platform::Clock::advance(5000);   // the refresh fires while the connection is down
    // The first connection left its own LoginSuccess and SetDLSSuccess here, and the waits below
    // would find those.
    ev.events.clear();
    ASSERT_EQ(client.Connect("127.0.0.1", ps.port()), DABRSuccess);
    ASSERT_TRUE(ps.waitPeer(2));
    auto& q = ps.peer(1);
    ASSERT_TRUE(q.waitReceived("RS_DLS_CLIENT\r"));
    q.take();
    q.send("RS_DLS_SERVER\r");
    ASSERT_TRUE(q.waitReceived("RS_DLS_VERSION 1\r"));
    q.take();
    q.send("OK\r");
    // No call is needed for this: the Connected handler set up at the start logs on again with
    // each connection.
    ASSERT_TRUE(q.waitReceived("SERVICE s\rPASSWORD p\r"));
    q.take();
    q.send("OK\r");
    ASSERT_TRUE(ev.waitFor("LoginSuccess"));
    client.SetDLS("next");
    ASSERT_TRUE(q.waitReceived("SET_DLS next\r"));
    q.send("OK\r");
    EXPECT_TRUE(ev.waitFor("SetDLSSuccess"));   // the host hears of its own text
}
