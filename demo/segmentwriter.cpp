// Segment files of a log folder, written from a stream of PCM buffers.
#include "demo/segmentwriter.h"

#include "shared/general/cbderr.h"

#include "shared/audiofiles/multimediaapi.h"
#include "shared/logmodel/chourlyinf.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logmodel/logmodelsupport.h"
#include "shared/logtypes/iaudioformat.h"

#include <QDir>

#include <algorithm>

namespace {

// Cuts a stream of PCM buffers into the log's segments and writes each segment once per output
// that has a format. start turns the stored start time into a first boundary, expressed as a frame
// number. write splits buffers at that boundary, closing one set of files and opening the next,
// and finish closes the last set. Position comes from counting frames, not from a clock. fail
// keeps the first error text, and write takes no audio once the writer has failed.
constexpr qint64 kMsPerHour = 3600 * 1000;
constexpr qint64 kMsPerDay = 24 * kMsPerHour;

// What a format object says about itself, for error texts.
QString describe(const std::shared_ptr<IAudioFormat>& format)
{
    return format ? format->Description() : QStringLiteral("no format");
}

// A length below one second is raised to one, so segmentAt never divides by zero.
qint64 segmentLengthMs(const CLog& log)
{
    return qint64(std::max<qint16>(log.LogSegmentLength(), 1)) * 1000;
}

int segmentsPerHour(const CLog& log)
{
    return std::max<int>(log.NumLogSegmentsPerHour(), 1);
}

}  // namespace

SegmentWriter::SegmentWriter(const CLog& log, const QString& logFolder)
    : m_log(log), m_folder(logFolder)
{
}

SegmentWriter::~SegmentWriter()
{
    // Closes files left open when finish was not called; after finish there is nothing open and
    // this has no effect.
    closeSegment();
}

