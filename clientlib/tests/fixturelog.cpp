// Small recorded logs for the client's tests.
#include "clientlib/tests/fixturelog.h"

#include "platform/profile/inifile.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/audioformattable.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/audiofiles/multimediaapi.h"
#include "shared/logmodel/chourlyinf.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logmodel/recordedruns.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/iaudioformat.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace fixture {

namespace {

// Builds a log folder on disk whose audio can be checked to the frame. The constructor saves the
// settings through a CLog that later calls reuse for folder and file names. writeSpan calls
// writeSegment, and that and writeRecording reduce to writeFiles, which asks a callback for the
// frame index at each position and encodes it once per output. setBaseDay must come before
// writing, because indexes count from that day. Writing audio does not move the recorded range;
// setRange does that, and saves it.
qint32 formatType(Kind kind)
{
    switch (kind) {
    case Kind::Mp3:
        return aftMP3;
    case Kind::Mp2:
        return aftMP2;
    case Kind::Ogg:
        return aftOGG;
    case Kind::Wma:
        return aftWMA;
    case Kind::NoAudio:
        return aftNoAudio;
    // WavPcm and WavIma both end here; makeFormat tells them apart by format tag and bit depth.
    default:
        return aftWAV;
    }
}

// Writing WMA needs the profiles: the installed file, for the writing only.
struct InstalledWmaProfiles {
    // Swaps a process-wide setting and puts it back in the destructor, so an assertion that
    // returns early from writeFiles restores it too.
    InstalledWmaProfiles() : m_old(CAudioWMA::ProgramProfileFile())
    {
        CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
    }
    ~InstalledWmaProfiles() { CAudioWMA::SetProgramProfileFile(m_old); }
    QString m_old;
};

}  // namespace

FixtureLog::FixtureLog(const QString& folder, Kind kind, int rate, int channels, int segmentsPerHour)
    : m_folder(folder), m_log(std::make_unique<CLog>()), m_kinds{kind}, m_rate(rate), m_channels(channels),
      m_segmentsPerHour(segmentsPerHour)
{
    QDir().mkpath(folder);
    m_log->LoadDefaults(-1);
    m_log->setName(QStringLiteral("Fixture"));
    m_log->setNumLogSegmentsPerHour(segmentsPerHour);
    m_log->setOutputFormatCount(1);
    // Each period gets a format object of its own, so changing one period later leaves the others
    // alone.
    for (int p = 0; p < ClogPeriods::kPeriodCount; ++p)
        m_log->AudioFormat(0)->setPeriod(p, makeFormat(kind));
    // A day of -1 marks the range as unset until setRange is called.
    m_log->FirstLog.setDaySerial(-1);
    m_log->LastLog.setDaySerial(-1);
    save();
}

void FixtureLog::addOutput(Kind kind)
{
    m_kinds.push_back(kind);
    // The index in m_kinds is also the output number in the log and the file letter, so the three
    // must grow together.
    const int output = int(m_kinds.size()) - 1;
    m_log->setOutputFormatCount(output + 1);
    for (int p = 0; p < ClogPeriods::kPeriodCount; ++p)
        m_log->AudioFormat(output)->setPeriod(p, makeFormat(kind));
    save();
}

std::shared_ptr<IAudioFormat> FixtureLog::makeFormat(Kind kind) const
{
    if (kind == Kind::NoAudio)
        return ChooseAudioClass(aftNoAudio);
    const int type = formatType(kind);
    std::shared_ptr<IAudioFormat> f = ChooseAudioClass(type);
    CommonFormat c = f->CommonFormat();
    c.setSampleRate(m_rate);
    c.setChannels(qint16(m_channels));
    if (kind == Kind::Wma) {
        // Channels matter only at the last choice: 44,100 Hz mono takes 14, stereo 23.
        c.setProfileNum(m_rate == 11025 ? 1 : m_rate == 22050 ? 4 : m_channels == 1 ? 14 : 23);
    } else if (type == aftWAV) {
        c.setBitsPerSample(kind == Kind::WavIma ? 4 : 16);
        c.setFormatTag(kind == Kind::WavIma ? 17 : 1);
    } else {
        c.setBitRate(m_rate < 32000 ? 32 : 128);
    }
    f->setCommonFormat(c);
    if (auto nct = std::dynamic_pointer_cast<CAudioNCT>(f))
        nct->setWriteIndirect(false);
    return f;
}

