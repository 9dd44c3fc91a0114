// The capture program's own DLS server (the main window harvestor builds, its DLS host and server)
// under the attacks a hostile peer or local user can make, while a log records a frame counter on
// the simulated clock: a client that asks and never reads, connections that hold a slot without
// progress, and a program that holds the DLS port first. Recording goes on without losing a frame,
// and playout systems still get in.
#include "Common/Components/DlsLink/zirserver.h"
#include "capture/engine/clogrecorder.h"
#include "capture/engine/cemailsettings.h"
#include "capture/shell/app/captureprogram.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/settingskeys.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/shellstate.h"
#include "capture/shell/dls/dlshost.h"
#include "capture/shell/dls/failedlogonsummary.h"
#include "capture/shell/postrunner/tests/smtptestserver.h"
#include "capture/shell/windows/frmavcapture.h"
#include "demo/demolog.h"
#include "shared/logmodel/cstream.h"
#include "platform/clock/clock.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "testsupport/polling.h"
#include "testsupport/rampfiles.h"
#include "testsupport/reservedport.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace SettingsKeys;
using platform::Clock;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
const QString kService = QStringLiteral("News");
const QString kPassword = QStringLiteral("on air");
// What a socket needs to connect or answer on a busy machine.
constexpr int kWaitMs = 20000;

// A peer that writes what it likes and reads nothing: its receive buffer is kept small, so what the
// server sends piles up at the server.
class RawPeer {
public:
    // from: the loopback address the connection comes from (any of 127.0.0.0/8), else the default.
    explicit RawPeer(quint16 port, int receiveBuffer = 0, const QString& from = QString())
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (!from.isEmpty()) {
            sockaddr_in at {};
            at.sin_family = AF_INET;
            at.sin_addr.s_addr = ::inet_addr(from.toLatin1().constData());
            ::bind(m_fd, reinterpret_cast<const sockaddr*>(&at), sizeof at);
        }
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    ~RawPeer() { ::close(m_fd); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // Sends as much as the connection takes now.
    void push(const QByteArray& bytes) { ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT); }
    // The server has ended the connection (closed or reset it).
    bool ended() const
    {
        pollfd p {m_fd, POLLIN | POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLRDHUP)) != 0;
    }
    // The server has taken the connection and answered it, or ended it (nothing is read).
    bool settled() const
    {
        pollfd p {m_fd, POLLIN | POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP | POLLRDHUP)) != 0;
    }

private:
    int m_fd = -1;
};

// A playout system: reads every answer.
class Playout {
public:
    explicit Playout(quint16 port, const QString& from = QString())
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        if (!from.isEmpty())
            m_socket.bind(QHostAddress(from));
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }
    void send(const QByteArray& lines)
    {
        m_received.clear();
        m_socket.write(lines);
        m_socket.flush();
    }
    const QByteArray& received() const { return m_received; }
    bool connected()
    {
        return testsupport::pollUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, kWaitMs);
    }
    // Sends the lines and waits for exactly these answers (no longer once the server has ended the
    // connection).
    bool exchange(const QByteArray& lines, const QByteArray& answers)
    {
        m_received.clear();
        m_socket.write(lines);
        m_socket.flush();
        testsupport::pollUntil([&] { return m_received.size() >= answers.size() || !isConnected(); }, kWaitMs);
        return m_received == answers;
    }
    bool logOn()
    {
        return exchange("SERVICE " + kService.toLatin1() + "\rPASSWORD " + kPassword.toLatin1() + "\r", "OK\r");
    }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

// Frames that do not follow the one before (the first channel counts frames, the second holds
// its negation).
qint64 frameBreaks(const std::vector<qint16>& values)
{
    qint64 breaks = 0;
    for (size_t i = 0; i + 1 < values.size(); i += kChannels) {
        if (quint16(values[i + 1]) != quint16(0x10000 - quint16(values[i])))
            ++breaks;
        if (i >= kChannels && quint16(values[i]) != quint16(quint16(values[i - kChannels]) + 1))
            ++breaks;
    }
    return breaks;
}

class DlsAttackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_zone = Clock::timeZone();
        platform::RegistryStore::instance().deleteKey(kCaptureKey);
        platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp:frames;out:sink"));
        ErrorList::resetInstance();
        ShellState::setShuttingDown(false);
        MessageBoxes::SetMsgBoxHandler([this](const QString& p, int, const QString&) {
            m_boxes << p;
            return 1;
        });
        const QTimeZone utc = QTimeZone::utc();
        Clock::setTimeZone(utc);
        Clock::setSimulated(QDateTime(QDate(2026, 3, 2), QTime(9, 59, 58, 500), utc));
        // Each test's program starts knowing no playout system.
        QFile::remove(DlsHost::KnownPeersFileFor(QString()));
        m_folder = testsupport::makeTempFolder(QStringLiteral("dls attack"));
        m_logFolder = m_folder + QStringLiteral("/News");
        seedLog();
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LogCount"), 1);
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0, 1);   // the build machine's free space decides nothing
        ShellState::setSwitches(CaptureCommandLine::parse(QStringLiteral("/DISABLETIMERS")));
    }
    void TearDown() override
    {
        if (m_window && !m_window->isUnloaded())
            m_window->RequestClose(frmAVCapture::UnloadMode::SystemShutdown);
        m_program.reset();
        m_window = nullptr;
        Clock::setSystem();
        Clock::setTimeZone(m_zone);
        MessageBoxes::SetMsgBoxHandler({});
        ShellState::setSwitches(CaptureCommandLine());
        platform::WaveDevices::useDefaultDeclarations();
        GeneralUtilities::SetDebugLevel(0);
    }

    void seedLog()
    {
        ASSERT_TRUE(QDir().mkpath(m_logFolder));
        CLog log;
        log.LoadDefaults(LogSettings::All);
        log.setName(kService);
        log.setlogNum(1);
        log.setNumLogSegmentsPerHour(120);
        log.setZIREnabled(true);
        log.ZIRServiceName = kService;
        log.setZIRServicePassword(kPassword);
        DemoLog::setOutputs(log, {DemoLog::wavFormat(kRate, kChannels)});
        ASSERT_TRUE(log.SaveLog(m_logFolder, LogSettings::All));
        CStream stream;
        stream.setLogNum(1);
        stream.setLogPath(m_logFolder);
        stream.setSoundCardDevNum(1);
        stream.setSampleRate(kRate);
        stream.setChannels(kChannels);
        stream.setChannelMode(2);
        stream.setEnabled(true);
        stream.setAutoStart(true);
        stream.SaveToDisk(-1);
    }

    // The program's main window as harvestor builds it, its DLS server on this port.
    void load(quint16 port)
    {
        m_port = port;
        m_program = std::make_unique<CaptureProgram>();
        m_window = &m_program->window();
        m_window->Dls()->dbsService().setListenPort(port);
        m_startMs = Clock::elapsedMs();   // the input starts counting frames in the load
        ASSERT_TRUE(m_window->Load()) << m_window->Errors().text().toStdString();
        ASSERT_TRUE(m_window->Logs().GetLogRecorder(1)->Stream()->Running);
    }
    ZIRServer& server() const { return m_window->Dls()->dbsService(); }
    // A playout system logs on and leaves: its address is one that has logged on before.
    void logOnOnce()
    {
        Playout earlier(m_port);
        ASSERT_TRUE(earlier.connected());
        ASSERT_TRUE(earlier.logOn());
        ASSERT_TRUE(earlier.exchange("CLOSE_DLS\r", "OK\r"));
    }

    // Simulated time moves on; the program handles what it has to.
    void step(int ms = 100)
    {
        Clock::advance(ms);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    void run(qint64 ms)
    {
        for (qint64 t = 0; t < ms; t += 100)
            step();
    }

    // The peers go; the server lets go of every connection (the program's time moves on meanwhile).
    void endEveryConnection(std::vector<std::unique_ptr<RawPeer>>& peers)
    {
        peers.clear();
        ASSERT_TRUE(testsupport::pollUntil([&] {
            step();
            return server().connectionCount() == 0;
        }, kWaitMs));
    }

    // Ends the program as the system ends it and checks that the log recorded every frame from
    // its first file to the stop: none lost or doubled, the last one the input produced.
    void expectUnbrokenRecording()
    {
        // The input hands its audio over in blocks of a quarter second: stop at the end of one.
        if (const qint64 into = (Clock::elapsedMs() - m_startMs) % 250; into != 0)
            step(int(250 - into));
        const qint64 produced = (Clock::elapsedMs() - m_startMs) * kRate / 1000;
        ASSERT_TRUE(m_window->RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
        const testsupport::RampSamples s = testsupport::readRampSamples(testsupport::wavFilesIn(m_logFolder), kRate, kChannels);
        ASSERT_TRUE(s.error.isEmpty()) << s.error.toStdString();
        ASSERT_GE(s.values.size(), size_t(kChannels));
        // Recording starts with the first buffer: the first file holds silence from its segment's
        // boundary up to it, then every frame.
        const auto firstSound = std::find_if(s.values.begin(), s.values.end(), [](qint16 v) { return v != 0; });
        const std::vector<qint16> recorded(s.values.begin() + (firstSound - s.values.begin()) / kChannels * kChannels,
                                           s.values.end());
        const qint64 frames = qint64(recorded.size()) / kChannels;
        EXPECT_GE(frames, produced - qint64(2.5 * kRate)) << s.files.join(' ').toStdString();
        EXPECT_EQ(int(quint16(s.values[s.values.size() - kChannels])), int((produced - 1) % 65536));
        EXPECT_EQ(frameBreaks(recorded), 0);
    }

    std::unique_ptr<CaptureProgram> m_program;
    frmAVCapture* m_window = nullptr;
    QString m_folder;
    QString m_logFolder;
    testsupport::ReservedPort m_serverPort;   // the DLS server's, until it listens
    quint16 m_port = 0;
    qint64 m_startMs = 0;
    QStringList m_boxes;
    QTimeZone m_zone;
};

// A client that sends requests and never reads its answers: what waits for it is bounded, the
// connection is dropped beyond the bound with its memory, and a playout system carries on.
TEST_F(DlsAttackTest, AClientThatNeverReadsIsDroppedAtTheBound)
{
    load(m_serverPort.number());
    ASSERT_TRUE(server().isListening());
    Playout playout(m_port);
    ASSERT_TRUE(playout.connected());
    ASSERT_TRUE(playout.logOn());

    RawPeer attacker(m_port, 4096);
    // Every empty line is answered "FAIL": five bytes back for each byte sent.
    const QByteArray flood(64 * 1024, '\r');
    QDeadlineTimer deadline(120000);
    bool served = false;
    while (server().droppedConnections() == 0 && !deadline.hasExpired()) {
        attacker.push(flood);
        step();
        if (!served)
            served = playout.exchange("SET_DLS During the flood\r", "OK\r");
    }
    EXPECT_TRUE(served);
    ASSERT_EQ(server().droppedConnections(), 1);
    EXPECT_LE(server().largestPendingOutput(), ZIRServer::kMaxPendingOutput + qint64(sizeof "FAIL"));
    EXPECT_TRUE(testsupport::pollUntil([&] { return attacker.ended(); }, kWaitMs));
    // The dropped connection's answers are gone with it; the playout system is still served.
    EXPECT_EQ(server().connectionCount(), 1);
    EXPECT_EQ(server().pendingOutput(), 0);
    EXPECT_TRUE(playout.exchange("SET_DLS After the flood\r", "OK\r"));
    EXPECT_EQ(server().currentText(kService), QStringLiteral("After the flood"));
    EXPECT_TRUE(playout.isConnected());
    run(3000);
    expectUnbrokenRecording();
}

// Connections that never log on hold no slot for more than 30 s, whether they trickle bytes of a
// line that never ends or send a whole line now and then; a logged-on playout system that stays
// quiet keeps its slot, and a newcomer gets in once the slots are free.
TEST_F(DlsAttackTest, SlowConnectionsLoseTheirSlots)
{
    load(m_serverPort.number());
    Playout quiet(m_port);
    ASSERT_TRUE(quiet.connected());
    ASSERT_TRUE(quiet.logOn());
    // Peers from addresses that have never logged on take all but the kept slots.
    constexpr int kStrangerSlots = ZIRServer::kMaxClients - ZIRServer::kSlotsKeptForKnownPeers;
    std::vector<std::unique_ptr<RawPeer>> slow;
    for (int i = 0; i < kStrangerSlots; ++i)
        slow.push_back(std::make_unique<RawPeer>(m_port, 0, QStringLiteral("127.0.3.%1").arg(i + 1)));
    ASSERT_TRUE(testsupport::pollUntil([&] { return server().connectionCount() == kStrangerSlots + 1; }, kWaitMs));
    {
        // One from another address takes the slot of the one that has waited longest (not a slot
        // kept for playout systems), and is as slow.
        auto newcomer = std::make_unique<RawPeer>(m_port, 0, QStringLiteral("127.0.4.1"));
        ASSERT_TRUE(testsupport::pollUntil([&] { return slow.front()->ended(); }, kWaitMs));
        slow.front() = std::move(newcomer);
        EXPECT_EQ(server().connectionCount(), kStrangerSlots + 1);
        EXPECT_EQ(server().droppedConnections(), 1);
    }

    for (int t = 0; t <= 35000; t += 100) {
        if (t % 10000 == 0)
            for (std::size_t i = 0; i < slow.size(); ++i)
                // half send one byte of a line that never ends, half a whole line that buys nothing
                slow[i]->push(i % 2 ? QByteArray("RS_DLS_CLIENT\r") : QByteArray("R"));
        step();
    }
    EXPECT_EQ(server().droppedConnections(), kStrangerSlots + 1);
    for (auto& p : slow)
        EXPECT_TRUE(testsupport::pollUntil([&] { return p->ended(); }, kWaitMs));
    EXPECT_TRUE(quiet.isConnected());
    EXPECT_EQ(server().connectionCount(), 1);
    EXPECT_TRUE(quiet.exchange("SET_DLS Still here\r", "OK\r"));

    Playout newcomer(m_port);
    ASSERT_TRUE(newcomer.connected());
    EXPECT_TRUE(newcomer.exchange("RS_DLS_VERSION 1\r", "OK\r"));
    run(2000);
    expectUnbrokenRecording();
}

// A program that holds the DLS port before the capture program starts is reported as a start-up
// failure naming the port (error list, debug log, the administrators' e-mail), once; the server
// keeps trying, less often each time, and takes the port when it comes free.
TEST_F(DlsAttackTest, ASquatterOnThePortIsReportedAndOutlasted)
{
    testsupport::SmtpTestServer smtp(m_folder + QStringLiteral("/mail"));
    ASSERT_TRUE(smtp.isReady()) << smtp.output().toStdString();
    const QString common = m_folder + QStringLiteral("/common");
    ASSERT_TRUE(QDir().mkpath(common + QStringLiteral("/Brindle Shared/Email Stub")));
    ASSERT_TRUE(QFile::link(QStringLiteral(POSTRUNNER_PATH), common + QStringLiteral("/Brindle Shared/Email Stub/postrunner")));
    qputenv("ARVO_COMMON_FILES", QFile::encodeName(common));
    CEmailSettings mail;
    mail.setRegKey(kCaptureKey + QStringLiteral("\\EmailAlertSettings"));
    mail.Server = smtp.serverText();
    mail.FromAddress = QStringLiteral("logger@example.org");
    mail.AddAdminAddress(QStringLiteral("Ann Engineer"), QStringLiteral("ann@example.org"));
    mail.SaveSettings();
    const QString debugFolder = m_folder + QStringLiteral("/debug");
    ASSERT_TRUE(QDir().mkpath(debugFolder));
    GeneralUtilities::SetDebugPath(debugFolder);
    GeneralUtilities::SetDebugLevel(5);
    auto debugLog = [&] {
        DebugLog::flush();   // the lines are written by the debug log's thread
        QString all;
        for (const QString& name : QDir(debugFolder).entryList({QStringLiteral("*.log")}, QDir::Files)) {
            QFile f(debugFolder + QLatin1Char('/') + name);
            if (f.open(QIODevice::ReadOnly))
                all += QString::fromLatin1(f.readAll());
        }
        return all;
    };

    auto squatter = std::make_unique<QTcpServer>();
    ASSERT_TRUE(squatter->listen(QHostAddress::Any, 0));
    const quint16 port = squatter->serverPort();
    load(port);
    EXPECT_FALSE(server().isListening());
    const QString said = QStringLiteral("The DLS server cannot listen on port %1").arg(port);
    EXPECT_TRUE(m_window->Errors().text().contains(said)) << m_window->Errors().text().toStdString();
    const QList<QByteArray> mails = smtp.waitForMessages(1);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_TRUE(mails.first().contains("Subject: Arvo Capture Error")) << mails.first().constData();
    EXPECT_TRUE(mails.first().contains(QByteArray::number(port))) << mails.first().constData();

    // Tried again after 5 s, then 10 s: still taken; reported once only.
    run(15100);
    EXPECT_FALSE(server().isListening());
    const QString log = debugLog();
    for (const char* next : {"next try in 5 s", "next try in 10 s", "next try in 20 s"})
        EXPECT_TRUE(log.contains(said) && log.contains(QLatin1String(next))) << next << "\n" << log.toStdString();
    EXPECT_EQ(m_window->Errors().text().count(said), 1);

    // The squatter goes: the next try takes the port, and playout systems get in.
    squatter.reset();
    run(20100);
    ASSERT_TRUE(server().isListening());
    EXPECT_TRUE(m_window->Errors().text().contains(QStringLiteral("The DLS server listens on port %1 now").arg(port)));
    Playout playout(port);
    ASSERT_TRUE(playout.connected());
    EXPECT_TRUE(playout.logOn());
    EXPECT_EQ(smtp.messages().size(), 1);
    expectUnbrokenRecording();
    qunsetenv("ARVO_COMMON_FILES");
}

// Peers that reconnect as soon as they are dropped or turned away, from one address or from many,
// never keep a playout system out: one address holds only a few connections that have not logged
// on, addresses that never have cannot take the slots kept for playout systems that have, and a
// newcomer from another address takes the slot of one from an address that holds more (from as
// many addresses as slots, every peer that reconnects takes the longest waiting one's slot, as a
// newcomer does: see ANewcomerGetsInPastAHundredAddressesThatReconnect).
TEST_F(DlsAttackTest, PeersThatReconnectAtOnceLeaveRoomForPlayoutSystems)
{
    load(m_serverPort.number());
    ASSERT_NO_FATAL_FAILURE(logOnOnce());
    constexpr int kPeers = 60;
    constexpr int kStrangerSlots = ZIRServer::kMaxClients - ZIRServer::kSlotsKeptForKnownPeers;
    const struct {
        const char* what;
        std::function<QString(int)> from;
        int mostHeld;   // connections of the peers the server may hold at once
        // Clients from addresses never seen before are greeted each round (from one address the
        // peers leave slots free; from as many addresses as slots a newcomer is one of them).
        bool checkNewcomers;
    } cases[] = {
        {"from one address", [](int) { return QStringLiteral("127.0.0.2"); }, ZIRServer::kMaxWaitingPerAddress, false},
        {"from ten addresses", [](int i) { return QStringLiteral("127.0.2.%1").arg(i % 10 + 1); }, kStrangerSlots, true},
        {"from sixty addresses", [](int i) { return QStringLiteral("127.0.1.%1").arg(i + 1); }, kStrangerSlots, false},
    };
    int newcomer = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<RawPeer>> peers(kPeers);
        auto reconnect = [&] {
            for (int i = 0; i < kPeers; ++i)
                if (!peers[size_t(i)] || peers[size_t(i)]->ended()) {
                    peers[size_t(i)] = std::make_unique<RawPeer>(m_port, 0, c.from(i));
                    peers[size_t(i)]->push("R");   // a line that never ends
                }
        };
        int gotIn = 0;
        int greeted = 0;
        for (int round = 0; round < 30; ++round) {
            // Two seconds of peers reconnecting: over the rounds their slots time out and they come
            // back all at once.
            for (int t = 0; t < 2000; t += 100) {
                reconnect();
                step();
            }
            ASSERT_TRUE(testsupport::pollUntil([&] {
                reconnect();
                return server().connectionCount() >= c.mostHeld;
            }, kWaitMs));
            EXPECT_LE(server().connectionCount(), c.mostHeld);
            Playout playout(m_port);
            if (playout.connected() && playout.logOn() && playout.exchange("SET_DLS Round\r", "OK\r")
                && playout.exchange("CLOSE_DLS\r", "OK\r"))
                ++gotIn;
            // Once the peers hold every slot they may take (one of them is turned away again), a
            // client from an address never seen before.
            if (c.checkNewcomers) {
                const int refused = server().refusedConnections();
                ASSERT_TRUE(testsupport::pollUntil([&] {
                    reconnect();
                    return server().refusedConnections() > refused;
                }, kWaitMs));
                ++newcomer;
                Playout fresh(m_port, QStringLiteral("127.0.10.%1").arg(newcomer));
                if (fresh.connected() && fresh.exchange("RS_DLS_CLIENT\r", "RS_DLS_SERVER\r"))
                    ++greeted;
            }
        }
        EXPECT_EQ(gotIn, 30);
        if (c.checkNewcomers) {
            EXPECT_EQ(greeted, 30);
        }
        EXPECT_GT(server().refusedConnections(), 0);
        ASSERT_NO_FATAL_FAILURE(endEveryConnection(peers));
    }
    expectUnbrokenRecording();
}

