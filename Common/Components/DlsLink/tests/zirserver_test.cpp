// The DLS text server against raw peers on 127.0.0.1: bytes in, bytes and events out.
#include "Common/Components/DlsLink/tests/nettestutil.h"
#include "Common/Components/DlsLink/zirserver.h"
#include "platform/clock/clock.h"
#include "platform/errors/raisederror.h"
#include "testsupport/reservedport.h"

#include <gtest/gtest.h>

using nettest::Peer;
using nettest::waitFor;

namespace {

struct Recorder {
    explicit Recorder(ZIRServer& s)
    {
        QObject::connect(&s, &ZIRServer::ClientLogin, [this](const QString& svc, bool ok, const QString& ip, QString& host) {
            events << QStringLiteral("ClientLogin(%1,%2,%3)").arg(svc).arg(ok).arg(ip);
        });
        QObject::connect(&s, &ZIRServer::ClientTerminate, [this](const QString& svc) { events << "ClientTerminate(" + svc + ")"; });
        QObject::connect(&s, &ZIRServer::SetDLS, [this](const QString& svc, const QString& t) { events << "SetDLS(" + svc + "," + t + ")"; });
        QObject::connect(&s, &ZIRServer::ClearDLS, [this](const QString& svc, const QString& t) { events << "ClearDLS(" + svc + "," + t + ")"; });
        QObject::connect(&s, &ZIRServer::DataArrival, [this](const QString& d) { arrivals << d; });
    }
    QStringList events;
    QStringList arrivals;
};

class ZIRServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Clock::setSimulated(QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0)));
        listenAnywhere();
        ASSERT_TRUE(server.AddService("svc", "pw", "default"));
        ASSERT_TRUE(server.AddService("SERVICE", "pw2", ""));
        rec.events.clear();
    }
    void TearDown() override { platform::Clock::setSystem(); }

    void listenAnywhere()
    {
        ASSERT_NE(m_port.number(), 0);
        server.setListenPort(m_port.number());
        server.Listen();
        ASSERT_TRUE(server.isListening());
    }
    quint16 port() const { return m_port.number(); }
    bool logOn(Peer& p, const QByteArray& svc = "svc", const QByteArray& pw = "pw")
    {
        p.send("SERVICE " + svc + "\rPASSWORD " + pw + "\r");
        const bool ok = p.waitReceived("OK\r");
        p.take();
        return ok;
    }

    static constexpr int kStrangerSlots = ZIRServer::kMaxClients - ZIRServer::kSlotsKeptForKnownPeers;
    // Guesses from addresses 127.0.<subnet>.1 and on, one connection each, until the failure rate's
    // burst is answered and a guess waiting for its answer holds every slot open to strangers.
    void fillStrangerSlotsWithGuesses(std::vector<std::unique_ptr<Peer>>& guessers, int subnet)
    {
        for (int i = 0; i < ZIRServer::kFailedLogOnBurst + kStrangerSlots; ++i) {
            guessers.push_back(std::make_unique<Peer>());
            Peer& p = *guessers.back();
            ASSERT_TRUE(p.connectTo(port(), QStringLiteral("127.0.%1.%2").arg(subnet).arg(i + 1)));
            p.send("SERVICE svc\rPASSWORD guess\r");
            if (i < ZIRServer::kFailedLogOnBurst)
                ASSERT_TRUE(p.waitReceived("FAIL\r"));
            else
                ASSERT_TRUE(waitFor([&] { return server.logOnsWaitingForTurn() == i + 1 - ZIRServer::kFailedLogOnBurst; }));
        }
        ASSERT_TRUE(waitFor([&] { return server.connectionCount() == kStrangerSlots; }));
    }

    testsupport::ReservedPort m_port;
    ZIRServer server;
    Recorder rec{server};
};

}  // namespace