bool FixtureLog::save()
{
    return m_log->SaveLog(m_folder, 1 | 2 | 4 | 8 | 0x100 | 0x200);
}

// Widened to 64 bits before multiplying, since one day at 44,100 Hz is already 3,810,240,000
// frames. The half rounds to the nearest frame. On the base day at 8,000 Hz, second 36070 gives
// 288,560,000.
qint64 FixtureLog::frameAt(qint32 day, double second) const
{
    return qint64(day - m_baseDay) * 86400 * m_rate + qint64(second * m_rate + 0.5);
}

// Reads 2 bytes per channel, for one or two channels. Stereo frame 100,000 is stored as left
// 34,464 and right 1, and 1 * 65,536 + 34,464 gives it back. Stereo indexes wrap at 2^32, mono
// ones at 65,536, and silence reads as 0.
qint64 FixtureLog::frameOf(const char* bytes) const
{
    quint16 s[2] = {0, 0};
    std::memcpy(s, bytes, size_t(2 * m_channels));
    return m_channels == 2 ? (qint64(s[1]) << 16 | s[0]) : qint64(s[0]);
}

QString FixtureLog::segmentPath(qint32 day, int hour, int segment, int output, int copy) const
{
    const QString ext = GetFormatExtension(formatType(m_kinds.at(size_t(output))));
    // With 60 segments an hour, hour 10, segment 1, output 2 as MP3 ends in 100100c.mp3, and its
    // copy 2 in 100100c_2.mp3.
    return m_folder + QLatin1Char('/') + m_log->GetHourFolder(day, qint16(hour)) + QLatin1Char('/')
           + m_log->GetBaseFileName(qint16(hour), qint16(segment)) + QChar(char16_t('a' + output))
           + (copy > 1 ? QStringLiteral("_%1").arg(copy) : QString()) + QLatin1Char('.') + ext;
}

void FixtureLog::writeHourInfo(qint32 day, int hour, const QString& numSegs)
{
    const QString folder = m_folder + QLatin1Char('/') + m_log->GetHourFolder(day, qint16(hour));
    QDir().mkpath(folder);
    const QString file = folder + QLatin1Char('/') + m_log->GetHourFileName(qint16(hour)) + QStringLiteral(".INF");
    platform::IniFile::writeString(file, QStringLiteral("Segments"), QStringLiteral("numSegs"), numSegs);
}

void FixtureLog::writeSegment(qint32 day, int hour, int segment, qint64 frames, qint64 firstFrame)
{
    // Only a negative count means full length; 0 writes a file without frames.
    const qint64 count = frames < 0 ? qint64(segmentLength()) * m_rate : frames;
    const qint64 first = firstFrame >= 0 ? firstFrame : frameAt(day, hour * 3600.0 + segment * double(segmentLength()));
    writeFiles(day, hour, segment, 1, count, [first](qint64 i) { return first + i; });
}

void FixtureLog::writeRecording(qint32 day, int hour, int segment, int copy, const std::vector<Run>& runs, double fileSeconds)
{
    const qint64 rate = m_rate;
    // The small addition keeps a product such as 28.999999999999996 from being floored to 28.
    const auto frameOf = [rate](double second) { return qint64(std::floor(second * rate + 1e-6)); };
    writeFiles(day, hour, segment, copy, frameOf(fileSeconds), [&](qint64 i) {
        // Runs are half open, so adjoining ones share no frame; where they overlap, the first in
        // the list wins. At 8,000 Hz a run from 25 to 30 covers frames 200,000 to 239,999.
        for (const Run& r : runs)
            if (i >= frameOf(r.from) && i < frameOf(r.to))
                return r.firstFrame + i - frameOf(r.from);
        return qint64(-1);
    });
}

