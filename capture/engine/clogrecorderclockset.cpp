// CLogRecorder: the wall clock set while the log records.
#include "capture/engine/clogrecorder.h"

#include "platform/widgetry/datetimeutilities.h"
#include "shared/logmodel/clog.h"
#include "shared/general/bdgeneral.h"

#include <QTimeZone>

#include <cstdlib>

namespace {

// How long after a clock set its jump is looked for in the stamps: a device's stamps follow the
// clock within its next hand-over.
constexpr qint64 kClockSetWaitMs = 10000;

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

qint64 CLogRecorder::noticeClockSet(const OpenMark* ending, const OpenMark* alsoEnding)
{
    // One reading for all that follows: the clock may be set again at any moment (a loaded machine
    // leaves the loop between two reads for long), and a later read would take that set for time
    // gone by, in the wrong hour, before this look has taken it over.
    const qint64 stepMs = m_wallSteps.look();
    m_clockNowMs = HourMarks::StoredMs(m_wallSteps.wallMs());
    const qint64 elapsed = platform::Clock::elapsedMs();
    if (m_clockSetUntilMs >= 0 && elapsed > m_clockSetUntilMs)
        m_clockSetUntilMs = -1;   // the stamps did not move with it (a device that keeps its own time)
    if (stepMs != 0) {
        // Every step moves the stamps of a device that follows the clock; the audio follows them once
        // they stand kFollowMs or more from where its frames put it, a single step or small ones added up.
        m_clockSetUntilMs = elapsed + kClockSetWaitMs;
        const bool followed = std::llabs(stepMs) >= platform::WallClockSteps::kFollowMs;
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_wallSteps.wallMs(), platform::Clock::timeZone());
        const QString text = QStringLiteral("The system clock was set %1 by %2 s, from %3 to %4: %5")
                                 .arg(stepMs > 0 ? QStringLiteral("forward") : QStringLiteral("back"))
                                 .arg(double(std::llabs(stepMs)) / 1000.0, 0, 'f', 3)
                                 .arg(now.addMSecs(-stepMs).toString(QStringLiteral("HH:mm:ss.zzz")),
                                      now.toString(QStringLiteral("HH:mm:ss.zzz")),
                                      followed ? QStringLiteral("the recording follows the new time")
                                               : QStringLiteral("too small to follow alone, the recording absorbs it "
                                                                "(followed once such steps add up to %1 s)")
                                                     .arg(double(platform::WallClockSteps::kFollowMs) / 1000.0, 0, 'f', 3));
        WriteDebugLog(text, dlProcedure);
        if (followed) {
            AddToEventHistory(text);
            marksFollowClockSet(stepMs, m_clockNowMs, ending, alsoEnding);
        }
    }
    carryMarksTo(m_clockNowMs);
    return m_clockNowMs;
}

void CLogRecorder::followClockSet(const platform::CaptureStamp& at)
{
    // The chunk's first frame in stored time.
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(at.capturedUs / 1000, QTimeZone::utc());
    const qint64 storedUs = at.capturedUs + qint64(DateTimeUtilities::StandardOffset(instant)) * 1000000;
    constexpr qint64 kUnixEpochDay = 25569;   // day serial of 1 January 1970
    constexpr qint64 kDayUs = qint64(86400) * 1000000;
    const qint64 day = floorDiv(storedUs, kDayUs);
    const SDate t = DateTimeUtilities::MakeSDate(qint32(kUnixEpochDay + day), double(storedUs - day * kDayUs) / 1e6);
    const QString newTime =
        DateTimeUtilities::SDateToDate(DateTimeUtilities::StoredToLocal(t)).toString(QStringLiteral("HH:mm:ss.zzz"));
    const qint64 spanUs = qint64(m_oLog ? m_oLog->LogSegmentLength() : 60) * 1000000;
    const auto holds = [&](const CEvent& event) {
        return event.EventActive && storedUs >= event.BoundaryUs() && storedUs < event.BoundaryUs() + spanUs;
    };
    const qint64 boundary = frameAt(at, m_current->BoundaryUs());
    if (holds(*m_current) && boundary < m_placement.boundaryFrame) {
        // Set forward inside the segment: its files go on at the new time, silence standing for
        // the time the clock skipped, so every later position of the file keeps its time.
        const qint64 skipped = m_placement.boundaryFrame - boundary;
        WriteDebugLog(QStringLiteral("Clock set: segment %1 goes on at %2 after %3 s of silence for the time skipped")
                          .arg(m_current->TimeText(), newTime)
                          .arg(double(skipped) / double(std::max<quint32>(1, m_recordFormat.nSamplesPerSec)), 0, 'f', 3),
                      dlDetail);
        if (m_current->ReceivedAudio())
            m_current->SkipTime(skipped);
        m_placement.boundaryFrame = boundary;
        return;
    }
    // Elsewhere: the segment closes with what it holds (shorter than its span, as at a stop), and
    // the audio goes on in the segment that holds its new time, from its place in it. Where that
    // segment was recorded already (a clock set back), its files stay as they are and the new
    // audio goes beside them under a name of its own.
    WriteDebugLog(QStringLiteral("Clock set: segment %1 closes with what it holds; the audio goes on at %2")
                      .arg(m_current->TimeText(), newTime),
                  dlDetail);
    // The previous segment ended at its boundary; closed first, so that a clock set back into it
    // finds its files under their names.
    if (m_prev->EventActive && m_prev->BecameCurrent && m_prev->ReceivedAudio())
        m_prev->CloseEvent();
    if (m_current->EventActive) {
        if (m_current->ReceivedAudio())
            m_current->CloseEvent(true);
        else
            m_current->CloseFilesOnly();
    }
    if (!holds(*m_next)) {
        m_next->PlaceAt(t);
        m_next->setStartsRecording(false);
        m_next->BufLenSecs(bufferSeconds());
        m_next->PrepareEvent();
    } else if (!m_next->EventReady && !m_next->Preparing()) {
        m_next->BufLenSecs(bufferSeconds());
        m_next->PrepareEvent();
    }
    StartNextEvent();
    m_placement.segment = m_current->Segment();
    m_placement.boundaryFrame = frameAt(at, m_current->BoundaryUs());
}
