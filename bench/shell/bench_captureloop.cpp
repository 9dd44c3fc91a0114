// The capture program's event loop while its logs start late in their segments, roll over, close,
// stop and are deleted: the program as harvestor builds it (main window, offscreen Qt, virtual input,
// simulated clock), 4 logs in every output format (MP3 and WMA through a WAV included). The first
// argument: 58 minutes of the hour recorded earlier (1), the same left by a killed run, its last
// segment under the writers' temporary names with headers never completed (2), or none (0). The
// second: segments per hour. One-hour segments start at 10:59:00 (the earlier audio is the segment's
// own first 58 minutes); one-minute segments at 10:59:30 (the earlier audio is the hour's segments
// 10:00 to 10:57 and the first 25 s of 10:59). Each log records through 11:00 for a few seconds, is
// stopped, and is deleted (Delete Log) at the next turn.
//
// A 20 ms timer drives the run: each of its turns starts or stops a log or moves the simulated
// clock on by one step of 20 ms (whose due timers and device audio run inside it, as the loop would
// run them), so the audio comes no faster than a card's. The gap measured is the time between two
// turns of a second 0 ms timer that does nothing else, so the longest gap is the longest time the
// loop could not come back to its timers (also while a start waits for files with the loop
// turning). It is reported per phase (the phase in which the gap began), with the entries the
// error list gained and the log folders the deletion left.
#include "capture/engine/cevent.h"
#include "capture/engine/clogrecorder.h"
#include "capture/shell/app/captureprogram.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/shellstate.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/core/logwindowlist.h"
#include "platform/clock/clock.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/audiofiles/multimediaapi.h"
#include "shared/audiofiles/partfile.h"
#include "shared/general/lockpassword.h"
#include "shared/general/settingskeys.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logmodel/cstream.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "testsupport/testsandbox.h"
#include "shared/general/programthreads.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <cmath>
#include <functional>

#include <unistd.h>