// openSegment makes this object the parent of each file. write clears the text before each call,
// so a text found after a failed write belongs to that write.
void SegmentWriter::LastWarning::NonFatalError(const CBDErr& oWarning)
{
    // One line: what failed, the file, and the system's reason.
    text = QString(oWarning.description).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

SegmentWriter::Segment SegmentWriter::segmentAt(const CLog& log, qint32 day, qint64 msOfDay)
{
    Segment s;
    s.day = day;
    s.hour = qint16(msOfDay / kMsPerHour);
    const qint64 length = segmentLengthMs(log);
    qint64 number = (msOfDay % kMsPerHour) / length;
    // The last segment takes whatever is left of the hour. With 7 segments of 500 s, second 3550
    // gives 3550 / 500 = 7, which is limited to segment 6.
    number = std::min<qint64>(number, segmentsPerHour(log) - 1);
    while (number > 0 && number * length >= kMsPerHour)
        --number;
    s.number = qint16(number);
    return s;
}

SegmentWriter::Segment SegmentWriter::nextSegment(const CLog& log, const Segment& segment)
{
    Segment s = segment;
    const qint64 following = segment.number + 1;
    // The following number must be within the count and start inside the hour. With 120 segments
    // of 30 s, 119 is followed by 120, which fails, so segment 0 of the next hour comes next.
    if (following < segmentsPerHour(log) && following * segmentLengthMs(log) < kMsPerHour) {
        s.number = qint16(following);
        return s;
    }
    s.number = 0;
    if (++s.hour == 24) {
        s.hour = 0;
        ++s.day;
    }
    return s;
}

// Uses the same scale as m_startMs: day serial in milliseconds plus the time of day. Segment 3 of
// hour 2 with 30 s segments starts 7,200,000 + 90,000 = 7,290,000 ms into its day.
qint64 SegmentWriter::segmentStartMs(const CLog& log, const Segment& segment)
{
    return qint64(segment.day) * kMsPerDay + segment.hour * kMsPerHour + segment.number * segmentLengthMs(log);
}

QString SegmentWriter::segmentFileName(const CLog& log, const Segment& segment, int output)
{
    if (output < 0 || output >= log.OutputFormatCount())
        return {};
    const std::shared_ptr<ClogPeriods> periods = log.AudioFormat(output);
    // Period 0 decides, here and in openSegment. An output without a format or extension gets an
    // empty name, which openSegment takes as the sign to skip it.
    const std::shared_ptr<IAudioFormat> format = periods ? periods->Period(0) : nullptr;
    const QString extension = format ? GetFormatExtension(format->FormatType()) : QString();
    if (extension.isEmpty())
        return {};
    // The path is relative to the log folder. The letter is the output's index, a for 0 and b for
    // 1, so two outputs with the same extension do not collide.
    return log.GetHourFolder(segment.day, segment.hour) + QLatin1Char('/')
           + log.GetBaseFileName(segment.hour, segment.number) + QChar(char16_t(u'a' + output)) + QLatin1Char('.')
           + extension;
}

bool SegmentWriter::start(const WaveFormatRecord& memFormat, const QDateTime& storedStart)
{
    if (m_started)
        return fail(QStringLiteral("the writer was started twice"));
    // The block size is a divisor in write, and a rate of 0 would put every boundary at frame 0.
    if (memFormat.wFormatTag != 1 || memFormat.nBlockAlign == 0 || memFormat.nSamplesPerSec == 0)
        return fail(QStringLiteral("the audio to write must be PCM"));
    if (!storedStart.isValid())
        return fail(QStringLiteral("no start time"));
    m_memFormat = memFormat;
    const qint32 day = DaySerials::fromDate(storedStart.date());
    const qint64 msOfDay = storedStart.time().msecsSinceStartOfDay();
    m_startMs = qint64(day) * kMsPerDay + msOfDay;
    m_current = segmentAt(m_log, day, msOfDay);
    m_next = nextSegment(m_log, m_current);
    // frameAtMs reads m_startMs and m_memFormat, so both must be set before this call. No file is
    // opened yet; that waits for the first audio.
    m_nextBoundary = frameAtMs(segmentStartMs(m_log, m_next));
    m_frame = 0;
    m_started = true;
    return true;
}

qint64 SegmentWriter::frameAtMs(qint64 storedMs) const
{
    // The first frame at or after the moment; computed from the start every time, so the cut
    // points never drift however long the recording runs.
    const qint64 ms = storedMs - m_startMs;
    if (ms <= 0)
        return 0;
    const qint64 rate = m_memFormat.nSamplesPerSec;
    // Adding 999 rounds up. At 44100 Hz a boundary 1501 ms after the start is 66194.1 frames, so
    // the cut falls at frame 66195.
    return (ms * rate + 999) / 1000;
}

bool SegmentWriter::write(const void* data, qint32 bytes)
{
    if (failed())
        return false;
    if (!m_started)
        return fail(QStringLiteral("audio arrived before the writer was started"));
    // Tested before the pointer, so an empty buffer may come without memory.
    if (bytes <= 0)
        return true;
    if (!data)
        return fail(QStringLiteral("a buffer without memory"));
    const qint32 align = m_memFormat.nBlockAlign;
    if (bytes % align != 0)
        return fail(QStringLiteral("a buffer of %1 bytes is not whole frames of %2 bytes").arg(bytes).arg(align));

    const char* at = static_cast<const char*>(data);
    qint64 frames = bytes / align;
    while (frames > 0) {
        // Reached only while frames are still waiting. Audio that ends exactly on a boundary
        // leaves the finished segment open until the next write or finish, so no empty segment
        // follows it.
        if (m_frame == m_nextBoundary && m_open) {
            if (!closeSegment())
                return false;
            m_current = m_next;
            m_next = nextSegment(m_log, m_current);
            m_nextBoundary = frameAtMs(segmentStartMs(m_log, m_next));
        }
        if (!m_open && !openSegment(m_current))
            return false;
        // Takes no more than fits before the boundary. With the boundary at 66195, a 4410-frame
        // buffer starting at frame 66150 gives 45 frames to the old segment and 4365 to the new
        // one.
        const qint64 count = std::min(frames, m_nextBoundary - m_frame);
        const qint32 length = qint32(count * align);
        for (const OpenFile& f : m_openFiles) {
            m_lastWarning.text.clear();
            const qint32 rc = f.file->WriteAudioData(at, length);
            if (rc < 0)
                return fail(m_lastWarning.text.isEmpty()
                                ? QStringLiteral("writing %1 failed (result %2)").arg(f.path).arg(rc)
                                : QStringLiteral("writing %1 failed: %2").arg(f.path, m_lastWarning.text));
        }
        at += length;
        frames -= count;
        m_frame += count;
    }
    return true;
}

bool SegmentWriter::openSegment(const Segment& segment)
{
    const QString hourFolder = m_folder + QLatin1Char('/') + m_log.GetHourFolder(segment.day, segment.hour);
    if (!QDir().mkpath(hourFolder))
        return fail(QStringLiteral("cannot create the folder %1").arg(hourFolder));
    // The hour information is written once per hour folder, when its first segment opens. The
    // folder is remembered only after that succeeds.
    if (hourFolder != m_lastHourFolder) {
        if (!writeHourInfo(segment, hourFolder))
            return false;
        m_lastHourFolder = hourFolder;
    }

    QStringList names;
    for (int output = 0; output < m_log.OutputFormatCount(); ++output) {
        const QString name = segmentFileName(m_log, segment, output);
        if (name.isEmpty())
            continue;   // "No Audio" in production: nothing to write for this output
        // A non-empty name means that period 0 has a format, so the pointer needs no test here.
        const std::shared_ptr<IAudioFormat> format = m_log.AudioFormat(output)->Period(0);
        // Each file gets its own object of the output's class and settings.
        auto file = std::dynamic_pointer_cast<IAudioFile>(format->Copy());
        if (!file)
            return fail(QStringLiteral("output %1 (%2) cannot write files").arg(output + 1).arg(describe(format)));
        const QString path = m_folder + QLatin1Char('/') + name;
        // Set before the file is opened, so the parent is in place for the calls that follow.
        file->setParent(&m_lastWarning);
        try {
            file->setMemFormat(m_memFormat);
        } catch (const std::exception& e) {
            return fail(QStringLiteral("output %1 refuses the recording format: %2").arg(output + 1).arg(QString::fromUtf8(e.what())));
        }
        const qint32 rc = file->OpenAudioFile(path, fmWrite);
        if (rc != 0)
            return fail(QStringLiteral("cannot open %1 for writing (%2, result %3)").arg(path, describe(format)).arg(rc));
        m_openFiles.push_back({file, path});
        names << name.section(QLatin1Char('/'), -1);
    }
    if (m_openFiles.empty())
        return fail(QStringLiteral("the log has no output with an audio format"));
    m_open = true;
    // The start is logged with the first segment opened, not in start, so the entry appears once
    // and only when audio has arrived.
    if (m_segmentsOpened++ == 0) {
        m_first = segment;
        m_log.AddToServerLog(m_folder, QStringLiteral("Recording started"));
    }
    m_log.AddToServerLog(m_folder, QStringLiteral("Segment %1 opened: %2")
                                       .arg(m_log.GetBaseFileName(segment.hour, segment.number), names.join(QLatin1String(", "))));
    return true;
}

bool SegmentWriter::closeSegment()
{
    // With nothing open, the result still tells of an earlier failure.
    if (!m_open)
        return !failed();
    m_open = false;
    bool ok = true;
    // Every file is closed even when an earlier one failed: each one holds audio of its own.
    for (const OpenFile& f : m_openFiles) {
        const qint32 rc = f.file->CloseAudioFile();
        if (rc < 0) {
            fail(QStringLiteral("closing %1 failed (result %2)").arg(f.path).arg(rc));
            ok = false;
        } else {
            // Only files that closed without error are listed. The list keeps the latest
            // kRecentFiles paths, while m_filesCompleted goes on counting.
            m_files << f.path;
            if (m_files.size() > kRecentFiles)
                m_files.removeFirst();
            ++m_filesCompleted;
        }
    }
    m_openFiles.clear();
    return ok;
}

bool SegmentWriter::writeHourInfo(const Segment& segment, const QString& hourFolder)
{
    CHourlyInf info;
    info.setFilename(hourFolder + QLatin1Char('/') + m_log.GetHourFileName(segment.hour)
                     + QLatin1String(LogFileNames::kHourInfoExtension));
    info.setSegmentsInHour(qint16(segmentsPerHour(m_log)));
    CLogInfo hour;
    hour.setDaySerial(segment.day);
    hour.HourNumber = segment.hour;
    // Counts from the hour being opened. An hour count of 0 or less gives a point with -1 in its
    // day, hour and segment instead of a date.
    auto pointAfter = [&hour](qint32 hours) {
        auto point = std::make_shared<CLogInfo>();
        if (hours > 0) {
            *point = hour.AddHours(hours);
        } else {
            point->setDaySerial(-1);
            point->HourNumber = -1;
            point->SegmentNo = -1;
        }
        return point;
    };
    // An exception while the points are formed becomes the writer's error instead of leaving
    // write.
    try {
        info.setStandardPoint(pointAfter(m_log.StandardHours()));
        info.setArchivePoint(pointAfter(m_log.ArchiveHours()));
        info.setDeletePoint(pointAfter(m_log.DeleteHours()));
    } catch (const std::exception& e) {
        return fail(QStringLiteral("the action dates of %1 cannot be formed: %2").arg(hourFolder, QString::fromUtf8(e.what())));
    }
    if (!info.Save())
        return fail(QStringLiteral("cannot write the hour information file %1").arg(info.Filename()));
    return true;
}

bool SegmentWriter::finish()
{
    // The files are closed before the stop is logged, so a failure in closing suppresses the
    // entry.
    const bool closed = closeSegment();
    if (m_started && !failed())
        m_log.AddToServerLog(m_folder, QStringLiteral("Recording stopped"));
    return closed && !failed();
}

bool SegmentWriter::fail(const QString& text)
{
    // Later errors do not replace the first. The constant false lets callers fail and return in
    // one statement; closeSegment ignores it to go on with its remaining files.
    if (m_error.isEmpty())
        m_error = text;
    return false;
}
