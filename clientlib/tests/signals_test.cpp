// The Qt-signal form of the events: a host's slot can cancel an export.
#include "avclient/avclientsignals.h"
#include "clientlib/tests/clienttestsupport.h"

using namespace clienttest;

namespace {

// Makes an AVClientSignals object the client's event sink, connects lambdas to its signals and
// starts an export, so that an answer written in a slot travels back to the export that asked.
class SignalsTest : public ClientTest {};

TEST_F(SignalsTest, SignalsCarryEventsAndAnswers)
{
    const qint32 d = day(2026, 1, 14);
    fixture::FixtureLog log(m_dir + QStringLiteral("/log"), fixture::Kind::WavPcm, 8000, 2, 120);
    log.setBaseDay(d);
    log.writeSpan(d, 36000, 36030);
    log.setRange(d, 36000, d, 36000);
    avclient::CAVClient c;
    avclient::AVClientSignals s;
    c.setEventSink(&s);
    int opened = 0;
    // Connected before setArvoPath, since opening the log is what raises this signal; connected
    // later, opened would stay 0.
    QObject::connect(&s, &avclient::AVClientSignals::sigLogsAvailable, [&] { ++opened; });
    QObject::connect(&s, &avclient::AVClientSignals::sigCreateWavFileProgress, [](int, bool& cancel) { cancel = true; });
    c.setGlidewavePlay(std::make_shared<avclient::PlayControl>());
    c.setArvoPath(log.folder().toStdString());
    EXPECT_GE(opened, 1);
    ASSERT_EQ(c.SetStart(d, 36000), 0);
    ASSERT_EQ(c.SetEnd(d, 36010), 0);
    std::optional<avclient::CommonFormat> f;
    const QString out = m_dir + QStringLiteral("/x.wav");
    // A cancelled export still returns 0, so the absent file is what shows the cancel took effect.
    EXPECT_EQ(c.CreateWavFile(out.toStdString(), f), 0);
    EXPECT_FALSE(QFile::exists(out));   // cancelled in the slot
}

}  // namespace
