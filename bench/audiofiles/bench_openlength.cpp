// Opening a one-hour file of each format for its length, as the log processor and the client library do
// for every segment: through the audio classes and through the codec kit underneath them; and the
// memory a start's recovery takes for an hour's temporary a killed writer left.
#include "shared/audiofiles/audiorecovery.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/audiofiles/codeckit/audiofileinfo.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace {

constexpr int kRate = 44100;

enum Kind { kMP3, kOGG, kWMA, kMP2, kPCM };

const char* extension(Kind kind)
{
    switch (kind) {
    case kMP3: return "mp3";
    case kOGG: return "ogg";
    case kWMA: return "wma";
    case kMP2: return "mp2";
    default: return "wav";
    }
}

std::shared_ptr<IAudioFile> makeClass(Kind kind)
{
    if (kind == kWMA) {
        auto a = std::make_shared<CAudioWMA>();
        a->setProfileNum(23);
        return a;
    }
    auto a = std::make_shared<CAudioNCT>();
    switch (kind) {
    case kMP3: a->SetFileFormat(aftMP3, kRate, 128, 2, 0); break;
    case kOGG: a->SetFileFormat(aftOGG, kRate, 128, 2, 0); break;
    case kMP2: a->SetFileFormat(aftMP2, kRate, 192, 2, 0); break;
    default: a->SetFileFormat(aftWAV, kRate, 0, 2, 1); break;
    }
    return a;
}

// The hour's files are written once per run by the audio classes (as a recording makes them), or
// taken from $ARVO_BENCH_HOUR_FILES when that folder already holds them (they take minutes to make).
QString hourFile(Kind kind)
{
    static std::map<int, QString> made;
    if (auto it = made.find(kind); it != made.end())
        return it->second;
    QString folder = qEnvironmentVariable("ARVO_BENCH_HOUR_FILES");
    if (folder.isEmpty())
        folder = testsupport::makeTempFolder(QStringLiteral("hour"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("hour.") + QLatin1String(extension(kind)));
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0) {
        // A non-periodic signal with some noise, in the recorder's half-second buffers.
        QByteArray buffer(kRate / 2 * 4, '\0');
        auto* s = reinterpret_cast<qint16*>(buffer.data());
        quint32 seed = 12345;
        std::shared_ptr<IAudioFile> a = makeClass(kind);
        a->setMemFormat(WaveFormatRecord::pcm(kRate, 2));
        if (a->OpenAudioFile(path, fmWrite) != 0)
            return {};
        qint64 frame = 0;
        for (int b = 0; b < 7200; ++b) {
            for (int i = 0; i < kRate / 2; ++i, ++frame) {
                seed = seed * 1664525u + 1013904223u;
                const double t = double(frame % (10 * kRate)) / kRate;
                const double noise = int(seed >> 16) % 2000 - 1000;
                s[2 * i] = qint16(8000 * std::sin(2 * M_PI * (200 + 80 * t) * t) + noise);
                s[2 * i + 1] = qint16(6000 * std::sin(2 * M_PI * (450 + 30 * t) * t + 1) - noise);
            }
            if (a->WriteAudioData(buffer.constData(), qint32(buffer.size())) < 0)
                return {};
        }
        if (a->CloseAudioFile() != 0)
            return {};
    }
    made[kind] = path;
    return path;
}

// The audio class opened for reading and asked for its length.
void BM_ClassOpenForLength(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    const QString path = hourFile(kind);
    if (path.isEmpty()) {
        state.SkipWithError("the hour's file could not be written");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        std::shared_ptr<IAudioFile> a = makeClass(kind);
        a->setMemFormat(WaveFormatRecord::pcm(kRate, 2));
        if (a->OpenAudioFile(path, fmRead) != 0 || !a->AudioOpen()) {
            state.SkipWithError("open failed");
            break;
        }
        seconds = a->AudioLength();
        benchmark::DoNotOptimize(seconds);
        (void)a->CloseAudioFile();   // a reader's close loses nothing
    }
    state.counters["audio_s"] = seconds;
}

