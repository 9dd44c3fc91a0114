// Serial text sources bound to a real serial source control on 127.0.0.1.
#include "capture/options/core/cserialsource.h"

#include "Common/Components/DlsLink/tests/nettestutil.h"
#include "Common/Components/SerialSource/bdserial.h"
#include "platform/registry/registrystore.h"
#include "shared/general/settingskeys.h"
#include "testsupport/reservedport.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// Binds CSerialSource objects to real bdSerial controls and checks what reaches the control and
// the settings store. Load reads a source from its numbered key and, when given a control, applies
// the values to it, while setSerialControl applies fields set by hand. The fixture clears the
// serial key and starts each test with a control that has found two decoders in the test plug-in
// folder. The connection tests run over loopback and wait for the result, since a connection
// completes some time after it is asked for.
QString pluginCases() { return QStringLiteral(ARVO_PLUGIN_CASES "/good"); }

class SerialSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::RegistryStore::instance().deleteKey(SettingsKeys::kSerialKey);
        control.ReadProperties({});
        // A missing plug-in is caught here and not as a puzzling decoder mismatch later; a fatal
        // failure in SetUp also keeps the test body from running.
        ASSERT_EQ(control.DecoderCount(), 2);
    }
    void store(int n, const QList<QPair<QString, QVariant>>& values)
    {
        for (const auto& [name, v] : values)
            platform::RegistryStore::instance().setValue(CSerialSource::KeyFor(n), name, v);
    }
    bdSerial control{nullptr, pluginCases()};
};