TEST_F(ZIRServerTest, AnswersEachLineAsTheProtocolSays)
{
    const QString login = QStringLiteral("ClientLogin(svc,1,127.0.0.1)");
    struct Case {
        const char* name;
        QList<QByteArray> chunks;
        QByteArray answer;
        QStringList events;
        bool closed = false;
    };
    const QList<Case> cases = {
        {"greeting", {"RS_DLS_CLIENT\r"}, "RS_DLS_SERVER\r", {}},
        {"version", {"RS_DLS_VERSION 1\r"}, "OK\r", {}},
        {"version alone", {"RS_DLS_VERSION\r"}, "FAIL\r", {}},
        {"version blank after", {"RS_DLS_VERSION 1 \r"}, "FAIL\r", {}},
        {"version two blanks", {"RS_DLS_VERSION  1\r"}, "FAIL\r", {}},
        {"version leading blanks", {"  RS_DLS_VERSION 1\r"}, "OK\r", {}},
        {"unsupported version", {"RS_DLS_VERSION 2\r"}, "FAIL\r", {}},
        {"log-on", {"SERVICE svc\rPASSWORD pw\r"}, "OK\r", {login}},
        {"log-on leading blanks", {"  SERVICE svc\r PASSWORD pw\r"}, "OK\r", {login}},
        {"SERVICE alone names SERVICE", {"SERVICE\rPASSWORD pw2\r"}, "OK\r", {"ClientLogin(SERVICE,1,127.0.0.1)"}},
        {"SET_DLS alone", {"SERVICE svc\rPASSWORD pw\rSET_DLS\r"}, "OK\rOK\r", {login, "SetDLS(svc,)"}},
        {"text from the ninth character", {"SERVICE svc\rPASSWORD pw\rSET_DLShello\r"}, "OK\rOK\r", {login, "SetDLS(svc,ello)"}},
        {"text untrimmed", {"SERVICE svc\rPASSWORD pw\rSET_DLS  a b \r"}, "OK\rOK\r", {login, "SetDLS(svc, a b )"}},
        {"clear with trailing blank", {"SERVICE svc\rPASSWORD pw\rCLEAR_DLS \r"}, "OK\rFAIL\r", {login}},
        {"clear with leading blank", {"SERVICE svc\rPASSWORD pw\r CLEAR_DLS\r"}, "OK\rFAIL\r", {login}},
        {"clear back to the default", {"SERVICE svc\rPASSWORD pw\rSET_DLS x\rCLEAR_DLS\r"}, "OK\rOK\rOK\r",
         {login, "SetDLS(svc,x)", "ClearDLS(svc,default)"}},
        {"text before log-on", {"SET_DLS x\r"}, "FAIL\r", {}},
        {"clear before log-on", {"CLEAR_DLS\r"}, "FAIL\r", {}},
        {"lower case", {"SERVICE svc\rPASSWORD pw\rset_dls x\r"}, "OK\rFAIL\r", {login}},
        {"empty line", {"\r"}, "FAIL\r", {}},
        {"two lines in one segment", {"RS_DLS_CLIENT\rRS_DLS_VERSION 1\r"}, "RS_DLS_SERVER\rOK\r", {}},
        {"line split over two", {"RS_DLS_", "CLIENT\r"}, "RS_DLS_SERVER\r", {}},
        {"byte by byte", {"R", "S", "_", "D", "L", "S", "_", "C", "L", "I", "E", "N", "T", "\r"}, "RS_DLS_SERVER\r", {}},
        {"LF after each CR", {"RS_DLS_CLIENT\r\nRS_DLS_CLIENT\r\nRS_DLS_VERSION 1\r\n"}, "RS_DLS_SERVER\rFAIL\rFAIL\r", {}},
        {"wrong password", {"SERVICE svc\rPASSWORD nope\rRS_DLS_CLIENT\r"}, "FAIL\r", {"ClientLogin(svc,0,127.0.0.1)"}, true},
        {"PASSWORD without SERVICE", {"PASSWORD pw\r"}, "FAIL\r", {"ClientLogin(,0,127.0.0.1)"}, true},
        {"PASSWORD for an empty name never takes a blank slot", {"SERVICE \rPASSWORD \r"}, "FAIL\r", {"ClientLogin(,0,127.0.0.1)"}, true},
        {"unknown service", {"SERVICE other\rPASSWORD pw\r"}, "FAIL\r", {"ClientLogin(other,0,127.0.0.1)"}, true},
        {"SERVICE then PASSWORD in a later chunk", {"SERVICE svc\r", "PASSWORD pw\r"}, "OK\r", {login}},
        {"close logged on", {"SERVICE svc\rPASSWORD pw\rCLOSE_DLS\rRS_DLS_CLIENT\r"}, "OK\rOK\r",
         {login, "ClearDLS(svc,default)", "ClientTerminate(svc)"}, true},
        {"close not logged on", {"CLOSE_DLS\r"}, "OK\r", {}, true},
        {"overlong line", {QByteArray(9000, 'x') + "\rRS_DLS_CLIENT\r"}, "FAIL\rRS_DLS_SERVER\r", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.events.clear();
        Peer p;
        ASSERT_TRUE(p.connectTo(port()));
        for (const QByteArray& chunk : c.chunks) {
            p.send(chunk);
            if (c.chunks.size() > 1)
                nettest::drain(5);
        }
        EXPECT_TRUE(p.waitReceived(c.answer)) << p.received.constData();
        if (c.closed)
            EXPECT_TRUE(p.waitClosed());
        else
            EXPECT_EQ(p.sock().state(), QAbstractSocket::ConnectedState);
        // A logged-on peer that goes away raises its terminate: wait for it before comparing.
        p.sock().abort();
        ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 0; }));
        QStringList events = rec.events;
        if (!c.closed && events.contains(login) && !c.events.contains("ClientTerminate(svc)")) {
            EXPECT_EQ(events.takeLast(), "ClientTerminate(svc)");
            if (events.size() > c.events.size()) {
                EXPECT_EQ(events.takeLast(), "ClearDLS(svc,default)");
            }
        } else if (!c.closed && events.contains("ClientLogin(SERVICE,1,127.0.0.1)")) {
            EXPECT_EQ(events.takeLast(), "ClientTerminate(SERVICE)");
        }
        EXPECT_EQ(events, c.events);
        // Every service is back to its default text once its connection is gone.
        EXPECT_EQ(server.currentText("svc"), "default");
        // A failed log-on delays the next one from the address.
        platform::Clock::advance(ZIRServer::kLongestLogOnDelayMs);
    }
}

TEST_F(ZIRServerTest, DataArrivalHidesPasswords)
{
    Peer p;
    ASSERT_TRUE(p.connectTo(port()));
    p.send("SERVICE svc\rPASSWORD pw\rSET_DLS a\r");
    ASSERT_TRUE(p.waitReceived("OK\rOK\r"));
    p.send("SERVICE svc\rPASS");
    ASSERT_TRUE(waitFor([&] { return rec.arrivals.size() == 2; }));
    p.send("WORD secret");
    ASSERT_TRUE(waitFor([&] { return rec.arrivals.size() == 3; }));
    p.send("text\r");
    ASSERT_TRUE(waitFor([&] { return rec.arrivals.size() == 4; }));
    EXPECT_EQ(rec.arrivals[0], "Data Arrival: SERVICE svc\rPASSWORD ****\rSET_DLS a\r");
    EXPECT_EQ(rec.arrivals[1], "Data Arrival: SERVICE svc\rPASS");
    EXPECT_EQ(rec.arrivals[2], "Data Arrival: WORD ****");
    EXPECT_EQ(rec.arrivals[3], "Data Arrival: ****\r");
    for (const QString& a : rec.arrivals)
        EXPECT_FALSE(a.contains("secret") || a.contains("pw\r"));
}

TEST_F(ZIRServerTest, SecondLogOnToATakenServiceFailsAndTheFirstStays)
{
    Peer a, b;
    ASSERT_TRUE(a.connectTo(port()));
    ASSERT_TRUE(logOn(a));
    ASSERT_TRUE(b.connectTo(port()));
    b.send("SERVICE svc\rPASSWORD pw\r");
    EXPECT_TRUE(b.waitReceived("FAIL\r"));
    EXPECT_TRUE(b.waitClosed());
    a.send("SET_DLS still here\r");
    EXPECT_TRUE(a.waitReceived("OK\r"));
    EXPECT_EQ(server.currentText("svc"), "still here");
}

TEST_F(ZIRServerTest, LogOnAgainLeavesTheFirstServiceWithItsText)
{
    Peer a;
    ASSERT_TRUE(a.connectTo(port()));
    ASSERT_TRUE(logOn(a));
    a.send("SET_DLS one\rSERVICE SERVICE\rPASSWORD pw2\r");
    ASSERT_TRUE(a.waitReceived("OK\rOK\r"));
    EXPECT_EQ(rec.events, (QStringList{"ClientLogin(svc,1,127.0.0.1)", "SetDLS(svc,one)", "ClientTerminate(svc)",
                                       "ClientLogin(SERVICE,1,127.0.0.1)"}));
    EXPECT_EQ(server.currentText("svc"), "one");
}