// Log-on guesses from one address, over as many connections as it may hold, are answered one at a
// time, each later than the one before (on the simulated clock), so the access log grows slowly; a
// playout system elsewhere logs on at once throughout, and one that mistyped its password once gets
// in after a second's wait.
TEST_F(DlsAttackTest, RepeatedLogOnFailuresAreSlowedDown)
{
    load(m_serverPort.number());
    std::vector<qint64> failedAt;
    QObject listening;
    QObject::connect(&server(), &ZIRServer::ClientLogin, &listening, [&](const QString&, bool ok, const QString& ip, QString&) {
        if (!ok && ip == QStringLiteral("127.0.0.3"))
            failedAt.push_back(Clock::elapsedMs());
    });
    std::vector<std::unique_ptr<RawPeer>> guessers(ZIRServer::kMaxWaitingPerAddress);
    int guess = 0;
    const qint64 start = Clock::elapsedMs();
    for (int t = 0; t < 130000; t += 100) {
        for (auto& g : guessers)
            if (!g || g->ended()) {
                g = std::make_unique<RawPeer>(m_port, 0, QStringLiteral("127.0.0.3"));
                g->push("SERVICE " + kService.toLatin1() + "\rPASSWORD guess " + QByteArray::number(++guess) + "\r");
            }
        step();
        if (t == 64000) {
            Playout elsewhere(m_port);
            ASSERT_TRUE(elsewhere.connected());
            EXPECT_TRUE(elsewhere.logOn());
            EXPECT_TRUE(elsewhere.exchange("CLOSE_DLS\r", "OK\r"));
        }
    }
    // Without the delays each guesser would have failed every 100 ms.
    ASSERT_GE(failedAt.size(), 6u);
    EXPECT_LE(failedAt.size(), 8u);
    EXPECT_LT(failedAt.front() - start, 1000);
    for (size_t i = 1; i < failedAt.size(); ++i) {
        const qint64 earned = qMin<qint64>(qint64(ZIRServer::kFirstLogOnDelayMs) << (i - 1), ZIRServer::kLongestLogOnDelayMs);
        EXPECT_GE(failedAt[i] - failedAt[i - 1], earned) << "failure " << i;
    }
    const QString log = m_window->Dls()->AccessLog().Text();
    EXPECT_EQ(qsizetype(log.count(QStringLiteral("Client Logon Failed"))), qsizetype(failedAt.size()));
    guessers.clear();

    Playout typo(m_port, QStringLiteral("127.0.0.4"));
    ASSERT_TRUE(typo.connected());
    ASSERT_TRUE(typo.exchange("SERVICE " + kService.toLatin1() + "\rPASSWORD wrong\r", "FAIL\r"));
    Playout again(m_port, QStringLiteral("127.0.0.4"));
    ASSERT_TRUE(again.connected());
    again.send("SERVICE " + kService.toLatin1() + "\rPASSWORD " + kPassword.toLatin1() + "\r");
    ASSERT_TRUE(testsupport::pollUntil([&] { return server().delayedLogOns() == 1; }, kWaitMs));
    EXPECT_TRUE(again.received().isEmpty());
    step(1000);
    ASSERT_TRUE(testsupport::pollUntil([&] { return again.received() == "OK\r"; }, kWaitMs)) << again.received().constData();
    EXPECT_TRUE(again.exchange("SET_DLS After a typo\r", "OK\r"));
    expectUnbrokenRecording();
}

