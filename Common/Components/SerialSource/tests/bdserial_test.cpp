// The serial source control with a test decoder, a pseudo-terminal as its serial port and TCP clients.
#include "Common/Components/DlsLink/tests/nettestutil.h"
#include "Common/Components/SerialSource/bdserial.h"
#include "Common/Components/SerialTcp/tests/ptypair.h"
#include "platform/errors/raisederror.h"
#include "testsupport/reservedport.h"

#include <QSet>
#include <gtest/gtest.h>

using nettest::waitFor;

namespace {

// Runs a bdSerial control end to end: bytes written to a pseudo-terminal or a TCP client reach the
// chosen test decoder, and its answers come back through the NewMessage signal. The fixture
// collects messages and errors in lists, and the tests wait on those lists or on the held text
// because arrivals are asynchronous. The last two tests need no port and use a control over an
// empty plug-in folder.
QString caseDir(const char* name) { return QStringLiteral(ARVO_PLUGIN_CASES "/") + QLatin1String(name); }

struct Message {
    QDateTime time;
    QString service;
    qint32 level;
    MessageGuid id;
    QString text;
};

class BdSerialTest : public ::testing::Test {
protected:
    // The signals are connected before ReadProperties, which scans the plug-ins, so an error
    // raised by the scan is collected too. The port is opened last, once the pseudo-terminal's
    // address is in the settings.
    void SetUp() override
    {
        QObject::connect(&control, &bdSerial::NewMessage,
                         [this](const QDateTime& t, const QString& s, qint32 l, MessageGuid& g, const QString& m) {
                             messages.push_back({t, s, l, g, m});
                         });
        QObject::connect(&control, &bdSerial::Error, [this](const QString& e) { errors << e; });
        control.ReadProperties({});
        ASSERT_EQ(control.DecoderCount(), 2);
        ASSERT_TRUE(pty.valid());
        control.CommSettings()->setCommPortAddress(pty.slavePath());
        control.OpenCommPort();
        ASSERT_TRUE(control.routingControl()->serialIsOpen());
    }
    QStringList texts() const
    {
        QStringList r;
        for (const Message& m : messages)
            r << m.text;
        return r;
    }
    // Waits for at least n messages in total since the test began, not n more. Callers compare the
    // list afterwards to rule out wrong ones.
    bool waitMessages(int n) { return waitFor([&] { return int(messages.size()) >= n; }); }

    bdSerial control{nullptr, caseDir("good")};
    PtyPair pty;
    std::vector<Message> messages;
    QStringList errors;
};

}  // namespace

TEST_F(BdSerialTest, SplitsArrivalsIntoMessages)
{
    // The identifier is matched without regard to case: "TEST.cr" finds Test.CR, the first row.
    control.setCurrentDecoder(control.GetDecoderIndexFromID("TEST.cr"));
    ASSERT_EQ(control.CurrentDecoder(), 1);
    pty.write("AB");
    // Waiting until "AB" is held makes the next write a separate arrival. Without it both writes
    // could be read as one and the joining would go untested.
    ASSERT_TRUE(waitFor([&] { return control.pendingText() == "AB"; }));
    pty.write("C\rDE");
    ASSERT_TRUE(waitMessages(1));
    ASSERT_TRUE(waitFor([&] { return control.pendingText() == "DE"; }));
    pty.write("\r");
    ASSERT_TRUE(waitMessages(2));
    // Two delimiters in a row give "X" and an empty message, which takes the count from 2 to 4.
    pty.write("X\r\r");
    ASSERT_TRUE(waitMessages(4));
    EXPECT_EQ(texts(), (QStringList{"ABC", "DE", "X", ""}));
    // The set keeps distinct identifiers only, so a size of 4 after four messages proves that none
    // was repeated.
    QSet<QByteArray> ids;
    for (const Message& m : messages) {
        EXPECT_FALSE(m.id.isNull());
        ids.insert(QByteArray(reinterpret_cast<const char*>(m.id.bytes.data()), 16));
        EXPECT_TRUE(m.time.isValid());
        EXPECT_EQ(m.level, qint32(Basic));
    }
    EXPECT_EQ(ids.size(), 4);
    // Bytes above 0x7F and NUL travel as characters of the code page.
    pty.write(QByteArray("caf\xE9\0!\r", 7));
    ASSERT_TRUE(waitMessages(5));
    // The write passes its length, 7, because a plain C string would end at the NUL. The expected
    // text is joined from parts for the same reason.
    EXPECT_EQ(messages.back().text, QStringLiteral("caf\u00e9") + QChar(0) + "!");
}

