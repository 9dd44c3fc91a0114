// The wall clock set while the capture program records, through the program as built with a frame
// counter as its card. On the simulated clock, set back: the step is said in the action log and the
// debug log, the segment it falls in keeps what it holds, the new audio goes beside it at its time,
// and every frame is recorded once at the time the clock said when it was captured (read with
// FFmpeg). On the system clock, set by the test (the clock-step module) back across an hour and
// forward again while a DLS text is open: every record of the mark files within its hour, each text
// from its arrival, each record a set ends going on at the new time.
#include "capture/engine/tests/formats.h"
#include "capture/shell/app/tests/programrun.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "shared/general/settingskeys.h"
#include "shared/logtypes/markfile.h"
#include "testsupport/clockstep.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/polling.h"
#include "testsupport/reservedport.h"
#include "testsupport/testsandbox.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr qint64 kSetAtSeconds = 100;   // of the run, begun at 10:29:00
constexpr qint64 kSetSeconds = -30;
constexpr qint64 kRunSeconds = 220;

// A run of the program: its folder, its log's folder (made) and its environment: the store emptied,
// a frame counter as its card, data and state folders of its own, offscreen, in UTC.
struct ProgramRun {
    QString root;
    QString logFolder;
    QProcessEnvironment env;
};

ProgramRun prepareRun(const QString& name)
{
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    ProgramRun run;
    run.root = QFileInfo(testsupport::makeTempFolder(name)).canonicalFilePath();
    run.logFolder = run.root + QStringLiteral("/Log1");
    platform::RegistryStore::instance().deleteKey(SettingsKeys::kCaptureKey);
    const QString devices = QStringLiteral("in:ramp:frames;out:sink");
    qputenv("ARVO_VIRTUAL_DEVICES", devices.toLocal8Bit());
    platform::WaveDevices::useDefaultDeclarations();
    EXPECT_TRUE(QDir().mkpath(run.logFolder));
    run.env = QProcessEnvironment::systemEnvironment();
    run.env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), run.root + QStringLiteral("/data"));
    run.env.insert(QStringLiteral("XDG_STATE_HOME"), run.root + QStringLiteral("/state"));
    run.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    run.env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    run.env.insert(QStringLiteral("ARVO_VIRTUAL_DEVICES"), devices);
    return run;
}

