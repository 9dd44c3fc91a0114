// The capture program's recording road without its windows, for the scripts under bench/ that
// compare its CPU with the ffmpeg tool's and watch its memory over simulated days: log 1 of the
// settings store loaded as the main window loads it (its stream, its Arvo.ini: outputs, segment
// length), the program's record format and buffers, the program's audio engine feeding the
// recorder, the program-wide indirect-write flag (an MP3 output is recorded as a temporary WAV and
// converted by the conversion tool at each close), on the simulated clock as fast as it goes.
// The input is the first wave input device: declare "in:file:<wav>" in ARVO_VIRTUAL_DEVICES.
//
//   audiofiles_demopath [--seconds N] [--direct]
//
// --direct encodes MP3 in the process instead (the engine's own road, which the program does not
// ship). The simulated clock is driven as the capture program's benchmark switch drives it (it
// prints "hour <n> rss_kb <k> heap_in_use_kb <h> heap_arena_kb <a>" at the start and every
// simulated hour); at the end "segments", "cpu_user_s", "cpu_sys_s", "minflt" (this process and
// the conversions).
#include "capture/engine/clogrecorder.h"
#include "capture/shell/app/simulatedrun.h"
#include "capture/shell/core/programsettings.h"
#include "demo/demorecording.h"
#include "shared/logmodel/cstream.h"
#include "platform/clock/clock.h"
#include "platform/widgetry/childspawner.h"
#include "platform/errors/raisederror.h"
#include "shared/audiofiles/avaudio.h"
#include "capture/engine/conversionqueue.h"
#include "shared/general/cbderr.h"
#include "shared/general/guardedapplication.h"
#include "shared/logmodel/clog.h"
#include "shared/general/programthreads.h"

#include <cstdio>
#include <sys/resource.h>

namespace {

int fail(const QString& text)
{
    std::fprintf(stderr, "audiofiles_demopath: %s\n", qPrintable(text));
    return 1;
}

// Log 1 as the main window's add-log road reads it: the stream from the settings store, then the
// log's own settings from its folder.
bool loadLog(CLogRecorder& recorder, QString* error)
{
    CStream& stream = *recorder.Stream();
    if (!stream.Load(1, QString()) || !stream.Enabled()) {
        *error = QStringLiteral("log 1 is not in the settings store, or not enabled (seed it first)");
        return false;
    }
    stream.SetupFolders();
    recorder.Log()->setlogNum(1);
    if (!recorder.Log()->LoadLog(stream.LogPath(), -1)) {
        *error = QStringLiteral("cannot read the log settings in ") + stream.LogPath();
        return false;
    }
    return true;
}

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

}  // namespace

int main(int argc, char** argv)
{
    // As the capture program does: the conversions' spawner begins before anything is open.
    platform::ChildSpawner::StartEarly();
    GuardedCoreApplication app(argc, argv);
    // The log's writer closes its files before the application object and the static objects go.
    const ProgramThreads::DrainOnReturn drained;
    const QStringList args = app.arguments();
    qint64 totalSeconds = 3600;
    bool direct = false;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size()) {
            totalSeconds = args[++i].toLongLong();
        } else if (args[i] == QLatin1String("--direct")) {
            direct = true;
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--direct]\n", argv[0]);
            return 2;
        }
    }
    if (totalSeconds <= 0)
        return fail(QStringLiteral("--seconds takes a positive number"));

    AVAudio::SetWriteIndirect(!direct);
    ProgramSettings settings;
    settings.LoadGlobalSettings();
    settings.LoadLocalSettings();

    ConversionQueue conversions;   // the program's one queue, handed to its recorders
    CLogRecorder recorder;
    recorder.setConversions(&conversions);
    QString error;
    if (!loadLog(recorder, &error))
        return fail(error);
    DemoRecording feed(recorder);
    if (!feed.initialise(settings.SampleRate(), settings.Channels(), settings.BufferRatio(), settings.GVNumBuffers(),
                         &error))
        return fail(error);
    const qint16 device = recorder.Stream()->SoundCardDevNum();
    if (!feed.control(device))
        return fail(QStringLiteral("log 1 records from device %1, which is not there").arg(device));

    // Midnight of a fixed day, a segment boundary: recording starts with the first buffer in the
    // segment that holds the start, so starting on a boundary records whole segments from midnight
    // with no silence ahead of the first buffer (the comparison feeds both sides the same audio).
    // A second of audio a step, as fast as it goes, the event loop turning between steps, so the
    // record controls hand their chunks over as they do in the program.
    SimulatedRun run(QDateTime(QDate(2026, 1, 5), QTime(0, 0)), totalSeconds);
    bool failed = false;
    int segments = 0;
    const auto failWith = [&](const char* where, const QString& text) {
        failed = true;
        run.stop();
        std::fprintf(stderr, "%s: %s\n", where, qPrintable(text));
    };
    QObject::connect(&recorder, &CLogRecorder::NonFatalError, [&](CBDErr& e) { failWith("recorder", e.description); });
    QObject::connect(&feed.engine(), &AudioEngine::ErrorListEntry,
                     [&](const QString& text) { failWith("audio engine", text); });
    QObject::connect(&recorder, &CLogRecorder::AddToEventHistoryEvent, [&](const QString& text) {
        if (text.startsWith(QLatin1String("Closed: ")))
            ++segments;
    });

    run.startClock();
    try {
        recorder.StartLogging();
    } catch (const RaisedError& e) {
        return fail(QStringLiteral("cannot start recording: ") + e.Description);
    }
    if (failed)
        return fail(QStringLiteral("cannot start recording"));
    run.drive([&recorder] {
        recorder.StopLogging();
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    // The stop's files are closed by the log's writer, and the conversions of the last segments run
    // on after their close; the program waits for both before it ends, and so does this run, so
    // their cost counts.
    recorder.WaitUntilStopped();
    conversions.FinishAll();

    rusage self {};
    rusage children {};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("segments %d\n", segments);
    std::printf("cpu_user_s %.3f\ncpu_sys_s %.3f\nminflt %ld\n", seconds(self.ru_utime) + seconds(children.ru_utime),
                seconds(self.ru_stime) + seconds(children.ru_stime), self.ru_minflt + children.ru_minflt);
    return failed ? 1 : 0;
}