TEST_F(BdSerialTest, DelimiterSplitOverArrivalsAndServiceIds)
{
    control.setCurrentDecoder(2);   // "<>"
    // Half a delimiter is held as ordinary text. The ">" of the next write completes it, giving
    // "one" and then "two".
    pty.write("one<");
    ASSERT_TRUE(waitFor([&] { return control.pendingText() == "one<"; }));
    pty.write(">two<>");
    ASSERT_TRUE(waitMessages(2));
    EXPECT_EQ(texts(), (QStringList{"one", "two"}));
    EXPECT_EQ(messages[0].service, "");
    control.setDefaultServiceID("SER1");
    // "three" names no service and takes the default SER1. "@XYZ four" carries its own, which
    // overrides the default and is cut from the text.
    pty.write("three<>@XYZ four<>");
    ASSERT_TRUE(waitMessages(4));
    EXPECT_EQ(messages[2].service, "SER1");
    EXPECT_EQ(messages[3].service, "XYZ");
    EXPECT_EQ(messages[3].text, "four");
}

TEST_F(BdSerialTest, ChoosingDecoders)
{
    // Decoder indexes start at 1, so with two decoders both 0 and 3 are out of range. The name
    // lookup gives 0 for not found.
    EXPECT_EQ(control.Decoders(0), "INDEX OUT OF BOUNDS!");
    EXPECT_EQ(control.Decoders(3), "INDEX OUT OF BOUNDS!");
    EXPECT_EQ(control.Decoders(1), "CR decoder");
    EXPECT_EQ(control.Decoders(2), "Pair decoder");
    EXPECT_EQ(control.GetDecoderIDFromIndex(2), "Test.Pair");
    EXPECT_EQ(control.GetDecoderIDFromIndex(3), "");
    EXPECT_EQ(control.GetDecoderIndexFromID("test.PAIR"), 2);
    EXPECT_EQ(control.GetDecoderIndexFromID("nope"), 0);
    // No decoder yet: text is dropped, nothing is held.
    pty.write("lost\r");
    nettest::drain(50);
    // The condition never holds, so this only lets time pass for the text to arrive. An immediate
    // check would pass even if the text were held a moment later.
    waitFor([&] { return false; }, 100);
    EXPECT_TRUE(control.pendingText().isEmpty());
    control.setCurrentDecoder(1);
    // Indexes out of range are ignored, so decoder 1 stays chosen after both calls.
    control.setCurrentDecoder(0);
    control.setCurrentDecoder(3);
    EXPECT_EQ(control.CurrentDecoder(), 1);
    pty.write("WHO\r");
    ASSERT_TRUE(waitMessages(1));
    control.setCurrentDecoder(1);   // the same index: a fresh object
    pty.write("WHO\r");
    ASSERT_TRUE(waitMessages(2));
    // The answer to WHO differs between decoder objects. Equal texts would mean that choosing the
    // same index again had kept the old object.
    EXPECT_NE(messages[0].text, messages[1].text);
    EXPECT_TRUE(messages[1].text.startsWith("instance "));
}

