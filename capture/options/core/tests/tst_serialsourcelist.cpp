// The program's serial sources loaded at start-up onto their own controls.
#include "capture/options/core/serialsourcelist.h"

#include "Common/Components/DlsLink/tests/nettestutil.h"
#include "platform/registry/registrystore.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

TEST(SerialSourceList, LoadsEverySourceOntoItsControlAndPassesMessagesOn)
{
    auto& store = platform::RegistryStore::instance();
    store.deleteKey(QString::fromLatin1(CSerialSource::kSerialKey));
    // Listening on port 0 lets the system pick a free port. The probe must be closed before
    // LoadAll, so that source 1 can listen on that port itself.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    store.setValue(QString::fromLatin1(CSerialSource::kSerialKey), QStringLiteral("SourceCount"), 2);
    store.setValue(CSerialSource::KeyFor(1), QStringLiteral("Name"), QStringLiteral("Playout"));
    // An address without a host, with direction 0, makes the source the listening side; the peer
    // below connects to it.
    store.setValue(CSerialSource::KeyFor(1), QStringLiteral("PortAddress"), QStringLiteral(":%1").arg(port));
    store.setValue(CSerialSource::KeyFor(1), QStringLiteral("TCPDirection"), 0);
    store.setValue(CSerialSource::KeyFor(1), QStringLiteral("Decoder"), QStringLiteral("TEST.cr"));
    store.setValue(CSerialSource::KeyFor(2), QStringLiteral("Name"), QStringLiteral("Unused"));
    // Source 2 has no port address but still counts: it must be loaded and get a control.
    store.setValue(CSerialSource::KeyFor(2), QStringLiteral("PortAddress"), QString());

    SerialSourceList list(QStringLiteral(ARVO_PLUGIN_CASES "/good"));
    QStringList got;
    // Connected before LoadAll, so no message can arrive unheard. The index is put in front of the
    // text to show which source sent it.
    QObject::connect(&list, &SerialSourceList::NewMessage,
                     [&](qint16 index, const QDateTime&, const QString&, qint32, const QString& text) {
                         got << QString::number(index) + QLatin1Char(':') + text;
                     });
    list.LoadAll();
    ASSERT_EQ(list.Sources().size(), 2);
    EXPECT_EQ(list.Sources()[0]->Name(), QStringLiteral("Playout"));
    // Controls are numbered from 1 and the list from 0, so entry 0 belongs to control 1.
    EXPECT_EQ(list.Sources()[0]->SerialControl(), list.Control(1));
    EXPECT_TRUE(list.HasControl(2));
    nettest::Peer peer;
    ASSERT_TRUE(peer.connectTo(port));
    // The carriage return ends the message. It arrives asynchronously, hence the wait before `got`
    // is read.
    peer.send("NOW PLAYING\r");
    EXPECT_TRUE(nettest::waitFor([&] { return !got.isEmpty(); }));
    EXPECT_TRUE(got.value(0).startsWith(QStringLiteral("1:"))) << got.value(0).toStdString();

    // The number given is the last source kept, so control 1 survives and control 2 goes.
    list.UnloadAbove(1);
    EXPECT_FALSE(list.HasControl(2));
    EXPECT_TRUE(list.HasControl(1));
}

} // namespace
