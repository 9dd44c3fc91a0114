// DLS hosting over real TCP on 127.0.0.1: services registered by running logs, texts routed to every
// log whose service name matches without regard to case (as type-3 marks of real recorders), the
// access log, failed log-ons, listening restarts and removals.
#include "capture/shell/dls/dlshost.h"
#include "capture/shell/dls/ziraccesslog.h"

#include "Common/Components/DlsLink/tests/nettestutil.h"
#include "Common/Components/DlsLink/zirserver.h"
#include "capture/shell/audio/tests/shellhost.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"
#include "shared/logtypes/markfile.h"
#include "testsupport/reservedport.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace shelltest;
using nettest::Peer;
using nettest::waitFor;
using platform::Clock;

// Gives each test a DlsHost on top of a ShellHost, with a tone input, a fixed simulated time, a
// temporary folder and a reserved port. The host's signals are turned into strings in m_bounces
// and m_errors, so a test can compare what was reported and in which order. A test registers
// services with ZIRAddService, which also starts listening, then talks to the port through Peer
// and checks those lists, the mark files or the access log.
class DlsHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        // Saved before the zone is changed, because TearDown puts this value back for the tests
        // that follow.
        m_zone = Clock::timeZone();
        Clock::setTimeZone(QTimeZone::utc());
        platform::WaveDevices::setDeclarations(QStringLiteral("in:tone:440"));
        // The access log's file name and the times in its lines come from this clock:
        // 2025-04-01.log and "10:00:50" until a test runs the host further.
        Clock::setSimulated(QDateTime(QDate(2025, 4, 1), QTime(10, 0, 50), QTimeZone::utc()));
        m_folder = testsupport::makeTempFolder(QStringLiteral("dls"));
        m_host = std::make_unique<ShellHost>();
        AudioEngine::Settings s;
        s.WaveInNames = {QStringLiteral("Tone card")};
        s.SampleRate = 8000;
        s.Channels = 1;
        // A failed ASSERT here ends SetUp and the test body is not run, but TearDown still is;
        // resetting a null m_dls there does nothing.
        ASSERT_TRUE(m_host->engine.InitialiseWaveFormats(s));
        m_dls = std::make_unique<DlsHost>(*m_host, m_folder + QStringLiteral("/ZIR Access Logs"));
        m_port = m_serverPort.number();
        ASSERT_NE(m_port, 0);
        // Must come before the first ZIRAddService, since registering a service is what opens the
        // port.
        m_dls->dbsService().setListenPort(m_port);
        QObject::connect(m_dls.get(), &DlsHost::ErrorListEntry, [this](const QString& t) { m_errors << t; });
        // The log windows' share: a text becomes the recorder's DLS mark.
        QObject::connect(m_dls.get(), &DlsHost::BounceSetDLS, [this](qint16 n, const QString& text) {
            // The text is put in last, so a "%1" inside it would stay as it is and not be taken
            // for a placeholder.
            m_bounces << QStringLiteral("set %1 %2").arg(n).arg(text);
            m_host->GetLogRecorder(n)->SetDLSText(text);
        });
        // Clearing is only noted and leaves no mark, so a log that was set once and then cleared
        // ends up with exactly one mark.
        QObject::connect(m_dls.get(), &DlsHost::BounceClearDLS,
                         [this](qint16 n, const QString& text) { m_bounces << QStringLiteral("clear %1 %2").arg(n).arg(text); });
        QObject::connect(m_dls.get(), &DlsHost::BounceClientLogin, [this](qint16 n) { m_bounces << QStringLiteral("login %1").arg(n); });
        QObject::connect(m_dls.get(), &DlsHost::BounceClientTerminate,
                         [this](qint16 n) { m_bounces << QStringLiteral("logoff %1").arg(n); });
    }
    void TearDown() override
    {
        // The DLS host was built on a reference to *m_host, so it goes first; its signal
        // connections, which write to this fixture, end with it.
        m_dls.reset();
        m_host.reset();
        Clock::setSystem();
        Clock::setTimeZone(m_zone);
        platform::WaveDevices::useDefaultDeclarations();
    }
    // Adds a log with DLS logging switched on but registers no service; a test does that itself
    // through ZIRAddService. Logs are numbered in the order they are added, so the first is 1 in
    // m_bounces.
    CLogRecorder& addLog(const QString& service, const QString& name)
    {
        CLogRecorder& r = m_host->addLog(1, m_folder + QLatin1Char('/') + name, name, 1);
        r.Log()->setZIREnabled(true);
        r.Log()->ZIRServiceName = service;
        return r;
    }
    QByteArray accessLog() const
    {
        // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a
        // value. A file that cannot be opened reads as empty.
        EXPECT_TRUE(ZirAccessLog::WaitForFiles(60000));   // written by the program's workers
        QFile f(m_folder + QStringLiteral("/ZIR Access Logs/2025-04-01.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Sends one request and waits for its answer.
    static bool request(Peer& p, const QByteArray& line, const QByteArray& answer)
    {
        // Emptied before sending: an "OK\r" left from the previous request would otherwise satisfy
        // the wait at once, and emptying it after sending could lose the new answer.
        p.received.clear();
        p.send(line);
        return p.waitReceived(answer);
    }

    QTimeZone m_zone;
    QString m_folder;
    testsupport::ReservedPort m_serverPort;   // held while the server stops and starts listening
    quint16 m_port = 0;
    std::unique_ptr<ShellHost> m_host;
    // Declared after m_host so that it is also destroyed before it when the members go in reverse
    // order.
    std::unique_ptr<DlsHost> m_dls;
    QStringList m_errors;
    QStringList m_bounces;
};

TEST_F(DlsHostTest, LogsWhoseServiceNamesDifferInCaseBothGetEachTextAsAMark)
{
    CLogRecorder& news = addLog(QStringLiteral("News"), QStringLiteral("One"));
    CLogRecorder& upper = addLog(QStringLiteral("NEWS"), QStringLiteral("Two"));
    CLogRecorder& sport = addLog(QStringLiteral("Sport"), QStringLiteral("Three"));
    for (CLogRecorder* r : {&news, &upper, &sport}) {
        ASSERT_TRUE(r->StartLogging());
        m_dls->ZIRAddService(r->Log()->ZIRServiceName, QStringLiteral("pw"), QStringLiteral("Default Message in use"));
    }
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(m_dls->dbsService().isListening());
    // Each registration clears its service: "News" and "NEWS" both reach logs 1 and 2.
    EXPECT_EQ(m_bounces, (QStringList{QStringLiteral("clear 1 Default Message in use"), QStringLiteral("clear 2 Default Message in use"),
                                      QStringLiteral("clear 1 Default Message in use"), QStringLiteral("clear 2 Default Message in use"),
                                      QStringLiteral("clear 3 Default Message in use")}));
    // Drops the five entries of the registrations, so the next comparison holds only what the
    // client causes.
    m_bounces.clear();
    m_host->run(15);   // 10:01:05: the first segments are current

    Peer peer;
    ASSERT_TRUE(peer.connectTo(m_port));
    // Two commands go out in one send, yet a single answer is expected for the pair.
    ASSERT_TRUE(request(peer, "SERVICE News\rPASSWORD pw\r", "OK\r"));
    ASSERT_TRUE(request(peer, "SET_DLS Breakfast with Sam\r", "OK\r"));
    ASSERT_TRUE(request(peer, "CLEAR_DLS\r", "OK\r"));
    peer.socket.disconnectFromHost();
    // Log 2 is told after log 1, so once "logoff 2" is there the other seven entries are too and
    // the whole list can be compared.
    ASSERT_TRUE(waitFor([&] { return m_bounces.contains(QStringLiteral("logoff 2")); }));
    EXPECT_EQ(m_bounces, (QStringList{QStringLiteral("login 1"), QStringLiteral("login 2"), QStringLiteral("set 1 Breakfast with Sam"),
                                      QStringLiteral("set 2 Breakfast with Sam"), QStringLiteral("clear 1 Default Message in use"),
                                      QStringLiteral("clear 2 Default Message in use"), QStringLiteral("logoff 1"),
                                      QStringLiteral("logoff 2")}));
    // Both logs of the service hold the text as a DLS mark (written by each log's writer); the other
    // log holds none.
    ASSERT_TRUE(waitFor([&] { return !news.Busy() && !upper.Busy() && !sport.Busy(); }));
    for (CLogRecorder* r : {&news, &upper}) {
        const auto marks = MarkFile::readAll(r->CurrentHourMarkFile());
        ASSERT_EQ(marks.marks.size(), 1) << r->Log()->Name().toStdString();
        EXPECT_EQ(marks.marks[0].MarkType(), mltDLS);
        EXPECT_EQ(marks.marks[0].HardwareLine(), 2000);
        EXPECT_EQ(marks.marks[0].sDescription, QStringLiteral("Breakfast with Sam"));
    }
    // Sport was registered but never sent a text, so not even a mark file is made for it.
    EXPECT_FALSE(QFile::exists(sport.CurrentHourMarkFile()));
    // The access log has one entry for each event and not one for each log: the logon is bounced
    // to logs 1 and 2 but written once, under the service the client named. The simulated clock
    // moves only by run(15), hence 10:00:50 for the registrations and 10:01:05 for everything
    // after.
    EXPECT_EQ(accessLog(), QByteArray("10:00:50   Cleared DLS Text for service News\r\n\r\n"
                                      "10:00:50   Cleared DLS Text for service NEWS\r\n\r\n"
                                      "10:00:50   Cleared DLS Text for service Sport\r\n\r\n"
                                      "10:01:05   Client Logon: 127.0.0.1(127.0.0.1) logged into service News\r\n\r\n"
                                      "10:01:05   Set DLS Text for service News set to: Breakfast with Sam\r\n\r\n"
                                      "10:01:05   Cleared DLS Text for service News\r\n\r\n"
                                      "10:01:05   Client logged off of service: News\r\n\r\n"));
    for (CLogRecorder* r : {&news, &upper, &sport})
        r->StopLogging();
}

TEST_F(DlsHostTest, AFailedLogOnIsOnlyLoggedAndThePasswordNever)
{
    addLog(QStringLiteral("News"), QStringLiteral("One"));
    m_dls->ZIRAddService(QStringLiteral("News"), QStringLiteral("s3cret-pw"), QStringLiteral("Default"));
    // Registration has already bounced a clear to log 1; without this the emptiness check below
    // would fail for that reason.
    m_bounces.clear();
    Peer peer;
    ASSERT_TRUE(peer.connectTo(m_port));
    ASSERT_TRUE(request(peer, "SERVICE News\rPASSWORD wrong-guess\r", "FAIL\r"));
    // The client can have its FAIL before a worker has written the line, so the file is read again
    // until the line appears.
    ASSERT_TRUE(waitFor([&] { return accessLog().contains("Failed"); }));
    EXPECT_TRUE(m_bounces.isEmpty()) << m_bounces.join(QLatin1Char('|')).toStdString();
    // Compared at the end only, since the file begins with the clear entry of the registration.
    EXPECT_TRUE(accessLog().endsWith("10:00:50   Client Logon Failed: 127.0.0.1(127.0.0.1) attempted to log into service News\r\n\r\n"));
    EXPECT_FALSE(accessLog().contains("wrong-guess"));
    // Looks for the beginning of the real password, so a shortened copy of it would be found as
    // well.
    EXPECT_FALSE(m_dls->AccessLog().Text().contains(QStringLiteral("s3cret")));
}

TEST_F(DlsHostTest, ListeningRestartsWithEachRegistrationAndEndsWithTheLastRemoval)
{
    // No log is added in this test: a service can be registered, logged into and given texts with
    // no recorder behind it.
    m_dls->ZIRAddService(QStringLiteral("A"), QStringLiteral("pw"), QStringLiteral("a"));
    Peer peer;
    ASSERT_TRUE(peer.connectTo(m_port));
    ASSERT_TRUE(request(peer, "SERVICE A\rPASSWORD pw\r", "OK\r"));
    // A second registration restarts listening, reports nothing and keeps the open connection.
    m_dls->ZIRAddService(QStringLiteral("B"), QStringLiteral("pw"), QStringLiteral("b"));
    EXPECT_TRUE(m_errors.isEmpty());
    EXPECT_TRUE(m_dls->dbsService().isListening());
    // Sent without logging on again, so it shows that the first connection kept its session with
    // service A and not just its socket.
    ASSERT_TRUE(request(peer, "SET_DLS still here\r", "OK\r"));
    m_dls->ZIRChangeServicePassword(QStringLiteral("B"), QStringLiteral("new"));
    Peer second;
    ASSERT_TRUE(second.connectTo(m_port));
    ASSERT_TRUE(request(second, "SERVICE B\rPASSWORD new\r", "OK\r"));
    // Service A goes while its client is still connected; B remains, so listening must go on until
    // B is removed too.
    m_dls->ZIRRemoveService(QStringLiteral("A"));
    EXPECT_TRUE(m_dls->dbsService().isListening());
    m_dls->ZIRRemoveService(QStringLiteral("B"));
    EXPECT_FALSE(m_dls->dbsService().isListening());

    // A port held by another program: the error list hears of it and the service is kept all the same.
    QTcpServer holder;
    // Possible only after the last removal has ended listening; from here the host's own attempt
    // to listen must fail.
    ASSERT_TRUE(holder.listen(QHostAddress::Any, m_port));
    m_dls->ZIRAddService(QStringLiteral("C"), QStringLiteral("pw"), QStringLiteral("c"));
    // An ASSERT, because the next line reads the first entry and the list could be empty. The
    // count of one also shows that the earlier registrations reported nothing.
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_FALSE(m_errors[0].isEmpty());
    EXPECT_EQ(m_dls->dbsService().currentText(QStringLiteral("C")), QStringLiteral("c"));
}

TEST_F(DlsHostTest, TheAccessLogMenuShowsWhileALogHasDlsLogging)
{
    // One flag for each log to add, and the visibility expected both as the return value and in
    // the signal.
    struct Case {
        std::vector<bool> enabled;
        bool visible;
    };
    // One enabled log is enough wherever it stands, hence both {false, true} and {true, false}; no
    // logs at all counts as not visible.
    const Case cases[] = {{{}, false}, {{false}, false}, {{false, true}, true}, {{true, false}, true}, {{false, false, false}, false}};
    for (const Case& c : cases) {
        m_host->logs.clear();
        for (bool on : c.enabled)
            addLog(QStringLiteral("S"), QStringLiteral("L")).Log()->setZIREnabled(on);
        // Starts as the opposite of what is expected, so a signal that never comes fails the
        // check: for a case that should be visible it starts false.
        bool shown = !c.visible;
        auto conn = QObject::connect(m_dls.get(), &DlsHost::ZirLogMenuVisible, [&](bool v) { shown = v; });
        EXPECT_EQ(m_dls->ZIRUpdateSettings(), c.visible);
        EXPECT_EQ(shown, c.visible);
        // The lambda writes to this pass's local variable, so it has to be disconnected before the
        // next pass emits the signal again.
        QObject::disconnect(conn);
    }
    // A log number without a recorder is skipped.
    m_host->logs.clear();
    addLog(QStringLiteral("S"), QStringLiteral("L"));
    // addLog has enabled log 1, which alone would make the menu visible; the false below therefore
    // comes from its missing recorder.
    m_host->noRecorder = [](qint16 n) { return n == 1; };
    EXPECT_FALSE(m_dls->ZIRUpdateSettings());
}

}  // namespace

namespace {

// The program's debug log, at every level, in a folder of its own while it lives.
class DebugLogFolder {
public:
    DebugLogFolder() : m_folder(testsupport::makeTempFolder(QStringLiteral("debug")))
    {
        GeneralUtilities::SetDebugPath(m_folder);
        GeneralUtilities::SetDebugLevel(-1);
    }
    // The level is set for the whole program, so it is put to 0 here to keep later cases and tests
    // from logging.
    ~DebugLogFolder() { GeneralUtilities::SetDebugLevel(0); }
    QString text() const
    {
        DebugLog::flush();   // the lines are written by the debug log's thread
        QString all;
        // Joins the contents of every file in the folder, so callers need not know what the debug
        // log names its files.
        for (const QFileInfo& f : QDir(m_folder).entryInfoList(QDir::Files)) {
            QFile file(f.filePath());
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromLatin1(file.readAll());
        }
        return all;
    }

private:
    QString m_folder;
};

// Replaces the file's contents. A failed ASSERT leaves only this function, which is why callers
// wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

}  // namespace

// The playout systems known from before are read from the program's own file as it writes it: a
// symbolic link in its place is not followed, wherever it points, and a file that is no list of
// ours is ignored; either is noted in the debug log, and no address of theirs is known.
TEST_F(DlsHostTest, TheKnownPeersAreReadOnlyFromTheProgramsOwnList)
{
    const QString accessLogs = m_folder + QStringLiteral("/ZIR Access Logs");
    const QString file = DlsHost::KnownPeersFileFor(accessLogs);
    const QString elsewhere = testsupport::makeTempFolder(QStringLiteral("elsewhere")) + QStringLiteral("/list");
    ASSERT_NO_FATAL_FAILURE(writeFile(elsewhere, "Arvo DLS peers 1\n127.0.50.1\n"));
    ASSERT_NO_FATAL_FAILURE(writeFile(m_folder + QStringLiteral("/beside"), "Arvo DLS peers 1\n127.0.50.2\n"));
    const QString link = QStringLiteral("The DLS server's known peers are not read from %1: it is a symbolic link").arg(file);
    const QString damaged = QStringLiteral("The DLS server's known peers file %1 is damaged and is ignored: it does not begin "
                                           "with the line \"Arvo DLS peers 1\"").arg(file);
    // Each case makes the file in its own way, then gives the peers that must be known and the
    // debug log line expected; an empty line means that none is looked for.
    const struct {
        const char* what;
        std::function<void()> make;
        QStringList known;
        QString noted;
    } cases[] = {
        {"its own list", [&] { writeFile(file, "Arvo DLS peers 1\n127.0.50.3\n"); }, {QStringLiteral("127.0.50.3")}, QString()},
        {"a link to a list elsewhere", [&] { ASSERT_TRUE(QFile::link(elsewhere, file)); }, {}, link},
        {"a link to a list beside it", [&] { ASSERT_TRUE(QFile::link(QStringLiteral("beside"), file)); }, {}, link},
        {"a list of another kind", [&] { writeFile(file, "Arvo DLS peers 2\n127.0.50.4\n"); }, {}, damaged},
        {"an empty file", [&] { writeFile(file, QByteArray()); }, {}, damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes a link itself and not its target. Without this QFile::link would fail on the
        // existing name, and writeFile after a link case would write through the link into the
        // list it points to.
        QFile::remove(file);
        ASSERT_NO_FATAL_FAILURE(c.make());
        // Has to exist before the host, because the list is read, and any complaint logged, while
        // the host is being constructed.
        const DebugLogFolder debug;
        // A host of its own for each case: m_dls was built in SetUp, before any of these files was
        // there.
        DlsHost host(*m_host, accessLogs);
        EXPECT_EQ(host.dbsService().knownPeers(), c.known);
        if (!c.noted.isEmpty()) {
            EXPECT_TRUE(debug.text().contains(c.noted)) << debug.text().toStdString();
        }
    }
}