// The kit's file information alone.
void BM_KitOpenForLength(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    const QString path = hourFile(kind);
    if (path.isEmpty()) {
        state.SkipWithError("the hour's file could not be written");
        return;
    }
    double ms = 0;
    for (auto _ : state) {
        AudioFileInfo info;
        info.Open(path);
        ms = info.Duration();
        benchmark::DoNotOptimize(ms);
    }
    state.counters["audio_s"] = ms / 1000.0;
}

// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM").
qint64 statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The start's recovery of an hour's temporary that a killed writer left (cut off in its last page
// or frame): how much the resident set grows while it is completed and named. Its pages are read
// from the disk in every run (the file cache does not count: what matters is what is mapped).
void BM_RecoverHourTemporary(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    const QString path = hourFile(kind);
    if (path.isEmpty()) {
        state.SkipWithError("the hour's file could not be written");
        return;
    }
    const QString folder = testsupport::makeTempFolder(QStringLiteral("recovery"));
    const QString part = QDir(folder).filePath(QStringLiteral(".000000d.") + QLatin1String(extension(kind)) + QStringLiteral(".part"));
    qint64 growthKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(QDir(folder).filePath(QStringLiteral("000000d.") + QLatin1String(extension(kind))));
        if (!QFile::copy(path, part) || !QFile::resize(part, QFileInfo(path).size() - 700)) {
            state.SkipWithError("the temporary could not be made");
            break;
        }
        // The peak is measured from here (writing 5 to clear_refs resets it).
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        const qint64 before = statusKb("VmRSS:");
        state.ResumeTiming();
        const QList<RecoveryResult> results = RecoverInterruptedFiles(folder);
        state.PauseTiming();
        if (results.size() != 1 || !results[0].renamed) {
            state.SkipWithError("the temporary was not recovered");
            break;
        }
        growthKb = std::max(growthKb, statusKb("VmHWM:") - before);
        state.ResumeTiming();
    }
    state.counters["file_mb"] = double(QFileInfo(path).size()) / 1e6;
    state.counters["peak_growth_mb"] = double(growthKb) / 1024.0;
}

// A start inside the hour's segment going on recording into its file (its frames or pages scanned
// to find where the recording goes on): how much the resident set grows meanwhile.
void BM_ContinueHourRecording(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    const QString path = hourFile(kind);
    if (path.isEmpty()) {
        state.SkipWithError("the hour's file could not be written");
        return;
    }
    const QString folder = testsupport::makeTempFolder(QStringLiteral("continue"));
    const QString segment = QDir(folder).filePath(QStringLiteral("000000d.") + QLatin1String(extension(kind)));
    qint64 growthKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(segment);
        if (!QFile::copy(path, segment)) {
            state.SkipWithError("the segment could not be made");
            break;
        }
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        const qint64 before = statusKb("VmRSS:");
        state.ResumeTiming();
        std::shared_ptr<IAudioFile> file = makeClass(kind);
        file->setMemFormat(WaveFormatRecord::pcm(kRate, 2));
        auto* a = dynamic_cast<CAudioNCT*>(file.get());
        const bool continued = a && a->ContinueAudioFile(segment, nullptr) == 0;
        state.PauseTiming();
        growthKb = std::max(growthKb, statusKb("VmHWM:") - before);
        (void)file->CloseAudioFile();
        state.ResumeTiming();
        if (!continued) {
            state.SkipWithError("the recording could not be continued");
            break;
        }
    }
    state.counters["file_mb"] = double(QFileInfo(path).size()) / 1e6;
    state.counters["peak_growth_mb"] = double(growthKb) / 1024.0;
}

void formats(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"format"});
    for (int k = kMP3; k <= kPCM; ++k)
        b->Arg(k);
    b->Unit(benchmark::kMillisecond);
    b->MinTime(0.5);
}

BENCHMARK(BM_ClassOpenForLength)->Apply(formats);
BENCHMARK(BM_KitOpenForLength)->Apply(formats);
BENCHMARK(BM_RecoverHourTemporary)->ArgNames({"format"})->Arg(kMP2)->Arg(kOGG)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ContinueHourRecording)->ArgNames({"format"})->Arg(kMP2)->Arg(kOGG)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    QCoreApplication app(argc, argv);
    CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