TEST_F(SerialSourceTest, LoadReadsDefaultsAndDerivesThePortType)
{
    // A missing address reads as the default `0` and gives type 0, whereas an address stored as
    // empty text gives type 1, so the two must not be treated alike.
    const struct { const char* address; int type; } cases[] = {
        {nullptr, 0}, {"0", 0}, {"2", 0}, {"host:5000", 1}, {":5000", 1}, {"", 1},
    };
    for (const auto& c : cases) {
        platform::RegistryStore::instance().deleteKey(CSerialSource::KeyFor(1));
        // Written for every case, so that the key exists even where the address is left out.
        store(1, {{QStringLiteral("Name"), QStringLiteral("Playout")}});
        if (c.address)
            store(1, {{QStringLiteral("PortAddress"), QString::fromLatin1(c.address)}});
        CSerialSource s;
        s.Load(CSerialSource::KeyFor(1), nullptr);
        EXPECT_EQ(s.PortType(), c.type) << (c.address ? c.address : "(missing)");
        EXPECT_EQ(s.PortAddress(), c.address ? QString::fromLatin1(c.address) : QStringLiteral("0"));
        EXPECT_EQ(s.COMSettings(), QStringLiteral("9600,n,0,1"));
        EXPECT_EQ(s.TCPDirection(), 1);
        EXPECT_EQ(s.COMHandshake(), 0);
    }
    // The number is padded to two digits but not cut to them: 1 gives `01`, and 123 keeps all
    // three.
    EXPECT_EQ(CSerialSource::KeyFor(1), QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\Serial\\01"));
    EXPECT_EQ(CSerialSource::KeyFor(123).right(4), QStringLiteral("\\123"));
}

TEST_F(SerialSourceTest, SaveWritesSixValuesAndLoadReadsThemBack)
{
    CSerialSource s;
    s.setName(QString());
    s.setPortAddress(QStringLiteral("studio:7000"));
    s.setDecoder(QStringLiteral("TEST.cr"));
    s.setCOMSettings(QStringLiteral("19200,e,7,2"));
    s.setCOMHandshake(3);
    s.setTCPDirection(1);
    s.Save(CSerialSource::KeyFor(2));
    const QStringList names = platform::RegistryStore::instance().valueNames(CSerialSource::KeyFor(2));
    // `Name` is listed although it is empty, so Save also writes empty fields. The port type is
    // not stored, because Load derives it from the address.
    EXPECT_EQ(names, (QStringList{"Name", "PortAddress", "Decoder", "COMSettings", "COMHandshake", "TCPDirection"}));
    CSerialSource back;
    back.Load(CSerialSource::KeyFor(2), nullptr);
    EXPECT_EQ(back.Name(), QString());
    EXPECT_EQ(back.PortAddress(), QStringLiteral("studio:7000"));
    EXPECT_EQ(back.Decoder(), QStringLiteral("TEST.cr"));
    EXPECT_EQ(back.COMSettings(), QStringLiteral("19200,e,7,2"));
    EXPECT_EQ(back.COMHandshake(), 3);
}

TEST_F(SerialSourceTest, ComIndexZeroBecomesPortOneAndIsOpened)
{
    store(1, {{QStringLiteral("PortAddress"), QStringLiteral("0")}, {QStringLiteral("Decoder"), QStringLiteral("TEST.cr")}});
    CSerialSource s;
    s.Load(CSerialSource::KeyFor(1), &control);
    // Stored port indexes count from 0 and the control's ports from 1, so `0` arrives as `1`.
    EXPECT_EQ(control.CommSettings()->CommPortAddress(), QStringLiteral("1"));
    EXPECT_TRUE(control.routingControl()->CommPortOpen());   // asked to open, whether or not the port exists
    EXPECT_EQ(control.CurrentDecoder(), control.GetDecoderIndexFromID(QStringLiteral("TEST.cr")));
    EXPECT_EQ(s.DecoderDescription(), control.Decoders(control.CurrentDecoder()));
    EXPECT_EQ(s.SerialControl(), &control);
}

TEST_F(SerialSourceTest, ListeningSourceTakesAConnection)
{
    const testsupport::ReservedPort reserved;
    const quint16 port = reserved.number();
    // Direction 0 with a colon and no host makes the source listen on that port; direction 1, as
    // in the next test, makes it connect out.
    store(1, {{QStringLiteral("PortAddress"), QStringLiteral(":%1").arg(port)}, {QStringLiteral("TCPDirection"), 0}});
    CSerialSource s;
    s.Load(CSerialSource::KeyFor(1), &control);
    EXPECT_EQ(control.CommSettings()->TCPPort(), port);
    nettest::Peer peer;
    ASSERT_TRUE(peer.connectTo(port));
    EXPECT_TRUE(nettest::waitFor([&] { return control.NumberTCPConnections() == 1; }));
}

TEST_F(SerialSourceTest, OutgoingSourceConnectsToTheListener)
{
    QTcpServer listener;
    // Port 0 lets the system pick a free port, which serverPort then reports for the address.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(listener.serverPort());
    store(1, {{QStringLiteral("PortAddress"), address}, {QStringLiteral("TCPDirection"), 1}});
    CSerialSource s;
    s.Load(CSerialSource::KeyFor(1), &control);
    EXPECT_EQ(control.CommSettings()->CommPortAddress(), address);
    EXPECT_TRUE(nettest::waitFor([&] { return listener.hasPendingConnections(); }));
}

TEST_F(SerialSourceTest, AListeningPortThatIsNoPortListensNowhere)
{
    // None of these yields a port: one is not a number, one lies above 65535, one is zero and one
    // has nothing after the colon.
    for (const char* text : {":abc", ":70000", ":0", ":"}) {
        bdSerial fresh{nullptr, pluginCases()};
        fresh.ReadProperties({});
        // A new control listens on its default port if that is free; start from a closed one.
        fresh.routingControl()->CloseTCPPort();
        ASSERT_FALSE(fresh.routingControl()->TCPPortOpen());
        CSerialSource s;
        s.setPortType(1);
        s.setTCPDirection(0);
        s.setPortAddress(QString::fromLatin1(text));
        // Binding comes last because it applies the fields; until then the setters only store
        // their values.
        s.setSerialControl(&fresh);
        EXPECT_FALSE(fresh.routingControl()->TCPPortOpen()) << text;
    }
    // The highest port number is still accepted, which fixes the upper limit that `:70000` breaks.
    EXPECT_EQ(CSerialSource::ListenPortOf(QStringLiteral(":65535")), 65535);
}

TEST_F(SerialSourceTest, EmptyAddressAppliesOnlyTheDecoder)
{
    CSerialSource s;
    s.setPortType(1);
    s.setDecoder(QStringLiteral("TEST.cr"));
    // Read before binding, because the control's own address must survive a source that has none.
    const QString before = control.CommSettings()->CommPortAddress();
    s.setSerialControl(&control);
    EXPECT_EQ(control.CurrentDecoder(), control.GetDecoderIndexFromID(QStringLiteral("TEST.cr")));
    EXPECT_EQ(control.CommSettings()->CommPortAddress(), before);
    EXPECT_FALSE(control.routingControl()->CommPortOpen());
}

TEST_F(SerialSourceTest, CopyOfAnUnboundSourceTouchesNoControl)
{
    CSerialSource s;
    s.setName(QStringLiteral("Newsroom"));
    s.setPortAddress(QStringLiteral("1"));
    s.setDecoder(QStringLiteral("TEST.cr"));
    const auto copy = s.Copy();
    EXPECT_EQ(copy->SerialControl(), nullptr);
    EXPECT_EQ(copy->Name(), QStringLiteral("Newsroom"));
    EXPECT_EQ(copy->PortAddress(), QStringLiteral("1"));
    // The description is looked up in the control's decoder list, so an unbound source has none
    // even though its decoder id is set.
    EXPECT_EQ(copy->DecoderDescription(), QString());
    EXPECT_EQ(control.CurrentDecoder(), 0);

    s.setSerialControl(&control);
    const auto bound = s.Copy();
    EXPECT_EQ(bound->SerialControl(), &control);   // the copy shares the control
}

TEST_F(SerialSourceTest, UnknownDecoderKeepsTheControlsDecoder)
{
    // A fresh control starts at 0, so choosing 2 first makes an unwanted reset visible.
    control.setCurrentDecoder(2);
    CSerialSource s;
    s.setDecoder(QStringLiteral("{not-there}"));
    s.setSerialControl(&control);
    EXPECT_EQ(control.CurrentDecoder(), 2);
    // The control stays on decoder 2, but the source, whose id matched nothing, shows this text
    // and not that decoder's name.
    EXPECT_EQ(s.DecoderDescription(), QStringLiteral("INDEX OUT OF BOUNDS!"));
}

} // namespace