TEST_F(ZIRServerTest, TextTimesOutPerConnectionOnTheClock)
{
    Peer a, b;
    ASSERT_TRUE(a.connectTo(port()));
    ASSERT_TRUE(logOn(a));
    ASSERT_TRUE(b.connectTo(port()));
    ASSERT_TRUE(logOn(b, "SERVICE", "pw2"));
    rec.events.clear();
    a.send("SET_DLS a\r");
    ASSERT_TRUE(a.waitReceived("OK\r"));
    a.take();
    platform::Clock::advance(10000);
    // The same text again answers OK, raises nothing and starts the time-out again.
    a.send("SET_DLS a\r");
    ASSERT_TRUE(a.waitReceived("OK\r"));
    b.send("SET_DLS b\r");
    ASSERT_TRUE(b.waitReceived("OK\r"));
    EXPECT_EQ(rec.events, (QStringList{"SetDLS(svc,a)", "SetDLS(SERVICE,b)"}));
    rec.events.clear();
    platform::Clock::advance(15500);   // 25.5 s after the first text, 15.5 s after the repeat
    EXPECT_TRUE(rec.events.isEmpty()) << rec.events.join(' ').toStdString();
    platform::Clock::advance(500);     // 16 s after the repeat: both reset, each once
    EXPECT_EQ(rec.events, (QStringList{"ClearDLS(svc,default)", "ClearDLS(SERVICE,)"}));
    platform::Clock::advance(30000);
    EXPECT_EQ(rec.events.size(), 2);
}

TEST_F(ZIRServerTest, OneServiceDoesNotKeepAnothersTextAlive)
{
    Peer a, b;
    ASSERT_TRUE(a.connectTo(port()));
    ASSERT_TRUE(logOn(a));
    ASSERT_TRUE(b.connectTo(port()));
    ASSERT_TRUE(logOn(b, "SERVICE", "pw2"));
    rec.events.clear();
    a.send("SET_DLS a\r");
    ASSERT_TRUE(a.waitReceived("OK\r"));
    platform::Clock::advance(10000);
    b.send("SET_DLS b\r");
    ASSERT_TRUE(b.waitReceived("OK\r"));
    platform::Clock::advance(6000);
    EXPECT_EQ(rec.events, (QStringList{"SetDLS(svc,a)", "SetDLS(SERVICE,b)", "ClearDLS(svc,default)"}));
}

TEST_F(ZIRServerTest, ZeroTimeOutResetsAtTheNextSecond)
{
    server.setMsgTimeOut(-5);
    EXPECT_EQ(server.MsgTimeOut(), 0);
    Peer a;
    ASSERT_TRUE(a.connectTo(port()));
    ASSERT_TRUE(logOn(a));
    rec.events.clear();
    platform::Clock::advance(200);
    a.send("SET_DLS a\r");
    ASSERT_TRUE(a.waitReceived("OK\r"));
    platform::Clock::advance(500);   // 0.7 s: same second
    EXPECT_EQ(rec.events, QStringList{"SetDLS(svc,a)"});
    platform::Clock::advance(500);   // 1.2 s
    EXPECT_EQ(rec.events, (QStringList{"SetDLS(svc,a)", "ClearDLS(svc,default)"}));
}

TEST_F(ZIRServerTest, ServiceTable)
{
    ZIRServer s;
    QStringList events;
    QObject::connect(&s, &ZIRServer::ClearDLS, [&](const QString& n, const QString& t) { events << n + "=" + t; });
    EXPECT_EQ(s.ServiceCount(), 0);
    EXPECT_FALSE(s.AddService("", "p", "d"));
    EXPECT_TRUE(s.AddService("one", "p", "d1"));
    EXPECT_TRUE(s.AddService("two", "p", "d2"));
    EXPECT_FALSE(s.AddService("two", "x", "y"));
    EXPECT_EQ(events, (QStringList{"one=d1", "two=d2"}));
    EXPECT_TRUE(s.RemoveService("one"));
    EXPECT_FALSE(s.RemoveService("one"));
    EXPECT_FALSE(s.RemoveService(""));
    EXPECT_FALSE(s.AddService("two", "x", "y"));   // a blank slot before it changes nothing
    EXPECT_EQ(s.ServiceCount(), 2);
    qint16 i = 1;
    EXPECT_EQ(s.ServiceName(i), "");
    i = 2;
    EXPECT_EQ(s.ServiceName(i), "two");
    i = 0;
    EXPECT_EQ(s.ServiceName(i), "");
    EXPECT_EQ(i, 1);
    EXPECT_TRUE(s.AddService("three", "p", ""));   // takes the blank first slot
    EXPECT_TRUE(s.AddService("four", "p", ""));
    i = 99;
    EXPECT_EQ(s.ServiceName(i), "four");
    EXPECT_EQ(i, 3);
    EXPECT_FALSE(s.ChangeServicePassword("nobody", "a", "a"));
    EXPECT_FALSE(s.ChangeServicePassword("two", "a", "b"));
    EXPECT_TRUE(s.ChangeServicePassword("two", "a", "a"));
    for (const char* n : {"two", "three", "four"})
        EXPECT_TRUE(s.RemoveService(n));
    EXPECT_EQ(s.ServiceCount(), 0);
}

TEST_F(ZIRServerTest, PasswordChangesAndRemovalAffectLogOns)
{
    EXPECT_FALSE(server.ChangeServicePassword("svc", "new", "other"));
    Peer a;
    ASSERT_TRUE(a.connectTo(port()));
    ASSERT_TRUE(logOn(a));   // the old password still logs on
    EXPECT_TRUE(server.ChangeServicePassword("svc", "new", "new"));
    a.send("SET_DLS x\r");
    ASSERT_TRUE(a.waitReceived("OK\r"));   // stays logged on
    a.take();
    // Removing the service logs its connection off: it can no longer act on the slot.
    EXPECT_TRUE(server.RemoveService("svc"));
    a.send("SET_DLS y\rCLEAR_DLS\r");
    EXPECT_TRUE(a.waitReceived("FAIL\rFAIL\r"));
    EXPECT_TRUE(server.AddService("svc", "new", "d"));
    a.take();
    a.send("SET_DLS z\r");
    EXPECT_TRUE(a.waitReceived("FAIL\r"));
}

// With every slot taken, a 51st connection that can take no one's slot (its address holds one of
// them already, as every other address does) is closed at once and the others stay.
TEST_F(ZIRServerTest, FiftyFirstConnectionIsClosedAndTheOthersStay)
{
    // The slots kept for peers that have logged on before go to such peers.
    for (int i = 0; i < ZIRServer::kSlotsKeptForKnownPeers; ++i) {
        Peer p;
        ASSERT_TRUE(p.connectTo(port(), QStringLiteral("127.0.2.%1").arg(i + 1)));
        ASSERT_TRUE(logOn(p));
        p.send("CLOSE_DLS\r");
        ASSERT_TRUE(p.waitClosed());
    }
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < ZIRServer::kMaxClients; ++i) {
        peers.push_back(std::make_unique<Peer>());
        ASSERT_TRUE(peers.back()->connectTo(port(), QStringLiteral("127.0.2.%1").arg(i + 1)));
    }
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 50; }));
    Peer extra;
    extra.socket.bind(QHostAddress(QStringLiteral("127.0.2.50")));
    extra.socket.connectToHost(QStringLiteral("127.0.0.1"), port());
    EXPECT_TRUE(waitFor([&] { return extra.received.isEmpty() && extra.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(server.connectionCount(), 50);
    for (auto& p : peers) {
        p->send("RS_DLS_CLIENT\r");
        EXPECT_TRUE(p->waitReceived("RS_DLS_SERVER\r"));
    }
    // A freed slot takes the next connection.
    peers.back()->socket.abort();
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 49; }));
    Peer again;
    ASSERT_TRUE(again.connectTo(port()));
    again.send("RS_DLS_CLIENT\r");
    EXPECT_TRUE(again.waitReceived("RS_DLS_SERVER\r"));
}