void FixtureLog::noteRuns(qint32 day, int hour, int segment, int copy, const QString& runs, int output)
{
    const QString folder = m_folder + QLatin1Char('/') + m_log->GetHourFolder(day, qint16(hour));
    const QString inf = folder + QLatin1Char('/') + m_log->GetHourFileName(qint16(hour)) + QStringLiteral(".INF");
    const auto parsed = RecordedRuns::parse(runs);
    // A failed assertion returns from this method only, before the empty result would be
    // dereferenced; the calling test goes on.
    ASSERT_TRUE(parsed) << runs.toStdString();
    ASSERT_TRUE(RecordedRuns::write(inf, segmentPath(day, hour, segment, output, copy), *parsed));
}

void FixtureLog::writeFiles(qint32 day, int hour, int segment, int copy, qint64 count,
                            const std::function<qint64(qint64)>& frameAt)
{
    for (size_t output = 0; output < m_kinds.size(); ++output) {
        if (m_kinds[output] == Kind::NoAudio)
            continue;
        const QString path = segmentPath(day, hour, segment, int(output), copy);
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QString inf = QFileInfo(path).absolutePath() + QLatin1Char('/') + m_log->GetHourFileName(qint16(hour))
                            + QStringLiteral(".INF");
        // An information file already there is kept, so a test can write its own segment count
        // first.
        if (!QFile::exists(inf))
            writeHourInfo(day, hour, QString::number(m_segmentsPerHour));
        // Declared before the file object, so the profiles are restored only after that object is
        // released.
        const InstalledWmaProfiles profiles;
        auto file = std::dynamic_pointer_cast<IAudioFile>(makeFormat(m_kinds[output]));
        ASSERT_TRUE(file);
        // Samples are handed over as 16-bit PCM whatever the output's format; the audio class
        // encodes them.
        file->setMemFormat(WaveFormatRecord::pcm(quint32(m_rate), quint16(m_channels), 16));
        ASSERT_EQ(file->OpenAudioFile(path, fmWrite), 0) << path.toStdString();
        std::vector<qint16> chunk;
        const qint64 step = m_rate;   // a second a write
        for (qint64 f = 0; f < count; f += step) {
            // The last write may be shorter: 20,000 frames at 8,000 Hz go out as 8,000, 8,000 and
            // 4,000.
            const qint64 n = std::min(step, count - f);
            chunk.resize(size_t(n * m_channels));
            for (qint64 i = 0; i < n; ++i) {
                const qint64 frame = frameAt(f + i);
                for (int c = 0; c < m_channels; ++c)
                    chunk[size_t(i * m_channels + c)] = frame < 0 ? qint16(0) : sampleOf(frame, c);
            }
            ASSERT_GE(file->WriteAudioData(chunk.data(), qint32(chunk.size() * 2)), 0);
        }
        ASSERT_EQ(file->CloseAudioFile(), 0) << path.toStdString();
    }
}

void FixtureLog::writeSpan(qint32 day, int fromSecond, int toSecond)
{
    const int L = segmentLength();
    // Starts at the boundary at or before fromSecond. With 60-second segments, 36010 to 36070
    // writes the segments at 36000 and 36060 in full.
    for (int s = fromSecond - fromSecond % L; s < toSecond; s += L)
        writeSegment(day, s / 3600, (s % 3600) / L);
}

void FixtureLog::writeRaw(qint32 day, int hour, const QString& name, const QByteArray& bytes)
{
    const QString folder = m_folder + QLatin1Char('/') + m_log->GetHourFolder(day, qint16(hour));
    QDir().mkpath(folder);
    QFile f(folder + QLatin1Char('/') + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// lastSecond is a moment inside the last segment, not the end of the audio. For 60-second segments
// written from 36000 to 36180 it is 36120, hour 10 segment 2; 36180 would name segment 3.
void FixtureLog::setRange(qint32 firstDay, int firstSecond, qint32 lastDay, int lastSecond)
{
    const int L = segmentLength();
    m_log->FirstLog.setDaySerial(firstDay);
    m_log->FirstLog.HourNumber = qint16(firstSecond / 3600);
    m_log->FirstLog.SegmentNo = qint16((firstSecond % 3600) / L);
    m_log->LastLog.setDaySerial(lastDay);
    m_log->LastLog.HourNumber = qint16(lastSecond / 3600);
    m_log->LastLog.SegmentNo = qint16((lastSecond % 3600) / L);
    save();
}

}  // namespace fixture
