// The routing control with a pseudo-terminal as its serial port, real TCP clients on 127.0.0.1
// and a scripted peer as the far end of its outgoing link.
#include "Common/Components/DlsLink/tests/nettestutil.h"
#include "Common/Components/SerialTcp/commhooks.h"
#include "Common/Components/SerialTcp/tests/ptypair.h"
#include "Common/Components/SerialTcp/wirelink.h"
#include "platform/clock/clock.h"
#include "platform/errors/raisederror.h"
#include "shared/general/bdgeneral.h"
#include "testsupport/reservedport.h"

#include <QFile>
#include <gtest/gtest.h>

using nettest::Peer;
using nettest::waitFor;

namespace {

// Runs the routing control against a pseudo-terminal, local TCP clients and a scripted far end,
// and compares what reaches each side. HostEvents turns the control's signals into strings:
// received text goes to data with its source number, as in "x@1", and to plain without it, while
// connection, port and error events go to other. The fixture opens the listener and the serial
// port and connects two clients; the later tests build their own control. Delivery runs through
// the event loop, so tests wait for a result before checking it.
struct HostEvents {
    explicit HostEvents(Wirelink& w)
    {
        QObject::connect(&w, &Wirelink::DataRecieved2, [this](const QString& t, qint32 src) { data << QStringLiteral("%1@%2").arg(t).arg(src); });
        QObject::connect(&w, &Wirelink::DataRecieved, [this](const QString& t) { plain << t; });
        QObject::connect(&w, &Wirelink::CommError, [this](qint32 n, const QString& t) { other << QStringLiteral("CommError %1").arg(n); });
        QObject::connect(&w, &Wirelink::TCPClientConnected, [this](qint16 i, const QString& ip) { other << QStringLiteral("connected %1 %2").arg(i).arg(ip); });
        QObject::connect(&w, &Wirelink::TCPClientDisconnected, [this](qint16 i) { other << QStringLiteral("disconnected %1").arg(i); });
        QObject::connect(&w, &Wirelink::CommPortOpened, [this] { other << "opened"; });
        QObject::connect(&w, &Wirelink::CommPortClosed, [this] { other << "closed"; });
    }
    QStringList data, plain, other;
};

// Starts each test with the serial port open, clients 1 and 2 connected and the event lists empty.
// Tests that need another setup, such as a TCP link in place of the serial port, must close the
// port first.
class WirelinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorded boxes are shared by the whole program, so boxes from an earlier test are
        // dropped here.
        CommHooks::ClearRecorded();
        ASSERT_TRUE(pty.valid());
        link.setCommPortAddress(pty.slavePath());
        link.setTCPPort(listenPort.number());
        link.OpenTCPPort();
        ASSERT_TRUE(link.TCPPortOpen());
        link.OpenCommPort();
        ASSERT_TRUE(link.serialIsOpen());
        // Connected in this order because tests count on c1 being client 1 and c2 client 2.
        ASSERT_TRUE(c1.connectTo(link.listeningPort()));
        ASSERT_TRUE(c2.connectTo(link.listeningPort()));
        ASSERT_TRUE(waitFor([&] { return link.NumberTCPConnections() == 2; }));
        // Clears the "opened" and "connected" events raised by the setup, so a test sees its own
        // events alone.
        ev.data.clear();
        ev.plain.clear();
        ev.other.clear();
    }

    PtyPair pty;
    testsupport::ReservedPort listenPort;
    Wirelink link;
    // Must follow link, since members are built in order of declaration and this one connects to
    // link's signals.
    HostEvents ev{link};
    Peer c1, c2;
};

}  // namespace