// One address holds a few connections that have not logged on, however many it opens; its logged-on
// connections do not count, and once one of the waiting ones logs on or goes, another may come.
TEST_F(ZIRServerTest, OneAddressHoldsFewConnectionsThatHaveNotLoggedOn)
{
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < ZIRServer::kMaxWaitingPerAddress; ++i) {
        peers.push_back(std::make_unique<Peer>());
        ASSERT_TRUE(peers.back()->connectTo(port(), QStringLiteral("127.0.0.5")));
    }
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == ZIRServer::kMaxWaitingPerAddress; }));
    auto turnedAway = [&] {
        Peer extra;
        return extra.connectTo(port(), QStringLiteral("127.0.0.5"))
               && waitFor([&] { return extra.socket.state() == QAbstractSocket::UnconnectedState; })
               && extra.received.isEmpty();
    };
    EXPECT_TRUE(turnedAway());
    EXPECT_EQ(server.refusedConnections(), 1);
    Peer elsewhere;
    ASSERT_TRUE(elsewhere.connectTo(port(), QStringLiteral("127.0.0.6")));
    elsewhere.send("RS_DLS_CLIENT\r");
    EXPECT_TRUE(elsewhere.waitReceived("RS_DLS_SERVER\r"));
    // A waiting connection logs on: room for one more from the address.
    ASSERT_TRUE(logOn(*peers.front()));
    Peer next;
    ASSERT_TRUE(next.connectTo(port(), QStringLiteral("127.0.0.5")));
    next.send("RS_DLS_CLIENT\r");
    EXPECT_TRUE(next.waitReceived("RS_DLS_SERVER\r"));
    EXPECT_TRUE(turnedAway());
    EXPECT_EQ(server.connectionCount(), ZIRServer::kMaxWaitingPerAddress + 2);
}

// Connections from addresses that have never logged on take all but the kept slots, however many
// addresses they come from (beyond that, one from an address that holds none takes the slot of the
// one that has waited longest); peers that have logged on before take those, and with every slot
// taken such a peer takes the slot of the connection that has waited longest from an address that
// never has. Logged-on connections are never displaced.
TEST_F(ZIRServerTest, SlotsAreKeptForPeersThatHaveLoggedOnBefore)
{
    for (const char* from : {"127.0.0.6", "127.0.0.7"}) {
        Peer known;
        ASSERT_TRUE(known.connectTo(port(), QString::fromLatin1(from)));
        ASSERT_TRUE(logOn(known));
        known.send("CLOSE_DLS\r");
        ASSERT_TRUE(known.waitClosed());
    }
    Peer member;
    ASSERT_TRUE(member.connectTo(port(), QStringLiteral("127.0.0.8")));
    ASSERT_TRUE(logOn(member, "SERVICE", "pw2"));
    constexpr int kStrangerSlots = ZIRServer::kMaxClients - ZIRServer::kSlotsKeptForKnownPeers;
    std::vector<std::unique_ptr<Peer>> waiting;
    for (int i = 0; i < kStrangerSlots + 5; ++i) {
        waiting.push_back(std::make_unique<Peer>());
        ASSERT_TRUE(waiting.back()->connectTo(port(), QStringLiteral("127.0.4.%1").arg(i + 1)));
        ASSERT_TRUE(waitFor([&] { return server.connectionCount() == qMin(i + 1, kStrangerSlots) + 1
                                     && server.droppedConnections() == qMax(0, i + 1 - kStrangerSlots); }));
        platform::Clock::advance(10);   // each waits a little longer than the next
    }
    for (size_t i = 0; i + kStrangerSlots < waiting.size(); ++i)
        EXPECT_TRUE(waiting[i]->waitClosed()) << i;
    waiting.erase(waiting.begin(), waiting.end() - kStrangerSlots);
    EXPECT_EQ(server.refusedConnections(), 0);
    // The kept slots take connections from the known addresses, whether they log on or not.
    std::vector<std::unique_ptr<Peer>> kept;
    for (int i = 0; i + 1 < ZIRServer::kSlotsKeptForKnownPeers; ++i) {
        kept.push_back(std::make_unique<Peer>());
        ASSERT_TRUE(kept.back()->connectTo(port(), QString::fromLatin1(i % 2 ? "127.0.0.6" : "127.0.0.7")));
    }
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == ZIRServer::kMaxClients; }));
    // A stranger from an address that holds a slot already is turned away.
    Peer stranger;
    ASSERT_TRUE(stranger.connectTo(port(), QStringLiteral("127.0.4.%1").arg(kStrangerSlots + 5)));
    EXPECT_TRUE(stranger.waitClosed());
    EXPECT_EQ(server.refusedConnections(), 1);

    Peer back;
    ASSERT_TRUE(back.connectTo(port(), QStringLiteral("127.0.0.6")));
    EXPECT_TRUE(logOn(back));
    EXPECT_TRUE(waiting.front()->waitClosed());
    for (size_t i = 1; i < waiting.size(); ++i)
        EXPECT_EQ(waiting[i]->socket.state(), QAbstractSocket::ConnectedState) << i;
    for (auto& p : kept)
        EXPECT_EQ(p->socket.state(), QAbstractSocket::ConnectedState);
    member.send("SET_DLS still here\r");
    EXPECT_TRUE(member.waitReceived("OK\r"));
    EXPECT_EQ(server.connectionCount(), ZIRServer::kMaxClients);
}

