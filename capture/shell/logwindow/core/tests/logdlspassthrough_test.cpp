// The log's DLS pass-through against a real DLS text server on 127.0.0.1: texts, clears and client
// log-ons are forwarded in order; an unreachable server or a missing address holds up nothing.
#include "capture/shell/logwindow/core/tests/logwindowfixture.h"

#include "Common/Components/DlsLink/zirserver.h"
#include "platform/clock/clock.h"
#include "testsupport/reservedport.h"

namespace logwindowtest {
namespace {

using nettest::waitFor;

class PassThroughTest : public LogWindowFixture {
protected:
    void SetUp() override
    {
        LogWindowFixture::SetUp();
        QObject::connect(&server, &ZIRServer::ClientLogin,
                         [this](const QString& svc, bool ok, const QString&, QString&) {
                             events << QStringLiteral("ClientLogin(%1,%2)").arg(svc, ok ? "ok" : "refused");
                         });
        QObject::connect(&server, &ZIRServer::ClientTerminate,
                         [this](const QString& svc) { events << QStringLiteral("ClientTerminate(%1)").arg(svc); });
        QObject::connect(&server, &ZIRServer::SetDLS, [this](const QString& svc, const QString& t) {
            events << QStringLiteral("SetDLS(%1,%2)").arg(svc, t);
        });
        QObject::connect(&server, &ZIRServer::ClearDLS, [this](const QString& svc, const QString& t) {
            events << QStringLiteral("ClearDLS(%1,%2)").arg(svc, t);
        });
        const quint16 port = serverPort.number();
        ASSERT_NE(port, 0);
        server.setListenPort(port);
        server.Listen();
        ASSERT_TRUE(server.AddService(QStringLiteral("ONWARD"), QStringLiteral("onpw"), QStringLiteral("on default")));
        events.clear();
        control->passThrough().setPort(port);
        QObject::connect(&control->passThrough(), &LogDlsPassThrough::Forwarded, [this](const QString& w) { forwarded << w; });
        QObject::connect(&control->passThrough(), &LogDlsPassThrough::Dropped, [this](const QString& w) { dropped << w; });
        CLog& log = *control->Logger()->Log();
        log.ZIRPassThru = true;
        log.setZIRPassIPAddr(QStringLiteral("127.0.0.1"));
        log.ZIRPassServiceName = QStringLiteral("ONWARD");
        log.ZIRPassServicePassword = QStringLiteral("onpw");
    }
    void TearDown() override
    {
        control->Unload();
        nettest::drain();
        LogWindowFixture::TearDown();
    }
    bool waitEvents(int n) { return waitFor([&] { return events.size() >= n; }); }
    testsupport::ReservedPort serverPort;
    testsupport::ReservedPort closedPort;   // nothing listens there
    ZIRServer server;
    QStringList events;
    QStringList forwarded;
    QStringList dropped;
};

TEST_F(PassThroughTest, OffRecordsAndShowsButNeverConnects)
{
    control->Logger()->Log()->ZIRPassThru = false;
    control->BounceSetDLS(QStringLiteral("Now: Song A"));
    EXPECT_EQ(control->display().dlsText, QStringLiteral("Now: Song A"));
    control->BounceClearDLS(QStringLiteral("station default"));
    EXPECT_EQ(control->display().dlsText, QStringLiteral("station default"));
    control->BounceClientLogin();
    control->BounceClientTerminate();   // closes a closed client: nothing
    nettest::drain();
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_EQ(control->passThrough().queued(), 0);
    EXPECT_FALSE(control->passThrough().waiting());
    EXPECT_TRUE(forwarded.isEmpty());
}

TEST_F(PassThroughTest, TextsClearsAndLogOnsAreForwardedInOrder)
{
    // Three texts while the connection is being made wait and go out in order once logged on.
    control->BounceSetDLS(QStringLiteral("A"));
    EXPECT_TRUE(control->passThrough().waiting());
    control->BounceSetDLS(QStringLiteral("B"));
    control->BounceSetDLS(QStringLiteral("C"));
    EXPECT_EQ(control->display().dlsText, QStringLiteral("C"));   // recorded and shown at once
    ASSERT_TRUE(waitEvents(4)) << str(events);
    EXPECT_EQ(events, QStringList({QStringLiteral("ClientLogin(ONWARD,ok)"), QStringLiteral("SetDLS(ONWARD,A)"),
                                   QStringLiteral("SetDLS(ONWARD,B)"), QStringLiteral("SetDLS(ONWARD,C)")}));
    EXPECT_EQ(control->passThrough().state(), LogDlsPassThrough::State::LoggedOn);

    // Logged on: a text goes out at once.
    forwarded.clear();
    control->BounceSetDLS(QStringLiteral("D"));
    EXPECT_EQ(forwarded, QStringList{QStringLiteral("SetDLS")});
    control->BounceClearDLS(QStringLiteral("station default"));
    EXPECT_EQ(forwarded, QStringList({QStringLiteral("SetDLS"), QStringLiteral("ClearDLS")}));
    ASSERT_TRUE(waitEvents(6)) << str(events);
    EXPECT_EQ(events.mid(4), QStringList({QStringLiteral("SetDLS(ONWARD,D)"), QStringLiteral("ClearDLS(ONWARD,on default)")}));

    // A client logging on to our service logs on there once more, without waiting ZIRTimeOut (the
    // simulated clock stands still here).
    control->BounceClientLogin();
    ASSERT_TRUE(waitEvents(8)) << str(events);
    // The server ends the first log-on of the connection before it takes the new one.
    EXPECT_EQ(events.mid(6), QStringList({QStringLiteral("ClientTerminate(ONWARD)"), QStringLiteral("ClientLogin(ONWARD,ok)")}));
    ASSERT_TRUE(waitFor([&] { return !control->passThrough().waiting(); }));
    EXPECT_TRUE(control->passThrough().loggedOn());

    // The client leaving closes the connection; the next text connects again.
    control->BounceClientTerminate();
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 0; }));
    EXPECT_FALSE(control->passThrough().loggedOn());
    control->BounceSetDLS(QStringLiteral("E"));
    ASSERT_TRUE(waitFor([&] { return events.contains(QStringLiteral("SetDLS(ONWARD,E)")); })) << str(events);
    EXPECT_TRUE(dropped.isEmpty()) << str(dropped);
}