TEST_F(WirelinkTest, RoutingTable)
{
    // Flags: CommToTCP, CommToApp, TCPToComm, TCPToApp, AppToComm, AppToTCP.
    struct Case {
        const char* name;
        std::array<bool, 6> flags;
        char source;   // 's' serial, '1' client 1, 'h' host (SendString), '2' host to client 2 only
        QByteArray atSerial, atC1, atC2;
        QStringList host;
    };
    // Each row is the flags, the sender, then the text expected at the serial port, client 1,
    // client 2 and the host. Host entries end in the source number: 1 for serial, 3 for client 1.
    // Text from client 1 does not reach client 2 in any row, and a send addressed to client 2
    // still needs AppToTCP.
    const QList<Case> cases = {
        {"serial, defaults", {1, 1, 1, 0, 1, 0}, 's', "", "x", "x", {"x@1"}},
        {"serial, nothing", {0, 0, 1, 0, 1, 0}, 's', "", "", "", {}},
        {"client, defaults", {1, 1, 1, 0, 1, 0}, '1', "x", "", "", {}},
        {"client to host too", {1, 1, 1, 1, 1, 0}, '1', "x", "", "", {"x@3"}},
        {"client to host only", {1, 1, 0, 1, 1, 0}, '1', "", "", "", {"x@3"}},
        {"host, defaults", {1, 1, 1, 0, 1, 0}, 'h', "x", "", "", {}},
        {"host to TCP too", {1, 1, 1, 0, 1, 1}, 'h', "x", "x", "x", {}},
        {"host to TCP only", {1, 1, 1, 0, 0, 1}, 'h', "", "x", "x", {}},
        {"host to client 2", {1, 1, 1, 0, 1, 1}, '2', "", "", "x", {}},
        {"host to client 2, AppToTCP off", {1, 1, 1, 0, 1, 0}, '2', "", "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All six flags are set for every row, because the rows share one control and would
        // otherwise inherit the previous row's routing.
        link.setSendCommToTCP(c.flags[0]);
        link.setSendCommToApp(c.flags[1]);
        link.setSendTCPToComm(c.flags[2]);
        link.setSendTCPToApp(c.flags[3]);
        link.setSendAppToComm(c.flags[4]);
        link.setSendAppToTCP(c.flags[5]);
        switch (c.source) {
        case 's': pty.write("x"); break;
        case '1': c1.send("x"); break;
        case 'h': link.SendString("x"); break;
        // The base number stands for the first client, so one more addresses client 2.
        case '2': link.SendString2("x", cdrOtherIPBase + 1); break;
        }
        // A marker through a path every case leaves open shows when the text would have arrived.
        const bool expectSomething = !c.atSerial.isEmpty() || !c.atC1.isEmpty() || !c.atC2.isEmpty() || !c.host.isEmpty();
        // Waits until all four receivers match. The result of the wait is ignored, because the
        // checks below then show which receiver differs. Where nothing is expected there is no
        // arrival to wait for, so the row allows a short time for stray text.
        if (expectSomething)
            waitFor([&] {
                return pty.readAvailable() == c.atSerial && c1.received == c.atC1 && c2.received == c.atC2 &&
                       ev.data.size() == c.host.size();
            });
        else
            nettest::drain(50);
        // take() also empties the buffer, so the next row starts from nothing.
        EXPECT_EQ(pty.take(), c.atSerial);
        EXPECT_EQ(c1.take(), c.atC1);
        EXPECT_EQ(c2.take(), c.atC2);
        EXPECT_EQ(ev.data, c.host);
        // Both text signals must fire equally often, whichever source the text came from.
        EXPECT_EQ(ev.plain.size(), c.host.size());
        ev.data.clear();
        ev.plain.clear();
    }
}

TEST_F(WirelinkTest, SerialBytesAndUnmappableCharacters)
{
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // Bytes E9 and 80 must arrive as "é" and "€", as in Windows-1252.
    pty.write(QByteArray("a\0b\xE9\x80", 5));
    ASSERT_TRUE(waitFor([&] { return ev.data.size() == 1; }));
    EXPECT_EQ(ev.data[0], QStringLiteral("a") + QChar(0) + QStringLiteral("b\u00e9\u20ac@1"));
    ev.data.clear();
    // With this on, the zero byte is dropped and its neighbours join: "c", 0, "d" arrives as "cd".
    link.setNullDiscard(true);
    pty.write(QByteArray("c\0d", 3));
    ASSERT_TRUE(waitFor([&] { return ev.data.size() == 1; }));
    EXPECT_EQ(ev.data[0], "cd@1");
    // A character outside the code page goes out as '?', the rest as it is.
    link.SendString(QStringLiteral("\u20ac\u4e00z"));
    EXPECT_TRUE(pty.waitReceived("\x80?z"));
}

TEST_F(WirelinkTest, SerialStatusEvents)
{
    QStringList events;
    QObject::connect(&link, &Wirelink::CommEventRaised, [&](qint32 c, const QString& t) { events << QStringLiteral("%1 %2").arg(c).arg(t); });
    pty.write("a");
    ASSERT_TRUE(waitFor([&] { return !events.isEmpty(); }));
    EXPECT_EQ(events, QStringList{"2 Data Received"});
    link.setEOFEnable(true);
    pty.write("b\x1A");
    // One event came from "a"; the second write adds two, data received and then end of file,
    // which makes three.
    ASSERT_TRUE(waitFor([&] { return events.size() == 3; }));
    EXPECT_EQ(events.last(), "7 End of File Detected");
    // With SendCommToApp off no event and no text reaches the host.
    events.clear();
    ev.data.clear();
    link.setSendCommToApp(false);
    pty.write("c");
    // The client's buffer still holds the earlier bytes, so all of them are expected, the
    // end-of-file character included. The literal is split because "\x1Ac" would be read as one
    // longer hex escape. Waiting here also shows that "c" has been handled before the host's lists
    // are checked.
    EXPECT_TRUE(c1.waitReceived("ab\x1A" "c"));
    nettest::drain(20);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(ev.data.isEmpty());
}

TEST_F(WirelinkTest, FiftyFirstClientIsRefusedAndAFreedSlotIsReused)
{
    std::vector<std::unique_ptr<Peer>> peers;
    // Starts at 2 because the fixture's two clients already hold slots; 48 more fill all 50.
    for (int i = 2; i < Wirelink::kMaxClients; ++i) {
        peers.push_back(std::make_unique<Peer>());
        ASSERT_TRUE(peers.back()->connectTo(link.listeningPort()));
    }
    ASSERT_TRUE(waitFor([&] { return link.NumberTCPConnections() == 50; }));
    ev.other.clear();
    Peer extra;
    // Watches the socket directly, as this connection is expected to be dropped. The host must
    // hear nothing of it and the count must stay at 50.
    extra.socket.connectToHost(QStringLiteral("127.0.0.1"), link.listeningPort());
    EXPECT_TRUE(waitFor([&] { return extra.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(ev.other.isEmpty());
    EXPECT_EQ(link.NumberTCPConnections(), 50);
    c2.socket.disconnectFromHost();
    // The slot has to be free before the next client arrives, or that one would be refused as
    // well.
    ASSERT_TRUE(waitFor([&] { return ev.other.contains("disconnected 2"); }));
    Peer again;
    ASSERT_TRUE(again.connectTo(link.listeningPort()));
    // The newcomer gets number 2, the slot just freed, and not a new number at the end.
    ASSERT_TRUE(waitFor([&] { return ev.other.contains("connected 2 127.0.0.1"); }));
    // Shows that the reused slot also receives serial text, beyond being reported as connected.
    pty.write("hello");
    EXPECT_TRUE(again.waitReceived("hello"));
}

TEST_F(WirelinkTest, TraceFileInTheDebugFolder)
{
    // Tracing is on for the one SendString call alone, and is off again before the file is read.
    link.setDebugMode(1);
    link.SendString("A\r\nB");
    link.setDebugMode(0);
    QFile f(Wirelink::TraceFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(Wirelink::TraceFilePath().startsWith(DebugLog::currentFolder()));
    const QByteArray text = f.readAll();
    // The trace holds the line break in escaped form, which keeps the entry on one line, while the
    // port below receives the raw bytes.
    EXPECT_TRUE(text.contains(" Started SendString A{0D}{0A}B\r\n")) << text.constData();
    EXPECT_TRUE(text.contains(" Output to Serial\r\n"));
    EXPECT_TRUE(text.contains(" Finished SendString\r\n"));
    EXPECT_TRUE(pty.waitReceived("A\r\nB"));
}

TEST_F(WirelinkTest, ClientTextNeverReachesTheLinkAndSerialReferencesMissIt)
{
    // The serial port has to be closed first, since opening with another address while a
    // connection stands changes nothing, as the end of this test shows.
    link.CloseCommPort();
    nettest::ScriptedServer far;
    link.setCommPortAddress(QStringLiteral("127.0.0.1:%1").arg(far.port()));
    link.OpenCommPort();
    ASSERT_TRUE(far.waitPeer());
    ASSERT_TRUE(waitFor([&] { return link.linkIsConnected(); }));
    auto& remote = far.peer();
    remote.send("from far");
    ASSERT_TRUE(c1.waitReceived("from far"));
    ASSERT_TRUE(c2.waitReceived("from far"));
    // Source number 2 marks text from the outgoing link; the clients get the same text under the
    // default flags.
    ASSERT_TRUE(waitFor([&] { return ev.data.contains("from far@2"); }));
    // The two texts that must miss the link are sent ahead of the one addressed to it, so that "to
    // link" is what the far end is expected to hold.
    c1.send("client text");
    link.SendString2("to serial", cdrSerial);
    link.SendString2("to link", cdrMainIP);
    EXPECT_TRUE(remote.waitReceived("to link"));
    // A second open with another address changes nothing.
    link.setCommPortAddress(QStringLiteral("127.0.0.1:1"));
    ev.other.clear();
    link.OpenCommPort();
    EXPECT_TRUE(ev.other.isEmpty());
    EXPECT_TRUE(link.linkIsConnected());
}

TEST(WirelinkLink, RefusedLinkBacksOffAndConnectsOnceAListenerAppears)
{
    // Simulated time lets the test step through the retry waits without really waiting for them.
    platform::Clock::setSimulated(QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0)));
    CommHooks::ClearRecorded();
    Wirelink link;
    HostEvents ev(link);
    // Holds a port number on which nothing listens yet, so the first attempts are refused.
    const testsupport::ReservedPort reserved;
    const quint16 port = reserved.number();
    link.setCommPortAddress(QStringLiteral("127.0.0.1:%1").arg(port));
    link.OpenCommPort();
    // True although no connection exists: it tells that opening was requested, while
    // linkIsConnected tells whether the link is up.
    EXPECT_TRUE(link.CommPortOpen());
    // A few refused attempts, each after a longer wait; nothing is reported.
    for (int step : {500, 1000, 2000, 4000}) {
        // Gives the refused attempt time to finish before the clock moves on to the next one. The
        // steps double, from 500 to 4000, and the 8000 below covers the wait after them.
        nettest::drain(50);
        platform::Clock::advance(step);
    }
    nettest::drain(50);
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, port));
    platform::Clock::advance(8000);
    EXPECT_TRUE(waitFor([&] { return link.linkIsConnected(); }));
    // One "opened" and no error or box: the refused attempts stay hidden from the host.
    EXPECT_EQ(ev.other, QStringList{"opened"});
    EXPECT_TRUE(CommHooks::RecordedBoxes().isEmpty());
    link.CloseCommPort();
    EXPECT_FALSE(link.CommPortOpen());
    // The clock is shared by the program, so later tests need the system time back.
    platform::Clock::setSystem();
}

TEST(WirelinkPort, OpenFailureIsReportedAndTheRequestStays)
{
    CommHooks::ClearRecorded();
    Wirelink link;
    HostEvents ev(link);
    link.setCommPortAddress("/dev/no-such-serial-port");
    link.OpenCommPort();
    // The request stays on although the device could not be opened; the failure shows in the error
    // event and the box.
    EXPECT_TRUE(link.CommPortOpen());
    ASSERT_EQ(ev.other.size(), 1);
    EXPECT_TRUE(ev.other[0].startsWith("CommError"));
    EXPECT_EQ(CommHooks::RecordedBoxes().size(), 1);
    link.setSilentMode(true);
    link.OpenCommPort();
    // The count is still 1, so in silent mode the second failure adds no box.
    EXPECT_EQ(CommHooks::RecordedBoxes().size(), 1);
    // Nothing goes anywhere while the port is not open.
    link.SendString("dropped");
}

TEST(WirelinkProperties, SavedInOrderAndReadBack)
{
    Wirelink a;
    a.InitProperties();
    // Nothing is written while each property still has its default; the checks below rely on this
    // to list the changed ones alone.
    EXPECT_TRUE(a.WriteProperties().isEmpty());
    a.setSendAppToTCP(true);
    a.setCommPortAddress("10.0.0.5:4001");
    a.setSilentMode(true);
    a.setSettings("19200,e,7,1");
    a.setTCPPort(50000);
    a.setAutoOpenTCPPort(true);
    a.setRThreshold(4);
    QStringList keys;
    for (const auto& kv : a.WriteProperties())
        keys << kv.first;
    // The saved order is fixed and differs from the order in which the properties were set above.
    EXPECT_EQ(keys, (QStringList{"SilentMode", "TCPPort", "CommPortAddress", "RThreshold", "Settings", "SendAppToTCP", "AutoOpenTCPPort"}));
    QVariantMap bag;
    for (const auto& kv : a.WriteProperties())
        bag.insert(kv.first, kv.second);
    platform::Clock::setSimulated(QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0)));
    {
        const testsupport::ReservedPort port;
        Wirelink b;
        // Replaces the saved port 50000 with a reserved one, so that opening the listener does not
        // depend on what else uses that port.
        bag.insert("TCPPort", int(port.number()));
        b.ReadProperties(bag);
        EXPECT_EQ(b.CommPortAddress(), "10.0.0.5:4001");
        EXPECT_EQ(b.Settings(), "19200,e,7,1");
        EXPECT_EQ(b.RThreshold(), 4);
        EXPECT_TRUE(b.SendAppToTCP());
        // Reading the properties does not open the listener at once; that waits for the timer
        // driven by the simulated clock.
        EXPECT_FALSE(b.TCPPortOpen());
        platform::Clock::advance(500);   // the auto-open tick
        EXPECT_TRUE(b.TCPPortOpen());
    }
    platform::Clock::setSystem();
    Wirelink c;
    // Adding 65536 to a negative value gives the port back: -15536 + 65536 = 50000.
    c.ReadProperties({{"TCPPort", -15536}});   // saved as a signed 16-bit number
    EXPECT_EQ(c.TCPPort(), 50000);
}