// Strangers that hold every slot left to newcomers cannot keep a newcomer from another address out,
// whether a few addresses hold them or as many addresses as there are slots, one each: it takes the
// slot of the longest waiting connection of the address that holds the most (of all of them, when
// each holds one). An address that would then hold more than the others is turned away when it
// comes back (the one the newcomer took from, or the newcomer's own), so the newcomers keep their
// slots, each until every connection that came before it has gone.
TEST_F(ZIRServerTest, NewcomersTakeTheSlotOfTheLongestWaitingOfTheAddressHoldingMost)
{
    constexpr int kStrangerSlots = ZIRServer::kMaxClients - ZIRServer::kSlotsKeptForKnownPeers;
    const struct {
        const char* what;
        int addresses;        // the crowd's
        int newcomers;
        bool crowdComesBack;  // turned away after each newcomer: the crowd's address, else the newcomer's
    } cases[] = {
        {"ten addresses", 10, 25, true},
        {"as many addresses as slots", kStrangerSlots, 5, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++round;
        const auto crowdAddress = [&](int i) { return QStringLiteral("127.%1.5.%2").arg(round).arg(i % c.addresses + 1); };
        const auto newcomerAddress = [&](int i) { return QStringLiteral("127.%1.6.%2").arg(round).arg(i + 1); };
        std::vector<std::unique_ptr<Peer>> crowd;
        for (int i = 0; i < kStrangerSlots; ++i) {
            crowd.push_back(std::make_unique<Peer>());
            ASSERT_TRUE(crowd.back()->connectTo(port(), crowdAddress(i)));
            ASSERT_TRUE(waitFor([&] { return server.connectionCount() == i + 1; }));
            platform::Clock::advance(10);
        }
        std::vector<std::unique_ptr<Peer>> newcomers;
        for (int i = 0; i < c.newcomers; ++i) {
            SCOPED_TRACE(i);
            newcomers.push_back(std::make_unique<Peer>());
            Peer& n = *newcomers.back();
            ASSERT_TRUE(n.connectTo(port(), newcomerAddress(i)));
            n.send("RS_DLS_CLIENT\r");
            EXPECT_TRUE(n.waitReceived("RS_DLS_SERVER\r"));
            // The crowd's longest waiting connection went.
            EXPECT_TRUE(crowd[size_t(i)]->waitClosed());
            const int refused = server.refusedConnections();
            Peer back;
            ASSERT_TRUE(back.connectTo(port(), c.crowdComesBack ? crowdAddress(i) : newcomerAddress(i)));
            EXPECT_TRUE(back.waitClosed());
            EXPECT_EQ(server.refusedConnections(), refused + 1);
            platform::Clock::advance(10);
        }
        for (auto& n : newcomers)
            EXPECT_EQ(n->socket.state(), QAbstractSocket::ConnectedState);
        for (size_t i = size_t(c.newcomers); i < crowd.size(); ++i)
            EXPECT_EQ(crowd[i]->socket.state(), QAbstractSocket::ConnectedState) << i;
        EXPECT_EQ(server.connectionCount(), kStrangerSlots);
        crowd.clear();
        newcomers.clear();
        ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 0; }));
    }
}

// The addresses that have logged on are listed, the least recent first, and a change of the list
// is told; addresses a host remembers from before (a restart) are known at once: with every slot
// open to strangers taken, one of them takes a kept slot and displaces nobody.
TEST_F(ZIRServerTest, KnownPeersAreListedAndCanBeRememberedFromBefore)
{
    int changes = 0;
    QObject::connect(&server, &ZIRServer::KnownPeersChanged, &server, [&] { ++changes; });
    server.rememberPeers({QStringLiteral("127.0.12.1"), QStringLiteral("not an address"), QStringLiteral("127.0.12.2")});
    EXPECT_EQ(server.knownPeers(), (QStringList{QStringLiteral("127.0.12.1"), QStringLiteral("127.0.12.2")}));
    EXPECT_EQ(changes, 0);
    for (const char* from : {"127.0.11.1", "127.0.12.1", "127.0.11.1"}) {
        platform::Clock::advance(10);
        Peer p;
        ASSERT_TRUE(p.connectTo(port(), QString::fromLatin1(from)));
        ASSERT_TRUE(logOn(p));
        p.send("CLOSE_DLS\r");
        ASSERT_TRUE(p.waitClosed());
    }
    EXPECT_EQ(server.knownPeers(), (QStringList{QStringLiteral("127.0.12.2"), QStringLiteral("127.0.12.1"), QStringLiteral("127.0.11.1")}));
    EXPECT_EQ(changes, 1);

    constexpr int kStrangerSlots = ZIRServer::kMaxClients - ZIRServer::kSlotsKeptForKnownPeers;
    std::vector<std::unique_ptr<Peer>> strangers;
    for (int i = 0; i < kStrangerSlots; ++i) {
        strangers.push_back(std::make_unique<Peer>());
        ASSERT_TRUE(strangers.back()->connectTo(port(), QStringLiteral("127.0.13.%1").arg(i + 1)));
    }
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == kStrangerSlots; }));
    Peer remembered;
    ASSERT_TRUE(remembered.connectTo(port(), QStringLiteral("127.0.12.2")));
    EXPECT_TRUE(logOn(remembered));
    EXPECT_EQ(server.droppedConnections(), 0);
    EXPECT_EQ(server.connectionCount(), kStrangerSlots + 1);
}

// A failed log-on whose answer waits for its turn is still told (for the access log) when its
// connection ends first, and keeps its turn: the next one waits for the turn after it, so guesses
// whose peers do not wait for their answers come no faster.
TEST_F(ZIRServerTest, AFailedLogOnThatEndsBeforeItsAnswerIsStillTold)
{
    std::vector<std::unique_ptr<Peer>> guessers;
    for (int i = 0; i < ZIRServer::kFailedLogOnBurst + 2; ++i) {
        guessers.push_back(std::make_unique<Peer>());
        ASSERT_TRUE(guessers.back()->connectTo(port(), QStringLiteral("127.0.14.%1").arg(i + 1)));
        guessers.back()->send("SERVICE svc\rPASSWORD guess\r");
        ASSERT_TRUE(waitFor([&] { return rec.events.size() + size_t(server.logOnsWaitingForTurn()) == size_t(i + 1); }));
    }
    ASSERT_EQ(server.logOnsWaitingForTurn(), 2);
    rec.events.clear();
    guessers[ZIRServer::kFailedLogOnBurst]->sock().abort();
    ASSERT_TRUE(waitFor([&] { return server.logOnsWaitingForTurn() == 1; }));
    EXPECT_EQ(rec.events, QStringList{QStringLiteral("ClientLogin(svc,0,127.0.14.%1)").arg(ZIRServer::kFailedLogOnBurst + 1)});
    Peer& last = *guessers.back();
    platform::Clock::advance(ZIRServer::kFailedLogOnIntervalMs);
    nettest::drain();
    EXPECT_TRUE(last.received.isEmpty());
    EXPECT_EQ(server.logOnsWaitingForTurn(), 1);
    platform::Clock::advance(ZIRServer::kFailedLogOnIntervalMs);
    EXPECT_TRUE(last.waitReceived("FAIL\r"));
    EXPECT_TRUE(last.waitClosed());
}