namespace {

constexpr int kLogs = 4;
constexpr int kRate = 44100;
constexpr qint64 kStepMs = 20;

std::shared_ptr<IAudioFormat> codec(int type, int kbps, bool indirect)
{
    auto f = ChooseAudioClass(type);
    CommonFormat c = f->CommonFormat();
    c.setSampleRate(kRate);
    c.setChannels(2);
    c.setBitRate(kbps);
    f->setCommonFormat(c);
    if (auto nct = std::dynamic_pointer_cast<CAudioNCT>(f))
        nct->setWriteIndirect(indirect);
    return f;
}

std::shared_ptr<IAudioFormat> wav(int tag)
{
    auto f = ChooseAudioClass(2);
    CommonFormat c = f->CommonFormat();
    c.setSampleRate(kRate);
    c.setChannels(2);
    c.setBitsPerSample(tag == 1 ? 16 : 4);
    c.setFormatTag(qint16(tag));
    f->setCommonFormat(c);
    return f;
}

std::shared_ptr<IAudioFormat> wma(bool indirect)
{
    auto f = std::make_shared<CAudioWMA>();
    f->setProfileNum(23);
    f->setWriteIndirect(indirect);
    return f;
}

// PCM WAV, IMA WAV, MP3, MP2, Ogg, WMA (44.1 kHz stereo 128 kbit/s of the shipped profile file), MP3
// and WMA written through a temporary WAV.
std::vector<std::shared_ptr<IAudioFormat>> everyFormat(bool indirect)
{
    return {wav(1), wav(17), codec(4, 128, false), codec(32, 192, false), codec(8, 128, false), wma(false),
            codec(4, 128, indirect), wma(indirect)};
}

// Seconds of audio in every format ("<name><letter>.<ext>" in folder): a file per output.
void recordEveryFormat(const QString& folder, const QString& name, int seconds)
{
    const auto formats = everyFormat(false);   // an indirect output's earlier recording is its converted file
    QByteArray audio(kRate * 4 / 2, '\0');      // half a second
    auto* s = reinterpret_cast<qint16*>(audio.data());
    for (qsizetype i = 0; i < audio.size() / 2; ++i)
        s[i] = qint16(6000 * std::sin(double(i / 2) * 0.031));
    for (size_t n = 0; n < formats.size(); ++n) {
        auto file = std::dynamic_pointer_cast<IAudioFile>(formats[n]);
        file->setMemFormat(WaveFormatRecord::pcm(kRate, 2, 16));
        file->setBufLenSecs(0.5);
        if (file->OpenAudioFile(folder + QLatin1Char('/') + name + QChar(QLatin1Char('a').unicode() + int(n)) +
                                    QLatin1Char('.') + GetFormatExtension(formats[n]->FormatType()),
                                fmWrite) != 0)
            continue;
        for (int i = 0; i < seconds * 2; ++i)
            if (file->WriteAudioData(audio.constData(), qint32(audio.size())) < 0)
                break;
        (void)file->CloseAudioFile();
    }
}

// The earlier recordings of one segment length, made once: for one-hour segments the first 58
// minutes of 10:00 ("100000<letter>.<ext>"); for one-minute segments a minute ("minute<letter>.<ext>",
// copied to each of 10:00 to 10:57) and the first 25 s of 10:59 ("105900<letter>.<ext>").
const QString& earlierRecordings(int perHour)
{
    static std::map<int, QString> folders;
    QString& folder = folders[perHour];
    if (!folder.isEmpty())
        return folder;
    folder = testsupport::makeTempFolder(QStringLiteral("earlier%1").arg(perHour));
    if (perHour == 1) {
        recordEveryFormat(folder, QStringLiteral("100000"), 58 * 60);
    } else {
        recordEveryFormat(folder, QStringLiteral("minute"), 60);
        recordEveryFormat(folder, QStringLiteral("105900"), 25);
    }
    return folder;
}

enum Earlier { kNone, kRecorded, kKilled };

// A killed writer's file: under its temporary name, a WAV's sizes in the header never written.
void leaveAsKilled(const QString& source, const QString& target)
{
    const QString temporary = PartFile::NameFor(target);
    QFile::copy(source, temporary);
    if (!target.endsWith(QLatin1String(".wav")))
        return;
    QFile f(temporary);
    if (!f.open(QIODevice::ReadWrite))
        return;
    const qsizetype data = f.read(4096).indexOf("data");
    const QByteArray zero(4, '\0');
    f.seek(4);
    f.write(zero);
    if (data > 0) {
        f.seek(data + 4);
        f.write(zero);
    }
}

// Log n in root/Log<n>, every format; what the program's load reads.
void seedLog(const QString& root, int n, Earlier earlier, int perHour)
{
    const QString folder = root + QStringLiteral("/Log%1").arg(n);
    QDir().mkpath(folder + QStringLiteral("/20250506/1000"));
    CLog log;
    log.LoadDefaults(LogSettings::All);
    log.setName(QStringLiteral("Studio %1").arg(n));
    log.setlogNum(qint16(n));
    log.setNumLogSegmentsPerHour(perHour);
    const auto formats = everyFormat(true);
    log.setOutputFormatCount(qint32(formats.size()));
    for (size_t i = 0; i < formats.size(); ++i)
        log.AudioFormat(int(i))->setPeriod(0, formats[i]);
    log.SaveLog(folder, LogSettings::All);
    CStream stream;
    stream.setLogNum(qint16(n));
    stream.setLogPath(folder);
    stream.DirLogPath = folder;
    stream.setSoundCardDevNum(1);
    stream.setSampleRate(kRate);
    stream.setChannels(2);
    stream.setEnabled(true);
    stream.setAutoStart(false);
    stream.SaveToDisk(-1);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("LogCount"), n, 0);
    if (earlier == kNone)
        return;
    // The segment the start records into: its earlier recording as a stop left it, or as a kill did.
    const QString source = earlierRecordings(perHour);
    const QString hour = folder + QStringLiteral("/20250506/1000/");
    const QString current = perHour == 1 ? QStringLiteral("100000") : QStringLiteral("105900");
    for (const QString& name : QDir(source).entryList(QDir::Files)) {
        if (name.startsWith(current)) {
            if (earlier == kKilled)
                leaveAsKilled(source + QLatin1Char('/') + name, hour + name);
            else
                QFile::copy(source + QLatin1Char('/') + name, hour + name);
            continue;
        }
        for (int minute = 0; minute < 58; ++minute)   // the hour's earlier one-minute segments
            QFile::copy(source + QLatin1Char('/') + name,
                        hour + QStringLiteral("10%1").arg(minute, 2, 10, QLatin1Char('0')) + QStringLiteral("00") +
                            name.mid(6));
    }
}