TEST_F(BdSerialTest, RepliesAndTcpClients)
{
    control.setCurrentDecoder(1);
    const testsupport::ReservedPort port;
    control.CommSettings()->setTCPPort(port.number());
    control.Listen();
    nettest::Peer client;
    ASSERT_TRUE(client.connectTo(control.routingControl()->listeningPort()));
    ASSERT_TRUE(waitFor([&] { return control.NumberTCPConnections() == 1; }));
    client.send("from tcp\r");
    ASSERT_TRUE(waitMessages(1));
    EXPECT_EQ(messages[0].text, "from tcp");
    // Waiting here also makes sure that the forwarded text is in before it is taken, so it cannot
    // mix with the reply checked next.
    EXPECT_TRUE(pty.waitReceived("from tcp\r"));   // TCP text also goes on to the serial port
    pty.take();
    pty.write("PING\r");
    EXPECT_TRUE(pty.waitReceived("PONG"));
    nettest::drain(20);
    // The client gets the serial text but not the decoder's reply: had PONG been sent on as well,
    // the received bytes would no longer end with PING.
    EXPECT_TRUE(client.received.endsWith("PING\r") || client.received == "PING\r");
    client.take();
    // With SendAppToTCP set through the settings object, replies reach the TCP clients too.
    control.CommSettings()->setSendAppToTCP(true);
    pty.write("PING\r");
    EXPECT_TRUE(waitFor([&] { return client.received.contains("PONG"); }));
}

TEST_F(BdSerialTest, UnendingTextIsCappedWithOneError)
{
    control.setCurrentDecoder(1);
    const QByteArray chunk(64 * 1024, 'q');
    // 20 pieces of 64 KiB make 1280 KiB without a delimiter, 256 KiB more than the splitter holds.
    for (int i = 0; i < 20; ++i)
        pty.write(chunk);
    ASSERT_TRUE(waitFor([&] { return !errors.isEmpty(); }, 10000));
    nettest::drain(50);
    // Several arrivals go over the cap, but the splitter reports only the first until a delimiter
    // is found.
    EXPECT_EQ(errors.size(), 1);
    EXPECT_LE(control.pendingText().size(), MessageSplitter::kMaxPending);
}

TEST(BdSerial, EmptyPluginFolderRaisesError)
{
    bdSerial control(nullptr, caseDir("empty"));
    QStringList errors;
    QObject::connect(&control, &bdSerial::Error, [&](const QString& e) { errors << e; });
    control.InitProperties();   // a new control scans nothing
    EXPECT_TRUE(errors.isEmpty());
    // The scan happens here, after the handler is connected, so its error is seen.
    control.ReadProperties({});
    EXPECT_EQ(errors, QStringList{"There are no compatible plugins installed on this system!"});
    EXPECT_EQ(control.DecoderCount(), 0);
}

TEST(BdSerial, SettingsObjectForwardsAndStaysBound)
{
    bdSerial control(nullptr, caseDir("empty"));
    CCommSettings* s = control.CommSettings();
    s->setRThreshold(12);
    try {
        // The value is refused with error 6, "Overflow", and the earlier 12 must survive in both
        // the settings object and the routing control. ADD_FAILURE is reached only if nothing was
        // thrown.
        s->setRThreshold(40000);
        ADD_FAILURE();
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number, 6);
    }
    EXPECT_EQ(s->RThreshold(), 12);
    EXPECT_EQ(control.routingControl()->RThreshold(), 12);
    s->setHandShaking(2);
    EXPECT_EQ(control.routingControl()->Handshaking(), 2);
    EXPECT_TRUE(control.WriteProperties().isEmpty());
    EXPECT_EQ(s->TCPPort(), control.routingControl()->TCPPort());   // still bound after a save
    // The embedded control keeps its own boxes quiet and passes serial and TCP text to the control.
    EXPECT_TRUE(control.routingControl()->SilentMode());
    EXPECT_TRUE(s->SendTCPToApp());
    EXPECT_TRUE(s->SendCommToApp());
    EXPECT_FALSE(s->SendAppToTCP());
    // A settings object with no control behind it has nothing to read from, so the getter raises
    // error 91 instead of returning a default.
    CCommSettings unbound;
    try {
        unbound.TCPPort();
        ADD_FAILURE();
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number, 91);
    }
}