// Every slot open to strangers held by failed log-ons waiting for their answers (a crowd guessing
// passwords): a stranger from an address that holds one of them, or whose log-on failed lately,
// is turned away; a newcomer takes the slot of the longest waiting one at once and logs on. The one
// that goes is told at once without an answer to its peer, and keeps its turn: the next answer
// comes an interval later, as if it had stayed.
TEST_F(ZIRServerTest, ANewcomerTakesTheSlotOfAFailedLogOnWaitingForItsAnswer)
{
    QStringList failed;
    QObject::connect(&server, &ZIRServer::ClientLogin, &server,
                     [&](const QString&, bool ok, const QString& ip, QString&) { if (!ok) failed << ip; });
    std::vector<std::unique_ptr<Peer>> guessers;
    ASSERT_NO_FATAL_FAILURE(fillStrangerSlotsWithGuesses(guessers, 15));
    ASSERT_EQ(failed.size(), ZIRServer::kFailedLogOnBurst);

    const struct {
        const char* what;
        QString from;
    } turnedAway[] = {
        {"an address that holds a waiting one", QStringLiteral("127.0.15.%1").arg(ZIRServer::kFailedLogOnBurst + 1)},
        {"an address whose log-on failed lately", QStringLiteral("127.0.15.1")},
    };
    for (const auto& c : turnedAway) {
        SCOPED_TRACE(c.what);
        Peer p;
        ASSERT_TRUE(p.connectTo(port(), c.from));
        EXPECT_TRUE(p.waitClosed());
        EXPECT_EQ(server.logOnsWaitingForTurn(), kStrangerSlots);
        EXPECT_EQ(failed.size(), ZIRServer::kFailedLogOnBurst);
    }

    Peer newcomer;
    ASSERT_TRUE(newcomer.connectTo(port(), QStringLiteral("127.0.16.1")));
    newcomer.send("RS_DLS_CLIENT\r");
    EXPECT_TRUE(newcomer.waitReceived("RS_DLS_SERVER\r"));
    Peer& gone = *guessers[ZIRServer::kFailedLogOnBurst];
    EXPECT_TRUE(gone.waitClosed());
    EXPECT_TRUE(gone.received.isEmpty()) << gone.received.constData();
    EXPECT_EQ(failed.size(), ZIRServer::kFailedLogOnBurst + 1);
    EXPECT_EQ(failed.last(), QStringLiteral("127.0.15.%1").arg(ZIRServer::kFailedLogOnBurst + 1));
    EXPECT_EQ(server.logOnsWaitingForTurn(), kStrangerSlots - 1);
    newcomer.take();
    EXPECT_TRUE(logOn(newcomer));
    // Its place among the strangers' slots went with the slot: the newcomer no longer holds one
    // once logged on, so a stranger comes in again.
    Peer stranger;
    ASSERT_TRUE(stranger.connectTo(port(), QStringLiteral("127.0.15.1")));
    stranger.send("RS_DLS_CLIENT\r");
    EXPECT_TRUE(stranger.waitReceived("RS_DLS_SERVER\r"));

    // The turn of the one that went passes unanswered; the next is answered an interval later.
    Peer& next = *guessers[ZIRServer::kFailedLogOnBurst + 1];
    platform::Clock::advance(ZIRServer::kFailedLogOnIntervalMs);
    nettest::drain();
    EXPECT_TRUE(next.received.isEmpty());
    EXPECT_EQ(server.logOnsWaitingForTurn(), kStrangerSlots - 1);
    platform::Clock::advance(ZIRServer::kFailedLogOnIntervalMs);
    EXPECT_TRUE(next.waitReceived("FAIL\r"));
    EXPECT_EQ(server.logOnsWaitingForTurn(), kStrangerSlots - 2);
    EXPECT_EQ(failed.size(), ZIRServer::kFailedLogOnBurst + 2);
}

// A crowd's address that has failed already, holding no connection, takes no slot of a newcomer
// that has just come (it would be the only one left to take among guesses waiting for their
// answers): the newcomer has its time to log on first.
TEST_F(ZIRServerTest, ANewcomerHasItsTimeToLogOnBeforeAnAddressThatFailedLatelyTakesItsSlot)
{
    std::vector<std::unique_ptr<Peer>> guessers;
    ASSERT_NO_FATAL_FAILURE(fillStrangerSlotsWithGuesses(guessers, 19));
    Peer newcomer;
    ASSERT_TRUE(newcomer.connectTo(port(), QStringLiteral("127.0.20.1")));
    ASSERT_TRUE(waitFor([&] { return server.logOnsWaitingForTurn() == kStrangerSlots - 1; }));
    Peer early;
    ASSERT_TRUE(early.connectTo(port(), QStringLiteral("127.0.19.1")));
    EXPECT_TRUE(early.waitClosed());
    EXPECT_EQ(newcomer.socket.state(), QAbstractSocket::ConnectedState);
    platform::Clock::advance(ZIRServer::kLogOnGraceMs);
    Peer late;
    ASSERT_TRUE(late.connectTo(port(), QStringLiteral("127.0.19.2")));
    EXPECT_TRUE(newcomer.waitClosed());
    EXPECT_EQ(late.socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(server.logOnsWaitingForTurn(), kStrangerSlots - 1);
}

// An address takes a failed log-on's slot once: one that took it and went without a guess comes
// back as any stranger does, and is turned away while failed log-ons hold every slot; a newcomer
// from elsewhere still gets in.
TEST_F(ZIRServerTest, AnAddressTakesTheSlotOfAFailedLogOnOnce)
{
    std::vector<std::unique_ptr<Peer>> guessers;
    ASSERT_NO_FATAL_FAILURE(fillStrangerSlotsWithGuesses(guessers, 21));
    Peer silent;
    ASSERT_TRUE(silent.connectTo(port(), QStringLiteral("127.0.22.1")));
    ASSERT_TRUE(waitFor([&] { return server.logOnsWaitingForTurn() == kStrangerSlots - 1; }));
    silent.sock().abort();
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == kStrangerSlots - 1; }));
    Peer guesser;
    ASSERT_TRUE(guesser.connectTo(port(), QStringLiteral("127.0.21.60")));
    guesser.send("SERVICE svc\rPASSWORD guess\r");
    ASSERT_TRUE(waitFor([&] { return server.logOnsWaitingForTurn() == kStrangerSlots; }));

    Peer back;
    ASSERT_TRUE(back.connectTo(port(), QStringLiteral("127.0.22.1")));
    EXPECT_TRUE(back.waitClosed());
    EXPECT_EQ(server.logOnsWaitingForTurn(), kStrangerSlots);
    Peer newcomer;
    ASSERT_TRUE(newcomer.connectTo(port(), QStringLiteral("127.0.22.2")));
    newcomer.send("RS_DLS_CLIENT\r");
    EXPECT_TRUE(newcomer.waitReceived("RS_DLS_SERVER\r"));
}