// Log-on guesses from ever new addresses, each failing once, as from a network of machines: failures
// over every address come at their rate, a playout system that has logged on before gets in at once
// throughout, and the access log gives the first few failures of each minute an entry each and sums
// up the rest, so the day's earlier entries stay in its file.
TEST_F(DlsAttackTest, GuessesFromManyAddressesComeAtTheirRateAndAreSummedUp)
{
    load(m_serverPort.number());
    ASSERT_NO_FATAL_FAILURE(logOnOnce());
    ZirAccessLog& accessLog = m_window->Dls()->AccessLog();
    const QString dayFile = accessLog.FileFor(Clock::now().date());
    const QString rolledFile = accessLog.RolledFileFor(Clock::now().date());
    QByteArray before;
    {
        ASSERT_TRUE(ZirAccessLog::WaitForFiles(60000));
        QFile f(dayFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        before = f.readAll();
        ASSERT_TRUE(before.contains("Cleared DLS Text for service News")) << before.constData();
    }
    int failures = 0;
    QObject listening;
    QObject::connect(&server(), &ZIRServer::ClientLogin, &listening,
                     [&](const QString&, bool ok, const QString&, QString&) { failures += ok ? 0 : 1; });

    constexpr int kGuessers = 40;
    constexpr qint64 kAttackMs = 150000;
    std::vector<std::unique_ptr<RawPeer>> guessers(kGuessers);
    int addresses = 0;
    const QDateTime start = Clock::now();
    const qint64 startMs = Clock::elapsedMs();
    for (qint64 t = 0; t < kAttackMs; t += 100) {
        for (auto& g : guessers)
            if (!g || g->ended()) {
                ++addresses;
                g = std::make_unique<RawPeer>(m_port, 0, QStringLiteral("127.1.%1.%2").arg(addresses / 250).arg(addresses % 250 + 1));
                g->push("SERVICE " + kService.toLatin1() + "\rPASSWORD guess " + QByteArray::number(addresses) + "\r");
            }
        step();
        if (t % 30000 == 0) {
            Playout playout(m_port);
            ASSERT_TRUE(playout.connected());
            EXPECT_TRUE(playout.logOn());
            EXPECT_TRUE(playout.exchange("CLOSE_DLS\r", "OK\r"));
        }
    }
    const qint64 elapsed = Clock::elapsedMs() - startMs;
    EXPECT_LE(failures, ZIRServer::kFailedLogOnBurst + elapsed / ZIRServer::kFailedLogOnIntervalMs);
    // The guesses are still answered, in turn.
    EXPECT_GE(failures, elapsed / ZIRServer::kFailedLogOnIntervalMs / 2);
    guessers.clear();
    const QDateTime end = Clock::now();
    expectUnbrokenRecording();   // the program's end writes the last minute's summary

    ASSERT_TRUE(ZirAccessLog::WaitForFiles(60000));
    QFile f(dayFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    EXPECT_TRUE(after.startsWith(before));
    EXPECT_FALSE(QFile::exists(rolledFile));
    // Every failure is in the file: on its own line, or counted in its minute's summary.
    const QRegularExpression single(QStringLiteral("^(\\d\\d:\\d\\d):\\d\\d   Client Logon Failed: 127\\.1\\.\\d+\\.\\d+\\(127\\.1\\.\\d+\\.\\d+\\) "
                                                  "attempted to log into service News\r$"));
    const QRegularExpression summary(QStringLiteral("^(\\d\\d:\\d\\d):\\d\\d   Client Logon Failed: (\\d+) more attempts? from (\\d+) address(?:es)? .*"
                                                   "attempted to log into service News\r$"));
    QMap<QString, int> singles;
    QSet<QString> summedMinutes;
    int summed = 0;
    for (const QByteArray& line : after.split('\n')) {
        const QString text = QString::fromLatin1(line);
        if (const auto m = single.match(text); m.hasMatch())
            ++singles[m.captured(1)];
        if (const auto m = summary.match(text); m.hasMatch()) {
            EXPECT_FALSE(summedMinutes.contains(m.captured(1))) << line.constData();
            summedMinutes.insert(m.captured(1));
            summed += m.captured(2).toInt();
            EXPECT_EQ(m.captured(2), m.captured(3)) << "each guess came from its own address: " << line.constData();
        }
    }
    int written = 0;
    for (auto it = singles.cbegin(); it != singles.cend(); ++it) {
        EXPECT_LE(it.value(), FailedLogOnSummary::kEntriesPerMinute) << it.key().toStdString();
        written += it.value();
    }
    EXPECT_EQ(written + summed, failures);
    EXPECT_GT(summed, 0);
    EXPECT_LE(singles.size(), start.secsTo(end) / 60 + 2);
}

// However many entries peers cause, a day's access log file rolls over at its size limit: the
// day's earlier entries stay in one earlier file, the newest in the day's file, each whole.
TEST_F(DlsAttackTest, TheAccessLogRollsOverAtItsLimit)
{
    load(m_serverPort.number());
    ZirAccessLog& accessLog = m_window->Dls()->AccessLog();
    constexpr qint64 kLimit = 4096;
    accessLog.setMaxFileBytes(kLimit);
    Playout playout(m_port);
    ASSERT_TRUE(playout.connected());
    ASSERT_TRUE(playout.logOn());
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(playout.exchange("SET_DLS Now playing number " + QByteArray::number(i) + "\r", "OK\r"));
    const QDate today = Clock::now().date();
    ASSERT_TRUE(ZirAccessLog::WaitForFiles(60000));
    QFile current(accessLog.FileFor(today));
    QFile rolled(accessLog.RolledFileFor(today));
    ASSERT_TRUE(current.open(QIODevice::ReadOnly));
    ASSERT_TRUE(rolled.open(QIODevice::ReadOnly));
    const QByteArray newest = current.readAll();
    const QByteArray earlier = rolled.readAll();
    EXPECT_LE(newest.size(), kLimit);
    EXPECT_LE(earlier.size(), kLimit);
    EXPECT_GT(earlier.size(), kLimit / 2);
    EXPECT_TRUE(newest.endsWith("set to: Now playing number 199\r\n\r\n"));
    EXPECT_TRUE(earlier.endsWith("\r\n\r\n"));
    const QRegularExpression entry(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d   ((Set|Cleared) DLS Text for service News|Client Logon)"));
    for (const QByteArray& text : {earlier, newest}) {
        const QList<QByteArray> lines = text.split('\n');
        for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
            EXPECT_TRUE(entry.match(QString::fromLatin1(lines[i]).chopped(1)).hasMatch()) << lines[i].constData();
            EXPECT_EQ(lines[i + 1], "\r");
        }
    }
    run(3000);
    expectUnbrokenRecording();
}

// 100 addresses, 8 connections each, that send and never read, and reconnect every second when they
// are dropped or turned away: a playout system never seen before gets its greeting and logs on
// every time (it takes the slot of the stranger that has waited longest, and no stranger outlasts
// its turn by reconnecting), and one that has logged on before gets in without displacing anyone.
TEST_F(DlsAttackTest, ANewcomerGetsInPastAHundredAddressesThatReconnect)
{
    load(m_serverPort.number());
    ASSERT_NO_FATAL_FAILURE(logOnOnce());
    constexpr int kAddresses = 100;
    constexpr int kPerAddress = ZIRServer::kMaxWaitingPerAddress;
    constexpr int kStrangerSlots = ZIRServer::kMaxClients - ZIRServer::kSlotsKeptForKnownPeers;
    std::vector<std::unique_ptr<RawPeer>> peers(kAddresses * kPerAddress);
    // Every connection that has ended comes back, a few dozen at a time, each taken or turned away
    // before the next ones (so none waits in the listening queue for later).
    auto reconnect = [&] {
        std::vector<RawPeer*> fresh;
        for (size_t i = 0; i < peers.size(); ++i) {
            if (peers[i] && !peers[i]->ended())
                continue;
            peers[i] = std::make_unique<RawPeer>(m_port, 4096, QStringLiteral("127.20.0.%1").arg(i / kPerAddress + 1));
            peers[i]->push("RS_DLS_CLIENT\rRS_DLS_VERSION 1\r");
            fresh.push_back(peers[i].get());
            if (fresh.size() == 30 || i + 1 == peers.size()) {
                ASSERT_TRUE(testsupport::pollUntil([&] {
                    return std::all_of(fresh.begin(), fresh.end(), [](const RawPeer* p) { return p->settled(); });
                }, kWaitMs));
                fresh.clear();
            }
        }
    };
    int greeted = 0;
    int loggedOn = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        for (int second = 0; second < 3; ++second) {
            ASSERT_NO_FATAL_FAILURE(reconnect());
            run(1000);
        }
        ASSERT_NO_FATAL_FAILURE(reconnect());
        ASSERT_EQ(server().connectionCount(), kStrangerSlots);
        Playout newcomer(m_port, QStringLiteral("127.98.0.%1").arg(round + 1));
        ASSERT_TRUE(newcomer.connected());
        if (newcomer.exchange("RS_DLS_CLIENT\r", "RS_DLS_SERVER\r"))
            ++greeted;
        if (newcomer.logOn() && newcomer.exchange("SET_DLS A newcomer\r", "OK\r"))
            ++loggedOn;
        EXPECT_EQ(server().currentText(kService), QStringLiteral("A newcomer"));
        EXPECT_TRUE(newcomer.exchange("CLOSE_DLS\r", "OK\r"));
    }
    EXPECT_EQ(greeted, 10);
    EXPECT_EQ(loggedOn, 10);
    EXPECT_GT(server().refusedConnections(), 0);
    // One that has logged on before takes a slot kept for it: no stranger is displaced.
    const int dropped = server().droppedConnections();
    Playout known(m_port, QStringLiteral("127.98.0.1"));
    ASSERT_TRUE(known.connected());
    EXPECT_TRUE(known.logOn());
    EXPECT_EQ(server().droppedConnections(), dropped);
    EXPECT_TRUE(known.exchange("CLOSE_DLS\r", "OK\r"));
    ASSERT_NO_FATAL_FAILURE(endEveryConnection(peers));
    expectUnbrokenRecording();
}

// 100 addresses, 8 connections each, that guess the password and come back as soon as they are
// answered or turned away: every slot open to strangers comes to hold a guess waiting for its
// answer, and a playout system never seen before still logs on at its first attempt every time
// (it takes the slot of one of them); the guesses are answered at their pace all the same.
TEST_F(DlsAttackTest, ANewcomerLogsOnAtItsFirstAttemptPastAHundredAddressesGuessingPasswords)
{
    load(m_serverPort.number());
    constexpr int kAddresses = 100;
    constexpr int kPerAddress = ZIRServer::kMaxWaitingPerAddress;
    constexpr int kStrangerSlots = ZIRServer::kMaxClients - ZIRServer::kSlotsKeptForKnownPeers;
    constexpr int kNewcomers = 10;
    int failures = 0;
    QObject listening;
    QObject::connect(&server(), &ZIRServer::ClientLogin, &listening,
                     [&](const QString&, bool ok, const QString&, QString&) { failures += ok ? 0 : 1; });
    std::vector<std::unique_ptr<RawPeer>> peers(kAddresses * kPerAddress);
    int guess = 0;
    // The connections that have ended come back, a few dozen at a time.
    auto reconnect = [&] {
        int fresh = 0;
        for (size_t i = 0; i < peers.size() && fresh < 60; ++i) {
            if (peers[i] && !peers[i]->ended())
                continue;
            peers[i] = std::make_unique<RawPeer>(m_port, 4096, QStringLiteral("127.22.0.%1").arg(i / kPerAddress + 1));
            peers[i]->push("SERVICE " + kService.toLatin1() + "\rPASSWORD guess " + QByteArray::number(++guess) + "\r");
            ++fresh;
        }
    };
    const qint64 startMs = Clock::elapsedMs();
    int loggedOn = 0;
    for (int round = 0; round < kNewcomers; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(testsupport::pollUntil([&] {
            reconnect();
            step();
            return server().logOnsWaitingForTurn() == kStrangerSlots;
        }, kWaitMs));
        Playout newcomer(m_port, QStringLiteral("127.97.0.%1").arg(round + 1));
        ASSERT_TRUE(newcomer.connected());
        if (newcomer.logOn() && newcomer.exchange("SET_DLS A newcomer\r", "OK\r"))
            ++loggedOn;
        EXPECT_EQ(server().currentText(kService), QStringLiteral("A newcomer"));
        EXPECT_TRUE(newcomer.exchange("CLOSE_DLS\r", "OK\r"));
    }
    EXPECT_EQ(loggedOn, kNewcomers);
    // A guess whose slot went to a newcomer, or to an address of the crowd before it guessed (each
    // address once), is told at once and owes its turn; the others are told at the failure rate.
    const qint64 elapsed = Clock::elapsedMs() - startMs;
    EXPECT_LE(failures, ZIRServer::kFailedLogOnBurst + elapsed / ZIRServer::kFailedLogOnIntervalMs + kAddresses + kNewcomers)
        << elapsed << " ms";
    ASSERT_NO_FATAL_FAILURE(endEveryConnection(peers));
    expectUnbrokenRecording();
}

// Under a burst of failed log-ons from ever new addresses, whose answers wait their turn, the right
// password from an address never seen before is answered at once (the clock does not move), and
// a wrong one from another waits its turn as the others do.
TEST_F(DlsAttackTest, ARightPasswordNeverWaitsBehindOthersFailures)
{
    load(m_serverPort.number());
    std::vector<std::unique_ptr<RawPeer>> guessers;
    for (int i = 0; i < ZIRServer::kFailedLogOnBurst + 9; ++i) {
        guessers.push_back(std::make_unique<RawPeer>(m_port, 0, QStringLiteral("127.21.0.%1").arg(i + 1)));
        guessers.back()->push("SERVICE " + kService.toLatin1() + "\rPASSWORD guess " + QByteArray::number(i) + "\r");
    }
    ASSERT_TRUE(testsupport::pollUntil([&] { return server().logOnsWaitingForTurn() == 9; }, kWaitMs));
    Playout newcomer(m_port, QStringLiteral("127.99.0.1"));
    ASSERT_TRUE(newcomer.connected());
    EXPECT_TRUE(newcomer.logOn());
    EXPECT_TRUE(newcomer.exchange("SET_DLS Straight in\r", "OK\r"));
    EXPECT_EQ(server().currentText(kService), QStringLiteral("Straight in"));
    Playout mistaken(m_port, QStringLiteral("127.99.0.2"));
    ASSERT_TRUE(mistaken.connected());
    mistaken.send("SERVICE " + kService.toLatin1() + "\rPASSWORD wrong\r");
    ASSERT_TRUE(testsupport::pollUntil([&] { return server().logOnsWaitingForTurn() == 10; }, kWaitMs));
    EXPECT_TRUE(mistaken.received().isEmpty());
    // The waiting answers come one every interval, the mistaken one's last (within the time a
    // connection that has not logged on may stay).
    run(10 * ZIRServer::kFailedLogOnIntervalMs + 100);
    ASSERT_TRUE(testsupport::pollUntil([&] { return mistaken.received() == "FAIL\r"; }, kWaitMs)) << mistaken.received().constData();
    EXPECT_EQ(server().logOnsWaitingForTurn(), 0);
    EXPECT_TRUE(newcomer.exchange("CLOSE_DLS\r", "OK\r"));
    expectUnbrokenRecording();
}

// The playout systems that have logged on are kept across a restart of the program, in a file of
// its own that only its user can read: after the restart, with every slot open to strangers taken,
// one of them takes a slot kept for it instead of displacing a stranger, as it did before.
TEST_F(DlsAttackTest, APeerThatLoggedOnBeforeARestartIsKnownAfterIt)
{
    load(m_serverPort.number());
    {
        Playout earlier(m_port, QStringLiteral("127.0.30.1"));
        ASSERT_TRUE(earlier.connected());
        ASSERT_TRUE(earlier.logOn());
        ASSERT_TRUE(earlier.exchange("CLOSE_DLS\r", "OK\r"));
    }
    const QString file = DlsHost::KnownPeersFileFor(QString());
    ASSERT_TRUE(m_window->RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
    m_program.reset();
    m_window = nullptr;
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        EXPECT_EQ(f.readAll(), QByteArray("Arvo DLS peers 1\n127.0.30.1\n"));
        EXPECT_EQ(int(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther)), 0);
    }

    load(m_serverPort.number());
    EXPECT_EQ(server().knownPeers(), QStringList{QStringLiteral("127.0.30.1")});
    constexpr int kStrangerSlots = ZIRServer::kMaxClients - ZIRServer::kSlotsKeptForKnownPeers;
    std::vector<std::unique_ptr<RawPeer>> strangers;
    for (int i = 0; i < kStrangerSlots; ++i)
        strangers.push_back(std::make_unique<RawPeer>(m_port, 0, QStringLiteral("127.0.31.%1").arg(i + 1)));
    ASSERT_TRUE(testsupport::pollUntil([&] { return server().connectionCount() == kStrangerSlots; }, kWaitMs));
    const int dropped = server().droppedConnections();
    Playout back(m_port, QStringLiteral("127.0.30.1"));
    ASSERT_TRUE(back.connected());
    EXPECT_TRUE(back.logOn());
    EXPECT_EQ(server().droppedConnections(), dropped);
    EXPECT_EQ(server().connectionCount(), kStrangerSlots + 1);
    for (const auto& s : strangers)
        EXPECT_FALSE(s->ended());
}