TEST_F(PassThroughTest, RefusedLogOnDropsTheWaitingTextsAndTheNextTextTriesAgain)
{
    control->Logger()->Log()->ZIRPassServicePassword = QStringLiteral("wrong");
    control->BounceSetDLS(QStringLiteral("A"));
    control->BounceClearDLS(QStringLiteral("def"));
    ASSERT_TRUE(waitFor([&] { return !dropped.isEmpty(); }));
    EXPECT_EQ(dropped, QStringList{QStringLiteral("log-on refused")});
    EXPECT_EQ(control->passThrough().queued(), 0);
    EXPECT_FALSE(control->passThrough().loggedOn());
    EXPECT_FALSE(events.join(QLatin1Char(';')).contains(QStringLiteral("SetDLS"))) << str(events);
    // The server closes the connection after a refusal; the next text connects again, reading the
    // settings anew.
    ASSERT_TRUE(waitFor([&] { return control->passThrough().client().State() == ZIRClosed; }));
    control->Logger()->Log()->ZIRPassServicePassword = QStringLiteral("onpw");
    // The server answers the next log-on from an address that has just failed a second later.
    platform::Clock::advance(1100);
    control->BounceSetDLS(QStringLiteral("B"));
    ASSERT_TRUE(waitFor([&] { return events.contains(QStringLiteral("SetDLS(ONWARD,B)")); })) << str(events);
}

TEST_F(PassThroughTest, UnreachableServerHoldsUpNoAudioAndGivesUpAfterZIRTimeOut)
{
    control->passThrough().setPort(closedPort.number());
    control->RecordClicked();
    ASSERT_TRUE(control->Logger()->Stream()->Running);
    run(60);   // 10:01:05: the first segment is being written
    const qint64 before = wavBytes(1);
    ASSERT_GT(before, 0);

    control->BounceSetDLS(QStringLiteral("while away"));
    EXPECT_EQ(control->display().dlsText, QStringLiteral("while away"));   // recorded at once
    EXPECT_TRUE(control->passThrough().waiting());
    run(5);
    // Five seconds of audio reached the file while the text waits for the other server.
    EXPECT_GE(wavBytes(1) - before, 8000 * 2 * 4);
    EXPECT_TRUE(control->passThrough().waiting());
    EXPECT_TRUE(dropped.isEmpty());
    run(6);
    EXPECT_FALSE(control->passThrough().waiting());
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(control->passThrough().queued(), 0);
    EXPECT_TRUE(forwarded.isEmpty());
    EXPECT_GT(control->Logger()->DLSMark(), 0);
}

TEST_F(PassThroughTest, EmptyAddressWaitsForNothing)
{
    control->Logger()->Log()->setZIRPassIPAddr(QStringLiteral("  "));
    control->BounceSetDLS(QStringLiteral("A"));
    EXPECT_FALSE(control->passThrough().waiting());
    control->BounceClearDLS(QStringLiteral("def"));
    control->BounceClientLogin();
    EXPECT_FALSE(control->passThrough().waiting());
    EXPECT_EQ(dropped, QStringList({QStringLiteral("no address"), QStringLiteral("no address"),
                                    QStringLiteral("no address")}));
    EXPECT_EQ(control->passThrough().queued(), 0);
    EXPECT_EQ(control->display().dlsText, QStringLiteral("def"));
}

TEST_F(PassThroughTest, AFloodWhileConnectingIsCapped)
{
    control->passThrough().setPort(closedPort.number());
    for (int i = 0; i < LogDlsPassThrough::kMaxQueued + 50; ++i)
        control->BounceSetDLS(QStringLiteral("text %1").arg(i));
    EXPECT_EQ(control->passThrough().queued(), LogDlsPassThrough::kMaxQueued);
    EXPECT_EQ(dropped.size(), 50);
    run(11);
    EXPECT_EQ(control->passThrough().queued(), 0);
}

}  // namespace
}  // namespace logwindowtest
