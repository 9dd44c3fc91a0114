// What a player waits for: a seek inside a 60 s MP3 segment and into another one, an hour exported
// to WAV and a stretch to MP3 (as times real time), one second of MP3, Ogg and WMA decoded, and a
// day's 10,000 marks loaded.
#include "avclient/cavclient.h"
#include "avclient/playcontrol.h"
#include "clientlib/src/marklistimpl.h"
#include "clientlib/tests/fixturelog.h"

#include "platform/clock/clock.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/datetimeutilities.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/logtypes/cmark.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/iaudioformat.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

const qint32 kDay = DateTimeUtilities::DaySerial(QDate(2026, 1, 14));

QString folder(const char* name)
{
    return QDir(testsupport::makeTempFolder()).filePath(QString::fromLatin1(name));
}

// A log of kind with minutes of audio from 10:00, 60-second segments, 44.1 kHz stereo.
std::unique_ptr<fixture::FixtureLog> makeLog(fixture::Kind kind, int minutes, const char* name)
{
    auto log = std::make_unique<fixture::FixtureLog>(folder(name), kind, 44100, 2, 60);
    log->setBaseDay(kDay);
    // Seconds since midnight: 36000 is 10:00, so 60 minutes end at 39600. The range below ends on
    // the start of the last segment instead, here 39540.
    log->writeSpan(kDay, 36000, 36000 + minutes * 60);
    log->setRange(kDay, 36000, kDay, 36000 + (minutes - 1) * 60);
    return log;
}

std::unique_ptr<avclient::CAVClient> openClient(const fixture::FixtureLog& log)
{
    auto c = std::make_unique<avclient::CAVClient>();
    c->setGlidewavePlay(std::make_shared<avclient::PlayControl>());
    c->setArvoPath(log.folder().toStdString());
    return c;
}

void BM_SeekInsideMp3Segment(benchmark::State& state)
{
    // Static because the library may call the function several times while it looks for an
    // iteration count; the log is written on the first call only, outside the timed loop.
    static auto log = makeLog(fixture::Kind::Mp3, 1, "seekmp3");
    auto c = openClient(*log);
    int second = 0;
    for (auto _ : state) {
        // 37 shares no factor with 60, so the seeks jump about (37, 14, 51, 28) and reach each
        // second of the segment once before repeating.
        second = (second + 37) % 60;
        benchmark::DoNotOptimize(c->SeekAbsolute(kDay, float(36000 + second)));
    }
}
BENCHMARK(BM_SeekInsideMp3Segment)->Unit(benchmark::kMillisecond);

void BM_SeekIntoAnotherMp3Segment(benchmark::State& state)
{
    static auto log = makeLog(fixture::Kind::Mp3, 2, "seekmp3b");
    auto c = openClient(*log);
    int second = 0;
    for (auto _ : state) {
        second = (second + 37) % 120;   // every seek lands in the other segment's file: open and seek
        benchmark::DoNotOptimize(c->SeekAbsolute(kDay, float(36000 + second)));
    }
}
BENCHMARK(BM_SeekIntoAnotherMp3Segment)->Unit(benchmark::kMillisecond);