enum Phase { kStart, kFirstBuffer, kRecording, kRollOver, kClose, kStop, kDelete, kPhases };
const std::array<const char*, kPhases> kPhaseNames = {"start",     "first_buffer", "recording", "roll_over",
                                                      "close",     "stop",         "delete"};

void BM_CaptureLoopLateStart(benchmark::State& state)
{
    const auto earlier = Earlier(state.range(0));
    const int perHour = int(state.range(1));
    std::array<double, kPhases> longest{};
    bool failed = false;
    int errors = 0;
    int foldersLeft = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (earlier != kNone)
            earlierRecordings(perHour);
        platform::RegistryStore::instance().deleteKey(SettingsKeys::kCaptureKey);
        LockPassword::Store(QString());
        platform::WaveDevices::setDeclarations(QStringLiteral("in:tone:440,660"));
        ErrorList::resetInstance();
        ShellState::setShuttingDown(false);
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0, 1);
        MessageBoxes::SetMsgBoxHandler([](const QString&, int style, const QString&) {
            return (style & 7) == vbYesNo ? int(vbNo) : int(vbOK);
        });
        // Delete Log is confirmed twice; the program's close stops every log.
        GeneralUtilities::SetMessageBoxHandler([](const QString&, const QStringList& buttons, const QString&, int) {
            return buttons.contains(QStringLiteral("DELETE")) ? QStringLiteral("DELETE")
                                                              : QStringLiteral("Stop All Loggers and Quit");
        });
        CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
        platform::Clock::setTimeZone(QTimeZone::utc());
        platform::Clock::setSimulated(
            QDateTime(QDate(2025, 5, 6), perHour == 1 ? QTime(10, 59, 0) : QTime(10, 59, 30), QTimeZone::utc()));
        const QString root = testsupport::makeTempFolder(QStringLiteral("captureloop"));
        for (int n = 1; n <= kLogs; ++n)
            seedLog(root, n, earlier, perHour);
        // The seeded gigabytes on the disk before the program runs: their writeback would stall the
        // program's own writes and be counted as its gaps.
        ::sync();
        state.ResumeTiming();
        {
            CaptureProgram program;
            frmAVCapture& w = program.window();
            w.Load();
            std::vector<CLogRecorder*> logs;
            for (int n = 1; n <= kLogs; ++n)
                logs.push_back(w.Logs().GetLogRecorder(qint16(n)));
            const auto all = [&](const std::function<bool(CLogRecorder&)>& test) {
                return std::all_of(logs.begin(), logs.end(), [&](CLogRecorder* r) { return r && test(*r); });
            };
            const QDateTime rollOver(QDate(2025, 5, 6), QTime(11, 0, 0), QTimeZone::utc());
            Phase phase = kStart;
            int started = 0;
            int stopped = 0;
            int deleted = 0;
            int afterClose = 0;
            bool firstDone = false;
            QEventLoop loop;
            QElapsedTimer clock;
            qint64 last = -1;
            QTimer beat;
            beat.setInterval(0);
            QObject::connect(&beat, &QTimer::timeout, [&] {
                const qint64 now = clock.nsecsElapsed();
                if (last >= 0)
                    longest[size_t(phase)] = std::max(longest[size_t(phase)], double(now - last) / 1e6);
                last = now;
            });
            // The clock moves one step per turn, no faster than real time: the device's audio
            // comes as a card's would, and the writers keep pace as they would in a station.
            QTimer turn;
            turn.setTimerType(Qt::PreciseTimer);
            turn.setInterval(int(kStepMs));
            QObject::connect(&turn, &QTimer::timeout, [&] {
                // What this turn does, and so the phase of the gap that begins with it.
                if (started < kLogs) {
                    phase = kStart;
                    logs[size_t(started++)]->StartLogging();
                    return;
                }
                if (phase < kStop) {
                    // Each turn's phase from what is still to happen: before 11:00 the start's
                    // first buffers (until every log has taken one and its files are prepared),
                    // from 11:00 the roll-over (until every log records into 11:00), then the old
                    // segment's close (until it is closed and its workers are done). The writers
                    // of a recording log are busy at every step, so the recorder's Busy() does
                    // not end a phase.
                    const bool past = platform::Clock::nowUtc() >= rollOver;
                    if (past && !all([](CLogRecorder& r) { return r.CurrentEvent()->loginf.HourNumber == 11; }))
                        phase = kRollOver;
                    else if (past && !all([](CLogRecorder& r) {
                                 return !r.PrevEvent()->EventActive && !r.PrevEvent()->Busy();
                             }))
                        phase = kClose;
                    else if (!past && !(firstDone = firstDone || all([](CLogRecorder& r) {
                                 return r.CurrentEvent()->ReceivedAudio() && !r.CurrentEvent()->Preparing();
                             })))
                        phase = kFirstBuffer;
                    else
                        phase = kRecording;
                    if (past && phase == kRecording)
                        ++afterClose;
                }
                // A phase that never ends is the benchmark's fault: it stops rather than record
                // for hours.
                const bool overdue = platform::Clock::nowUtc() >= rollOver.addSecs(600);
                failed = failed || (overdue && phase < kStop);
                if (afterClose * kStepMs >= 3000 || phase >= kStop || overdue) {
                    // Each log stopped, and deleted at the next turn (as an operator's Delete Log
                    // right after a stop): whatever still closes its files meets the deletion.
                    if (deleted < stopped) {
                        phase = kDelete;
                        w.Logs().DeleteLog(qint16(++deleted));
                    } else if (stopped < kLogs) {
                        phase = kStop;
                        logs[size_t(stopped++)]->StopLogging();
                    } else {
                        // The deletion unloads the windows (and recorders) past the last log left.
                        bool idle = true;
                        for (int n = 1; n <= w.Logs().GetLogCount(); ++n)
                            if (CLogRecorder* r = w.Logs().GetLogRecorder(qint16(n)); r && r->Busy())
                                idle = false;
                        if (idle)
                            loop.quit();
                    }
                    return;
                }
                platform::Clock::advance(kStepMs);
            });
            clock.start();
            beat.start();
            turn.start();
            loop.exec();
            turn.stop();
            beat.stop();
            w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown);
        }
        state.PauseTiming();
        errors += int(ErrorList::instance().text().count(QStringLiteral("\r\n\r\n")));
        if (qEnvironmentVariableIsSet("ARVO_BENCH_SHOW_ERRORS"))
            fprintf(stderr, "%s\n", qPrintable(ErrorList::instance().text()));
        for (int n = 1; n <= kLogs; ++n)
            foldersLeft += QFileInfo::exists(root + QStringLiteral("/Log%1").arg(n)) ? 1 : 0;
        QDir(root).removeRecursively();
        platform::Clock::setSystem();
        MessageBoxes::SetMsgBoxHandler({});
        GeneralUtilities::SetMessageBoxHandler({});
        state.ResumeTiming();
    }
    if (failed) {
        state.SkipWithError("the run did not reach its stop by 11:10");
        return;
    }
    double worst = 0;
    size_t worstPhase = 0;
    for (size_t p = 0; p < kPhases; ++p) {
        state.counters[std::string("gap_") + kPhaseNames[p] + "_ms"] = longest[p];
        if (longest[p] > worst) {
            worst = longest[p];
            worstPhase = p;
        }
    }
    state.counters["longest_gap_ms"] = worst;
    state.counters["errors"] = errors;
    state.counters["folders_left"] = foldersLeft;
    state.SetLabel(std::string("longest in ") + kPhaseNames[worstPhase]);
}
BENCHMARK(BM_CaptureLoopLateStart)
    ->ArgsProduct({{kNone, kRecorded, kKilled}, {1, 60}})
    ->ArgNames({"earlier", "per_hour"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ProgramThreads::EndUnlessDrained(0);
    return 0;
}
