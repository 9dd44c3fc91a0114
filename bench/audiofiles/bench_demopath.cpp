// The recording path without any window: a virtual tone through the record control and a log's
// recorder (CLogRecorder, wired as a log window wires it) into a WAV and an MP3 output, on the
// simulated clock as fast as it goes. For the scripts under bench/ that compare its CPU with the ffmpeg tool's and
// watch its resident memory over simulated days. Prints "hour <n> rss_kb <k>" after every
// simulated hour and, at the end, "cpu_user_s", "cpu_sys_s" and "minflt".
#include "Common/Components/Streaming/gwaverecord.h"
#include "demo/demolog.h"
#include "capture/engine/cevent.h"
#include "capture/engine/clogrecorder.h"
#include "logproc/common/cstream.h"
#include "shared/general/cbderr.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "platform/clock/clock.h"
#include "platform/widgetry/datetimeutilities.h"
#include "shared/logmodel/clog.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;
constexpr int kBlockBytes = kSampleRate * kChannels * 2 / 10;

long residentKb()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString output;
    qint64 seconds = 3600;
    int perHour = 120;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--output"))
            output = args[i + 1];
        else if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--segments-per-hour"))
            perHour = args[i + 1].toInt();
    }
    if (output.isEmpty() || seconds <= 0 || perHour <= 0) {
        std::fprintf(stderr, "usage: %s --output <folder> [--seconds N] [--segments-per-hour N]\n", argv[0]);
        return 2;
    }
    const QString logFolder = QDir(output).filePath(QStringLiteral("Log1"));
    QDir().mkpath(logFolder);

    CLogRecorder logRecorder;
    CLog& log = *logRecorder.Log();
    log.setName(QStringLiteral("Bench"));
    log.LoadDefaults(LogSettings::All & ~LogSettings::Name);
    log.setlogNum(1);
    log.setNumLogSegmentsPerHour(perHour);
    DemoLog::setOutputs(log, {DemoLog::wavFormat(kSampleRate, kChannels), DemoLog::mp3Format(kSampleRate, kChannels, 128)});
    if (!log.SaveLog(logFolder, LogSettings::All)) {
        std::fprintf(stderr, "cannot write the log's settings\n");
        return 1;
    }

    std::unique_ptr<GWaveRecord> recorder(GWaveRecord::OnVirtualDevice(QStringLiteral("tone:440,660")));
    recorder->setSampleRate(kSampleRate);
    recorder->setNumberChannels(kChannels);
    recorder->setWaveBufferLength(kBlockBytes);
    recorder->setNumberWaveBuffers(10);
    // Midnight of a fixed day: the run's hours are whole simulated hours.
    platform::Clock::setSimulated(QDateTime(QDate(2026, 1, 5), QTime(0, 0), platform::Clock::timeZone()));

    CStream& stream = *logRecorder.Stream();
    stream.setLogNum(1);
    stream.setLogPath(logFolder);
    stream.setSampleRate(kSampleRate);
    stream.setChannels(kChannels);
    stream.setChannelMode(2);
    stream.setSoundCardDevNum(1);

    bool failed = false;
    int segments = 0;
    QObject::connect(recorder.get(), &GWaveRecord::BufferReceived,
                     [&](void* data, qint32 bytes) { logRecorder.BufferReceived(data, bytes); });
    QObject::connect(&logRecorder, &CLogRecorder::StartRecordEngine, [&] {
        if (recorder->StartGlidewave() != 0)
            failed = true;
    });
    QObject::connect(&logRecorder, &CLogRecorder::StopRecordEngine, [&] {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        recorder->ReturnAudio();
        recorder->StopGlidewave();
    });
    QObject::connect(&logRecorder, &CLogRecorder::GetBufferLength,
                     [&](qint32& bytes) { bytes = recorder->WaveBufferLength() * recorder->NumberWaveBuffers(); });
    QObject::connect(&logRecorder, &CLogRecorder::GetBufferLengthSecs, [&](double& secs) {
        secs = double(recorder->WaveBufferLength()) * recorder->NumberWaveBuffers() / (kSampleRate * kChannels * 2);
    });
    QObject::connect(&logRecorder, &CLogRecorder::GetRecordFormat,
                     [](WaveFormatRecord& f) { f = WaveFormatRecord::pcm(kSampleRate, kChannels, 16); });
    QObject::connect(&logRecorder, &CLogRecorder::NonFatalError, [&](CBDErr& e) {
        failed = true;
        std::fprintf(stderr, "recorder: %s\n", qPrintable(e.description));
    });
    QObject::connect(&logRecorder, &CLogRecorder::AddToEventHistoryEvent, [&](const QString& text) {
        if (text.startsWith(QLatin1String("Closed: ")))
            ++segments;
    });
    logRecorder.StartLogging();
    if (failed) {
        std::fprintf(stderr, "cannot start recording\n");
        return 1;
    }

    const qint64 totalMs = seconds * 1000;
    qint64 simulatedMs = 0;
    QTimer driver;
    driver.setInterval(0);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (simulatedMs < totalMs && !failed) {
            const qint64 step = std::min<qint64>(1000, totalMs - simulatedMs);
            platform::Clock::advance(step);
            simulatedMs += step;
            if (simulatedMs % 3600000 == 0) {
                // Heap in use beside the resident set: a rise in both is a leak, in the resident
                // set alone the allocator's own layout.
                const struct mallinfo2 heap = mallinfo2();
                std::printf("hour %lld rss_kb %ld heap_in_use_kb %zu heap_arena_kb %zu\n",
                            static_cast<long long>(simulatedMs / 3600000), residentKb(), heap.uordblks / 1024,
                            (heap.arena + heap.hblkhd) / 1024);
                std::fflush(stdout);
            }
            return;
        }
        driver.stop();
        logRecorder.StopLogging();
        QCoreApplication::quit();
    });
    driver.start();
    app.exec();

    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    std::printf("segments %d\n", segments);
    std::printf("cpu_user_s %.3f\ncpu_sys_s %.3f\nminflt %ld\n", u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6,
                u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6, u.ru_minflt);
    return failed ? 1 : 0;
}