void exportRange(benchmark::State& state, fixture::Kind kind, int minutes, avclient::CommonFormat format)
{
    static std::map<int, std::unique_ptr<fixture::FixtureLog>> logs;
    // Keyed by length alone, which suffices while both callers ask for WavPcm; a second kind of
    // the same length would be handed the first one's log.
    auto& log = logs[minutes];
    if (!log)
        log = makeLog(kind, minutes, "export");
    auto c = openClient(*log);
    const QString out = folder(format.FormatType == aftMP3 ? "out.mp3" : "out.wav");
    for (auto _ : state) {
        if (c->SetStart(kDay, 36000) != 0 || c->SetEnd(kDay, float(36000 + minutes * 60)) != 0)
            state.SkipWithError("range not set");
        std::optional<avclient::CommonFormat> f = format;
        if (c->CreateWavFile(out.toStdString(), f, 0, true) != 0)   // each iteration replaces the last one's file
            state.SkipWithError("export failed");
    }
    // Seconds of audio exported, which kIsRate divides by the elapsed time: two iterations of 60
    // minutes make 7200 s, so a run of 10 s reports 720.
    state.counters["x_real_time"] =
        benchmark::Counter(double(minutes) * 60 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ExportHourToWav(benchmark::State& state)
{
    exportRange(state, fixture::Kind::WavPcm, 60, avclient::CommonFormat{aftWAV, 44100, 2, 0, 16, 1, 0, {}});
}
// A fixed count keeps the library from repeating so long a job to fill its minimum time; real time
// makes x_real_time a rate per second of wall clock.
BENCHMARK(BM_ExportHourToWav)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ExportTenMinutesToMp3(benchmark::State& state)
{
    exportRange(state, fixture::Kind::WavPcm, 10, avclient::CommonFormat{aftMP3, 44100, 2, 128, 16, 0, 0, {}});
}
BENCHMARK(BM_ExportTenMinutesToMp3)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A 60 s file of a compressed format, read one second at a time (reopened at its end).
void decodeSecond(benchmark::State& state, const QString& path)
{
    std::shared_ptr<IAudioFile> file;
    // One second of 16-bit stereo at 44.1 kHz is 44100 * 2 * 2 = 176400 bytes; the buffer holds
    // twice that.
    std::vector<char> buffer(176400 * 2);
    auto reopen = [&] {
        file = std::dynamic_pointer_cast<IAudioFile>(AVAudio::ChooseAudioClassForFile(path));
        file->setMemFormat(WaveFormatRecord::pcm(44100, 2, 16));
        return file->OpenAudioFile(path, fmRead) == 0;
    };
    if (!reopen()) {
        state.SkipWithError("cannot open");
        return;
    }
    for (auto _ : state) {
        qint32 n = file->ReadAudioData(buffer.data(), 1.0f);
        // Nothing read is taken as the end of the file. The reopening is kept out of the timing,
        // but the empty read before it is counted.
        if (n <= 0) {
            state.PauseTiming();
            reopen();
            state.ResumeTiming();
            n = file->ReadAudioData(buffer.data(), 1.0f);
        }
        benchmark::DoNotOptimize(n);
    }
}

void BM_DecodeOneSecond(benchmark::State& state)
{
    // Filled on the first run of each kind and indexed by the argument, which must therefore stay
    // within 0 to 2.
    static QString paths[3];
    const int kind = int(state.range(0));
    if (paths[kind].isEmpty()) {
        if (kind < 2) {
            auto log = makeLog(kind == 0 ? fixture::Kind::Mp3 : fixture::Kind::Ogg, 1, kind == 0 ? "dmp3" : "dogg");
            paths[kind] = log->segmentPath(kDay, 10, 0);
        } else {
            CAudioWMA wma;
            wma.setProfileNum(23);
            const QString p = folder("d.wma");
            wma.setMemFormat(WaveFormatRecord::pcm(44100, 2, 16));
            bool made = wma.OpenAudioFile(p, fmWrite) == 0;
            if (made) {
                // One second of interleaved stereo, 88200 samples or 176400 bytes, written 60
                // times over. The peak of 8000 fits in 16 bits.
                std::vector<qint16> s(44100 * 2);
                for (size_t i = 0; i < s.size(); ++i)
                    s[i] = qint16(8000 * std::sin(double(i) * 0.01));
                for (int i = 0; i < 60; ++i)
                    made = made && wma.WriteAudioData(s.data(), qint32(s.size() * 2)) >= 0;
                // Close stands first in the condition so that it runs even after a failed write,
                // when made is already false.
                made = wma.CloseAudioFile() == 0 && made;
            }
            if (!made) {
                state.SkipWithError("the WMA file could not be written");
                return;
            }
            // Stored only after success, so a later run that finds the entry empty tries again.
            paths[kind] = p;
        }
    }
    decodeSecond(state, paths[kind]);
}
BENCHMARK(BM_DecodeOneSecond)->ArgName("mp3_ogg_wma")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_LoadTenThousandMarks(benchmark::State& state)
{
    static const QString file = [] {
        const QString f = folder("marks") + QStringLiteral(".smk");
        QFile out(f);
        out.open(QIODevice::WriteOnly);
        for (int i = 0; i < 10000; ++i) {
            ::CMark m;
            // Types run 0, 1, 0, 3, 4: type 2 is never written.
            m.setMarkType(enMarkListType(i % 5 == 2 ? 0 : i % 5));
            // 7919 and 3600 have no common factor, so the starts come out of time order (0, 719,
            // 1438) yet cover all 3600 whole seconds before one repeats.
            m.fStartTime = float((i * 7919) % 3600);
            m.fEndTime = m.fStartTime + 1 + i % 30;
            m.setHardwareLine(i % 300);
            m.sDescription = QStringLiteral("mark %1").arg(i);
            out.write(m.toRecord());
        }
        // out is closed, and its buffer written, as the lambda ends, before the first ReadMarks.
        return f;
    }();
    for (auto _ : state) {
        // A new list each time, so that marks do not pile up; building and destroying it is timed
        // too.
        avclient::CMarkList list;
        list.impl().ReadMarks(file, 10, false, avclient::ddhNeither);
        benchmark::DoNotOptimize(list.Count());
    }
}
BENCHMARK(BM_LoadTenThousandMarks)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    QCoreApplication app(argc, argv);
    platform::WaveDevices::setDeclarations(QStringLiteral("out:sink"));
    CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
    benchmark::Initialize(&argc, argv);
    // Initialize has already taken the library's own flags out of argv, so any argument still left
    // ends the program.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