// With every slot taken, by failed log-ons waiting for their answers and by peers that have logged
// on before, one more of those peers takes the slot of the longest waiting failed log-on.
TEST_F(ZIRServerTest, APeerThatHasLoggedOnBeforeTakesTheSlotOfAFailedLogOnWhenEveryOtherIsTaken)
{
    const QStringList known{QStringLiteral("127.0.17.1"), QStringLiteral("127.0.17.2")};
    for (const QString& from : known) {
        Peer p;
        ASSERT_TRUE(p.connectTo(port(), from));
        ASSERT_TRUE(logOn(p));
        p.send("CLOSE_DLS\r");
        ASSERT_TRUE(p.waitClosed());
    }
    int failures = 0;
    QObject::connect(&server, &ZIRServer::ClientLogin, &server, [&](const QString&, bool ok, const QString&, QString&) { failures += !ok; });
    std::vector<std::unique_ptr<Peer>> peers;
    ASSERT_NO_FATAL_FAILURE(fillStrangerSlotsWithGuesses(peers, 18));
    for (int i = 0; i < ZIRServer::kSlotsKeptForKnownPeers; ++i) {
        peers.push_back(std::make_unique<Peer>());
        ASSERT_TRUE(peers.back()->connectTo(port(), known[i % 2]));
    }
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == ZIRServer::kMaxClients; }));
    ASSERT_EQ(server.logOnsWaitingForTurn(), kStrangerSlots);

    Peer back;
    ASSERT_TRUE(back.connectTo(port(), known[0]));
    EXPECT_TRUE(logOn(back));
    EXPECT_TRUE(peers[ZIRServer::kFailedLogOnBurst]->waitClosed());
    EXPECT_EQ(server.logOnsWaitingForTurn(), kStrangerSlots - 1);
    EXPECT_EQ(failures, ZIRServer::kFailedLogOnBurst + 1);
    EXPECT_EQ(server.connectionCount(), ZIRServer::kMaxClients);
}

// Failed log-ons from one address make its next log-on wait, twice as long after each (on the
// clock), whichever connection it comes on, while other addresses log on at once; the lines after
// a waiting log-on are answered after it, in order, and its failures are forgotten in time.
TEST_F(ZIRServerTest, FailedLogOnsDelayTheNextFromTheirAddress)
{
    auto fail = [&](const QString& from) {
        Peer p;
        return p.connectTo(port(), from) && (p.send("SERVICE svc\rPASSWORD guess\r"), p.waitReceived("FAIL\r"));
    };
    ASSERT_TRUE(fail(QStringLiteral("127.0.0.10")));
    for (const qint64 delay : {1000, 2000, 4000}) {
        SCOPED_TRACE(delay);
        Peer p;
        ASSERT_TRUE(p.connectTo(port(), QStringLiteral("127.0.0.10")));
        p.send("SERVICE svc\rPASSWORD guess\rRS_DLS_CLIENT\r");
        ASSERT_TRUE(waitFor([&] { return server.delayedLogOns() == 1; }));
        // Elsewhere, no wait.
        Peer other;
        ASSERT_TRUE(other.connectTo(port(), QStringLiteral("127.0.0.11")));
        EXPECT_TRUE(logOn(other));
        platform::Clock::advance(delay - 1);
        nettest::drain();
        EXPECT_TRUE(p.received.isEmpty()) << p.received.constData();
        platform::Clock::advance(1);
        EXPECT_TRUE(p.waitReceived("FAIL\r"));   // and the greeting after it is never answered
        EXPECT_TRUE(p.waitClosed());
        other.send("CLOSE_DLS\r");
        EXPECT_TRUE(other.waitClosed());
    }
    // The right password waits too, then logs on, and the lines after it are answered in order.
    Peer right;
    ASSERT_TRUE(right.connectTo(port(), QStringLiteral("127.0.0.10")));
    right.send("SERVICE svc\rPASSWORD pw\rRS_DLS_CLIENT\rSET_DLS x\r");
    ASSERT_TRUE(waitFor([&] { return server.delayedLogOns() == 1; }));
    platform::Clock::advance(8000);
    EXPECT_TRUE(right.waitReceived("OK\rRS_DLS_SERVER\rOK\r")) << right.received.constData();
    EXPECT_EQ(server.currentText("svc"), "x");
    right.sock().abort();
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 0; }));
    // Quiet long enough, the address starts afresh.
    platform::Clock::advance(ZIRServer::kForgetFailuresMs);
    Peer later;
    ASSERT_TRUE(later.connectTo(port(), QStringLiteral("127.0.0.10")));
    ASSERT_TRUE(logOn(later));
}

// Failed log-ons over every address are answered at most a burst at once, then one per interval (on
// the clock): beyond that, the failed log-ons of addresses that have never logged on wait for their
// answer, the longest waiting first, whatever address each comes from. A right password is answered
// at once, whoever waits; a peer that has logged on before never waits for others' failures.
TEST_F(ZIRServerTest, FailedLogOnsOverEveryAddressComeAtTheirRate)
{
    Peer known;
    ASSERT_TRUE(known.connectTo(port(), QStringLiteral("127.0.0.20")));
    ASSERT_TRUE(logOn(known));
    known.send("CLOSE_DLS\r");
    ASSERT_TRUE(known.waitClosed());
    int failures = 0;
    QObject::connect(&server, &ZIRServer::ClientLogin, &server, [&](const QString&, bool ok, const QString&, QString&) { failures += !ok; });

    constexpr int kWaiting = 5;
    std::vector<std::unique_ptr<Peer>> guessers;
    auto guess = [&](const QString& from, const QByteArray& password) {
        guessers.push_back(std::make_unique<Peer>());
        Peer& p = *guessers.back();
        return p.connectTo(port(), from) && (p.send("SERVICE svc\rPASSWORD " + password + "\r"), true);
    };
    for (int i = 0; i < ZIRServer::kFailedLogOnBurst + kWaiting; ++i) {
        ASSERT_TRUE(guess(QStringLiteral("127.0.7.%1").arg(i + 1), "guess"));
        ASSERT_TRUE(waitFor([&] { return failures + server.logOnsWaitingForTurn() == i + 1; }));
    }
    EXPECT_EQ(failures, ZIRServer::kFailedLogOnBurst);
    EXPECT_EQ(server.logOnsWaitingForTurn(), kWaiting);
    // The right password from a new address logs on at once; a guess after it waits its turn.
    ASSERT_TRUE(guess(QStringLiteral("127.0.8.1"), "pw"));
    Peer& right = *guessers.back();
    EXPECT_TRUE(right.waitReceived("OK\r"));
    ASSERT_TRUE(guess(QStringLiteral("127.0.8.2"), "guess"));
    Peer& after = *guessers.back();
    ASSERT_TRUE(waitFor([&] { return server.logOnsWaitingForTurn() == kWaiting + 1; }));
    EXPECT_EQ(failures, ZIRServer::kFailedLogOnBurst);
    // A peer that has logged on before gets in at once.
    Peer again;
    ASSERT_TRUE(again.connectTo(port(), QStringLiteral("127.0.0.20")));
    ASSERT_TRUE(logOn(again, "SERVICE", "pw2"));

    for (int i = 0; i < kWaiting; ++i) {
        SCOPED_TRACE(i);
        Peer& next = *guessers[size_t(ZIRServer::kFailedLogOnBurst + i)];
        platform::Clock::advance(ZIRServer::kFailedLogOnIntervalMs - 1);
        nettest::drain();
        EXPECT_TRUE(next.received.isEmpty());
        platform::Clock::advance(1);
        EXPECT_TRUE(next.waitReceived("FAIL\r"));
        EXPECT_EQ(failures, ZIRServer::kFailedLogOnBurst + i + 1);
        EXPECT_EQ(server.logOnsWaitingForTurn(), kWaiting - i);
    }
    EXPECT_TRUE(after.received.isEmpty());
    platform::Clock::advance(ZIRServer::kFailedLogOnIntervalMs);
    EXPECT_TRUE(after.waitReceived("FAIL\r"));
    EXPECT_EQ(server.logOnsWaitingForTurn(), 0);
    // The log-on made its address known: it no longer waits for others' failures.
    right.send("CLOSE_DLS\r");
    ASSERT_TRUE(right.waitClosed());
    ASSERT_TRUE(guess(QStringLiteral("127.0.8.3"), "guess"));
    ASSERT_TRUE(waitFor([&] { return server.logOnsWaitingForTurn() == 1; }));
    Peer back;
    ASSERT_TRUE(back.connectTo(port(), QStringLiteral("127.0.8.1")));
    EXPECT_TRUE(logOn(back));
}