// The playout systems known from before are read from the program's own file only: a symbolic link
// in its place, to a list elsewhere naming an address, is not followed (the debug log says so), and
// that address is a stranger when it comes: with every slot open to strangers taken, it takes a
// stranger's slot rather than one kept for known peers. The list the link points to is left as it is.
TEST_F(DlsAttackTest, AKnownPeersFileThatIsALinkIsNotRead)
{
    const QString file = DlsHost::KnownPeersFileFor(QString());
    const QString elsewhere = m_folder + QStringLiteral("/elsewhere");
    const QByteArray list("Arvo DLS peers 1\n127.0.30.1\n");
    {
        QFile f(elsewhere);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(list), list.size());
    }
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    ASSERT_TRUE(QFile::link(elsewhere, file));
    const QString debugFolder = m_folder + QStringLiteral("/debug");
    ASSERT_TRUE(QDir().mkpath(debugFolder));
    GeneralUtilities::SetDebugPath(debugFolder);
    GeneralUtilities::SetDebugLevel(5);

    load(m_serverPort.number());
    EXPECT_EQ(server().knownPeers(), QStringList());
    QString debugLog;
    for (const QString& name : QDir(debugFolder).entryList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile f(debugFolder + QLatin1Char('/') + name);
        if (f.open(QIODevice::ReadOnly))
            debugLog += QString::fromLatin1(f.readAll());
    }
    EXPECT_TRUE(debugLog.contains(QStringLiteral("The DLS server's known peers are not read from %1: it is a symbolic link").arg(file)))
        << debugLog.toStdString();

    constexpr int kStrangerSlots = ZIRServer::kMaxClients - ZIRServer::kSlotsKeptForKnownPeers;
    std::vector<std::unique_ptr<RawPeer>> strangers;
    for (int i = 0; i < kStrangerSlots; ++i)
        strangers.push_back(std::make_unique<RawPeer>(m_port, 0, QStringLiteral("127.0.31.%1").arg(i + 1)));
    ASSERT_TRUE(testsupport::pollUntil([&] { return server().connectionCount() == kStrangerSlots; }, kWaitMs));
    const int dropped = server().droppedConnections();
    {
        Playout named(m_port, QStringLiteral("127.0.30.1"));
        ASSERT_TRUE(named.connected());
        EXPECT_TRUE(named.logOn());
        EXPECT_EQ(server().droppedConnections(), dropped + 1);
        EXPECT_EQ(server().connectionCount(), kStrangerSlots);
        EXPECT_TRUE(named.exchange("CLOSE_DLS\r", "OK\r"));
    }
    strangers.clear();
    ASSERT_TRUE(m_window->RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
    m_program.reset();
    m_window = nullptr;
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    QFile f(elsewhere);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), list);
}

}  // namespace