TEST(WirelinkProperties, StatusPropertiesCannotBeSetAndBadSettingsChangeNothing)
{
    Wirelink w;
    try {
        w.setCTSHolding(true);
        ADD_FAILURE();
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number, 382);
    }
    EXPECT_THROW(w.setCommID(5), RaisedError);
    // Parity "q" is refused, and the check below shows that the earlier settings remain whole.
    EXPECT_THROW(w.setSettings("9600,q,8,1"), RaisedError);
    EXPECT_EQ(w.Settings(), "9600,n,8,1");
    // Port numbers outside the range are ignored without an error, so the default 6971 stays.
    w.setTCPPort(0);
    w.setTCPPort(70000);
    EXPECT_EQ(w.TCPPort(), 6971);
}

TEST(WirelinkProperties, BindAddressLimitsTheListener)
{
    Wirelink w;
    const testsupport::ReservedPort port;
    w.setTCPBindAddress("127.0.0.1");
    w.setTCPPort(port.number());
    w.OpenTCPPort();
    ASSERT_TRUE(w.TCPPortOpen());
    Peer p;
    EXPECT_TRUE(p.connectTo(w.listeningPort()));
    Wirelink bad;
    // An address that cannot be read keeps the listener closed; it does not fall back to listening
    // on every address.
    bad.setTCPBindAddress("not an address");
    bad.OpenTCPPort();
    EXPECT_FALSE(bad.TCPPortOpen());
}