// A connection that is not logged on must complete a line at least every 30 s (on the clock) or
// it is dropped; a logged-on one may stay quiet, until it is logged off while still connected.
TEST_F(ZIRServerTest, ConnectionsThatDoNotLogOnAreDroppedAfterThirtySeconds)
{
    auto advance = [](qint64 ms) {
        platform::Clock::advance(ms);
        nettest::drain();
    };
    Peer silent, talker, partial, member;
    for (Peer* p : {&silent, &talker, &partial, &member})
        ASSERT_TRUE(p->connectTo(port()));
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 4; }));
    ASSERT_TRUE(logOn(member));
    partial.send("RS_DLS_CLI");   // never finished
    advance(20000);
    // Whole lines are answered but buy no time: only a log-on keeps the slot.
    talker.send("RS_DLS_CLIENT\r");
    ASSERT_TRUE(talker.waitReceived("RS_DLS_SERVER\r"));
    advance(9999);
    EXPECT_EQ(server.connectionCount(), 4);
    advance(1);
    EXPECT_TRUE(silent.waitClosed());
    EXPECT_TRUE(partial.waitClosed());
    EXPECT_TRUE(talker.waitClosed());
    EXPECT_EQ(server.droppedConnections(), 3);
    // Logged off by the removal of its service, the member has 30 s to log on again.
    advance(60000);
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_TRUE(server.RemoveService("svc"));
    advance(29900);
    EXPECT_EQ(server.connectionCount(), 1);
    advance(100);
    EXPECT_TRUE(member.waitClosed());
    EXPECT_EQ(server.droppedConnections(), 4);
}

TEST_F(ZIRServerTest, BadPeersGetClearOutcomes)
{
    {   // a megabyte without CR, then a line
        Peer p;
        ASSERT_TRUE(p.connectTo(port()));
        const QByteArray junk(1 << 20, 'z');
        p.send(junk);
        p.send("\rRS_DLS_CLIENT\r");
        EXPECT_TRUE(p.waitReceived("FAIL\rRS_DLS_SERVER\r", 10000)) << p.received.left(40).constData();
    }
    {   // closing in the middle of a line while logged on
        Peer p;
        ASSERT_TRUE(p.connectTo(port()));
        ASSERT_TRUE(logOn(p));
        p.send("SET_DLS x\rSET_DL");
        ASSERT_TRUE(p.waitReceived("OK\r"));
        rec.events.clear();
        p.sock().abort();
        ASSERT_TRUE(waitFor([&] { return rec.events.size() == 2; }));
        EXPECT_EQ(rec.events, (QStringList{"ClearDLS(svc,default)", "ClientTerminate(svc)"}));
    }
    {   // bytes above 0x7F and NUL travel as windows-1252 characters
        Peer p;
        ASSERT_TRUE(p.connectTo(port()));
        ASSERT_TRUE(logOn(p));
        rec.events.clear();
        p.send(QByteArray("SET_DLS caf\xE9 \x80\x00z\r", 17));
        ASSERT_TRUE(p.waitReceived("OK\r"));
        EXPECT_EQ(rec.events, QStringList{QStringLiteral("SetDLS(svc,caf\u00e9 \u20ac") + QChar(0) + "z)"});
    }
}

TEST_F(ZIRServerTest, ListenErrorsReachTheCallerAndTerminateLogsEveryoneOff)
{
    EXPECT_THROW(server.Listen(), RaisedError);   // already listening
    ZIRServer other;
    other.setListenPort(port());
    EXPECT_THROW(other.Listen(), RaisedError);   // port taken
    Peer a;
    ASSERT_TRUE(a.connectTo(port()));
    ASSERT_TRUE(logOn(a));
    rec.events.clear();
    server.TerminateConnections();
    EXPECT_TRUE(a.waitClosed());
    nettest::drain();
    EXPECT_TRUE(rec.events.isEmpty());
    server.EndListen();
    EXPECT_FALSE(server.isListening());
    Peer b;
    b.socket.connectToHost(QStringLiteral("127.0.0.1"), port());
    EXPECT_TRUE(waitFor([&] { return b.socket.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(ZIRServerTest, PropertiesKeepPortsWhole)
{
    ZIRServer s;
    s.InitProperties();
    EXPECT_TRUE(s.WriteProperties().isEmpty());
    s.setListenPort(50000);
    EXPECT_EQ(s.ListenPort(), 50000);
    s.setListenPort(0);
    s.setListenPort(70000);
    EXPECT_EQ(s.ListenPort(), 50000);
    s.setMsgTimeOut(30);
    const QVariantMap bag = s.WriteProperties();
    EXPECT_EQ(bag.value("ListenPort").toInt(), 50000);
    EXPECT_EQ(bag.value("MsgTimeOut").toInt(), 30);
    ZIRServer t;
    t.ReadProperties({{"ListenPort", -15536}, {"MsgTimeOut", -4}});   // a port saved as signed 16-bit
    EXPECT_EQ(t.ListenPort(), 50000);
    EXPECT_EQ(t.MsgTimeOut(), -4);
}