TEST(ClockSetProgram, ASetBackClockIsSaidAndFollowedWithNothingOverwritten)
{
    ProgramRun run = prepareRun(QStringLiteral("clockset"));
    const QString& root = run.root;
    const QString& logFolder = run.logFolder;
    QProcessEnvironment& env = run.env;
    ASSERT_TRUE(programrun::seedLog(1, logFolder, QStringLiteral("Clock set"), 60, {enginetest::wavFormat(kRate, 1)}, kRate, 1));

    const QDate day = QDate::currentDate().addDays(-2);
    env.insert(QStringLiteral("ARVO_BENCH_SIMULATED_RUN"), day.toString(Qt::ISODate) + QStringLiteral("T10:29:00/%1/%2:%3")
                                                               .arg(kRunSeconds)
                                                               .arg(kSetAtSeconds)
                                                               .arg(kSetSeconds));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral(HARVESTOR_PROGRAM), {QStringLiteral("/DEBUG"), QStringLiteral("/DISABLETIMERS")});
    ASSERT_TRUE(p.waitForFinished(300000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    // Noticed within the second the program's clock moves on in.
    const QString said = QStringLiteral("The system clock was set back by 30.000 s, from 10:30:4");
    EXPECT_EQ(programrun::timesLogged(logFolder, said.toLatin1().constData()), 1) << programrun::actionLogs(logFolder).toStdString();
    QString debug;
    for (const QString& path : programrun::filesUnder(root + QStringLiteral("/state")))
        if (QFile f(path); path.endsWith(QLatin1String(".log")) && f.open(QIODevice::ReadOnly))
            debug += QString::fromUtf8(f.readAll());
    EXPECT_TRUE(debug.contains(said)) << debug.right(3000).toStdString();

    // Name, length (s), and whether the file holds the audio after the step (made beside the one
    // recorded before it). The last one ends where the run was closed.
    struct Expected {
        const char* name;
        double seconds;
    } const expected[] = {{"1000/102900a.wav", 60},   {"1000/103000a.wav", 40}, {"1000/103000a_2.wav", 60},
                          {"1000/103100a.wav", 60},   {"1000/103200a.wav", 10}};
    const QString dayFolder = logFolder + QLatin1Char('/') + day.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('/');
    QStringList wavs;
    for (const QString& path : programrun::filesUnder(logFolder))
        if (path.endsWith(QLatin1String(".wav")))
            wavs << path.mid(dayFolder.size());
    QStringList names;
    for (const Expected& e : expected)
        names << QString::fromLatin1(e.name);
    EXPECT_EQ(wavs, names);

    const qint64 stepFrame = kSetAtSeconds * kRate;
    const qint64 setFrames = kSetSeconds * kRate;
    std::vector<int> seen(size_t(kRunSeconds + 5) * kRate, 0);
    for (const Expected& e : expected) {
        const QString name = QString::fromLatin1(e.name);
        const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(dayFolder + name);
        ASSERT_TRUE(decoded.ran && decoded.exitCode == 0) << e.name << ": " << decoded.err.toStdString();
        const qint64 count = decoded.out.size() / 2;
        std::vector<qint16> samples(static_cast<size_t>(count));
        std::memcpy(samples.data(), decoded.out.constData(), size_t(count) * 2);
        EXPECT_EQ(count, qint64(e.seconds * kRate)) << e.name;
        const bool beside = name.contains(QLatin1Char('_'));
        // The file's first frame, counted on the clock from the run's start at 10:29:00.
        const qint64 first = ((name.mid(7, 2).toInt() - 29) * 60 + name.mid(9, 2).toInt()) * qint64(kRate);
        qint64 wrong = 0;
        for (qint64 i = 0; i < count; ++i) {
            const qint64 at = first + i;
            qint64 frame = !beside && at < stepFrame ? at : -1;
            if (frame < 0 && at - setFrames >= stepFrame)
                frame = at - setFrames;
            const qint16 want = frame < 0 ? 0 : qint16(quint16(quint64(frame) & 0xFFFF));
            if (samples[size_t(i)] != want)
                ++wrong;
            else if (frame >= 0 && frame < qint64(seen.size()))
                ++seen[size_t(frame)];
        }
        EXPECT_EQ(wrong, 0) << e.name;
    }
    qint64 recorded = 0;
    while (recorded < qint64(seen.size()) && seen[size_t(recorded)] == 1)
        ++recorded;
    EXPECT_EQ(recorded, kRunSeconds * kRate) << "every frame once, from the first";
}

// A playout system's DLS client: logs on to a service of the program's DLS server and sends texts,
// each answered before the next.
class DlsClient {
public:
    DlsClient(quint16 port, const QByteArray& service, const QByteArray& password)
        : m_port(port), m_service(service), m_password(password)
    {
    }
    // Connected and logged on; tries again until the program listens, at most timeoutMs.
    bool logOn(int timeoutMs)
    {
        return testsupport::pollUntil(
            [this] {
                m_socket.abort();
                m_socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
                return m_socket.waitForConnected(1000) && ask("RS_DLS_CLIENT") == "RS_DLS_SERVER" &&
                       ask("RS_DLS_VERSION 1") == "OK" && ask("SERVICE " + m_service + "\rPASSWORD " + m_password) == "OK";
            },
            timeoutMs);
    }
    bool send(const QByteArray& text) { return ask("SET_DLS " + text) == "OK"; }

private:
    // The server's answer to one line; empty when none came within 30 s.
    QByteArray ask(const QByteArray& line)
    {
        m_socket.write(line + '\r');
        m_socket.flush();
        for (;;) {
            if (const qsizetype end = m_pending.indexOf('\r'); end >= 0) {
                const QByteArray answer = m_pending.left(end);
                m_pending.remove(0, end + 1);
                if (m_pending.startsWith('\n'))
                    m_pending.remove(0, 1);
                return answer;
            }
            if (!m_socket.waitForReadyRead(30000))
                return {};
            m_pending += m_socket.readAll();
        }
    }

    QTcpSocket m_socket;
    QByteArray m_pending;
    const quint16 m_port;
    const QByteArray m_service;
    const QByteArray m_password;
};

TEST(ClockSetProgram, MarksOfATextOpenAcrossSetsAtAnHourStayInTheirHours)
{
    ProgramRun run = prepareRun(QStringLiteral("clocksetmarks"));
    const QString& logFolder = run.logFolder;
    QProcessEnvironment& env = run.env;
    ASSERT_TRUE(programrun::seedLogs({{logFolder, QStringLiteral("Clock set"), 60, {enginetest::wavFormat(8000, 1)},
                                       QStringLiteral("STEPS"), QStringLiteral("St3ps")}},
                                     8000, 1));
    testsupport::ReservedPort port;
    ASSERT_NE(port.number(), 0);
    testsupport::ClockStepFile clock(run.root + QStringLiteral("/clock"));
    // The DLS server's port 4000 is one of the test's own; the wall clock is the test's to set.
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(OWNPORT_MODULE " ") + testsupport::ClockStepFile::module());
    env.insert(QStringLiteral("ARVO_OWN_PORT_FROM"), QStringLiteral("4000"));
    env.insert(QStringLiteral("ARVO_OWN_PORT_TO"), QString::number(port.number()));
    env.insert(QStringLiteral("ARVO_CLOCKSTEP_FILE"), clock.path());
    const std::unique_ptr<QProcess> program = programrun::start(QStringLiteral(HARVESTOR_PROGRAM), env);

    // The program's clock (stored time is UTC here), in ms of the epoch.
    const auto programMs = [&] { return QDateTime::currentMSecsSinceEpoch() + clock.offsetNs() / 1000000; };
    constexpr qint64 kHourMs = 3600000;
    int sets = 0;
    // Moves the program's clock by ms and waits until the log has said so (it follows it then).
    const auto set = [&](qint64 ms) {
        clock.step(ms);
        ++sets;
        return testsupport::pollUntil(
            [&] { return programrun::timesLogged(logFolder, "The system clock was set") == sets; }, 60000);
    };
    DlsClient dls(port.number(), "STEPS", "St3ps");
    ASSERT_TRUE(testsupport::pollUntil([&] { return programrun::timesLogged(logFolder, "Arvo Started") == 1; }, 120000));
    ASSERT_TRUE(dls.logOn(60000));

    // 10 s before an hour: a text; the clock goes on into the hour, is set back 30 s, forward 60 s,
    // and another text follows.
    const qint64 hourMs = (programMs() / kHourMs + 2) * kHourMs;   // a set of an hour or more
    ASSERT_TRUE(set(hourMs - 10000 - programMs()));
    const qint64 beforeSent = programMs();
    ASSERT_TRUE(dls.send("Before"));
    const qint64 beforeAnswered = programMs();
    ASSERT_LT(beforeAnswered, hourMs);
    ASSERT_TRUE(testsupport::pollUntil([&] { return programMs() >= hourMs + 2000; }, 60000));
    const qint64 backAt = programMs();
    ASSERT_TRUE(set(-30000));
    const qint64 backSaid = programMs() + 30000;   // on the clock as it was
    const qint64 forwardAt = programMs();
    ASSERT_TRUE(set(60000));
    const qint64 forwardSaid = programMs() - 60000;
    const qint64 afterSent = programMs();
    ASSERT_TRUE(dls.send("After"));
    const qint64 afterAnswered = programMs();
    programrun::stopInOrder(*program);

    // Every record as it is on the disk: the hour it is in (ms of the epoch) and its times.
    struct Record {
        qint64 hour;
        QString text;
        double start;
        double end;
    };
    std::vector<Record> records;
    for (const QString& path : programrun::filesUnder(logFolder)) {
        if (!path.endsWith(QLatin1String(".smk")))
            continue;
        const QString hourFolder = QFileInfo(path).path();
        const QDateTime at(QDate::fromString(QFileInfo(QFileInfo(hourFolder).path()).fileName(), QStringLiteral("yyyyMMdd")),
                           QTime(QFileInfo(hourFolder).fileName().left(2).toInt(), 0), QTimeZone::utc());
        const MarkFile::ReadResult read = MarkFile::readAll(path);
        EXPECT_TRUE(read.complete) << path.toStdString();
        for (const CMark& m : read.marks) {
            // The log's own text at its start (its window's default) is marked too: held to the same rules.
            if (m.sDescription == QLatin1String("Before") || m.sDescription == QLatin1String("After"))
                records.push_back({at.toMSecsSinceEpoch(), m.sDescription, m.fStartTime, m.fEndTime});
            EXPECT_EQ(m.MarkType(), mltDLS);
            EXPECT_GE(m.fStartTime, 0.0f) << m.sDescription.toStdString();
            EXPECT_LE(m.fStartTime, m.fEndTime) << m.sDescription.toStdString();
            EXPECT_LE(m.fEndTime, 3600.0f) << m.sDescription.toStdString();
        }
    }
    // The hour before: the text from its arrival to the hour's end, and again from the time the set
    // back led to until the set forward. The hour: the text from its start to the set back, from
    // the set forward's new time to the next text, which lasts to the stop.
    QString all;
    for (const Record& r : records)
        all += QStringLiteral("%1 %2 %3-%4\n")
                   .arg(QDateTime::fromMSecsSinceEpoch(r.hour, QTimeZone::utc()).toString(Qt::ISODate), r.text)
                   .arg(r.start, 0, 'f', 3)
                   .arg(r.end, 0, 'f', 3);
    ASSERT_EQ(records.size(), 5u) << all.toStdString();
    const Record& first = records[0];
    const Record& again = records[1];
    const Record& intoHour = records[2];
    const Record& afterForward = records[3];
    const Record& after = records[4];
    const auto ms = [](const Record& r, double seconds) { return r.hour + qint64(std::llround(seconds * 1000)); };
    EXPECT_EQ(first.hour, hourMs - kHourMs);
    EXPECT_EQ(first.text, QStringLiteral("Before"));
    EXPECT_GE(ms(first, first.start), beforeSent - 5);
    EXPECT_LE(ms(first, first.start), beforeAnswered + 5);
    EXPECT_FLOAT_EQ(first.end, 3600.0f);
    EXPECT_EQ(intoHour.hour, hourMs);
    EXPECT_EQ(intoHour.text, QStringLiteral("Before"));
    EXPECT_FLOAT_EQ(intoHour.start, 0.0f);
    // Ended where the clock was when the log followed the set (by when it said so), going on 30 s
    // earlier on the clock.
    EXPECT_GE(ms(intoHour, intoHour.end), backAt - 5);
    EXPECT_LE(ms(intoHour, intoHour.end), backSaid + 5);
    EXPECT_EQ(again.hour, hourMs - kHourMs);
    EXPECT_EQ(again.text, QStringLiteral("Before"));
    EXPECT_NEAR(double(ms(again, again.start)), double(ms(intoHour, intoHour.end) - 30000), 5.0);
    EXPECT_GE(ms(again, again.end), forwardAt - 5);
    EXPECT_LE(ms(again, again.end), forwardSaid + 5);
    EXPECT_EQ(afterForward.hour, hourMs);
    EXPECT_EQ(afterForward.text, QStringLiteral("Before"));
    EXPECT_NEAR(double(ms(afterForward, afterForward.start)), double(ms(again, again.end) + 60000), 5.0);
    EXPECT_EQ(after.hour, hourMs);
    EXPECT_EQ(after.text, QStringLiteral("After"));
    EXPECT_GE(ms(after, after.start), afterSent - 5);
    EXPECT_LE(ms(after, after.start), afterAnswered + 5);
    EXPECT_FLOAT_EQ(afterForward.end, after.start);
    EXPECT_GT(after.end, after.start);
}

}  // namespace
