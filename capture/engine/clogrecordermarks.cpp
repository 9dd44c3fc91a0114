// The recorder's system marks: logic lines, DLS texts and serial texts, and how open marks cross
// an hour boundary and a stop.
#include "capture/engine/clogrecorder.h"

#include "capture/engine/hardware/hardwareapi.h"
#include "capture/engine/hardware/hardwarecards.h"
#include "capture/engine/systemmarkwriter.h"
#include "shared/logmodel/cstream.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"
#include "shared/logtypes/chardwareline.h"
#include "shared/logmodel/clog.h"
#include "shared/logtypes/cserial.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {


MessageGuid newGuid()
{
    MessageGuid g;
    GeneralUtilities::NewGuidRecord(g.bytes.data());
    return g;
}

// History and action-log lines carry outside texts on one line: control characters become blanks.
QString printable(const QString& text)
{
    QString out = text;
    // Each control character is replaced in place, so the text keeps its length: "a\r\nb" becomes
    // "a", two blanks and "b".
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    return out;
}

}  // namespace

// Gives an empty string without a log or while the event is not active, so callers must expect
// one.
QString CLogRecorder::hourMarkFile(const CEvent& event) const
{
    if (!m_oLog || !event.EventActive)
        return {};
    return logPath() + QLatin1Char('/') + m_oLog->GetHourFolderLI(event.loginf) + QLatin1Char('/') +
           m_oLog->GetHourFileNameLI(event.loginf) + QStringLiteral(".smk");
}

QString CLogRecorder::CurrentHourMarkFile() const
{
    return m_current ? hourMarkFile(*m_current) : QString();
}

// Hands out one shared HourMarks per hour file, so that marks opened in the same hour are numbered
// by the same object. m_markHours holds it only weakly: it lives as long as a mark, a queued
// writer job or m_clockHour refers to it, and is made anew after that.
std::shared_ptr<HourMarks> CLogRecorder::marksOfHour(qint64 storedMs)
{
    constexpr qint64 kDayMs = 24 * HourMarks::kHourMs;
    constexpr qint32 kUnixEpochDay = 25569;   // day serial of 1 January 1970
    const qint64 startMs = HourMarks::HourStartMs(storedMs);
    // Division rounds toward zero, so a start before 1970 that is not at midnight needs one day
    // less. One hour before the epoch gives 0 - 1 = day -1, serial 25568, and the next lines make
    // that hour 23.
    const qint64 day = startMs / kDayMs - (startMs % kDayMs < 0 ? 1 : 0);
    CLogInfo hour;
    hour.setDaySerial(qint32(kUnixEpochDay + day));
    hour.HourNumber = qint16((startMs - day * kDayMs) / HourMarks::kHourMs);
    const QString file = logPath() + QLatin1Char('/') + m_oLog->GetHourFolderLI(hour) + QLatin1Char('/') +
                         m_oLog->GetHourFileNameLI(hour) + QStringLiteral(".smk");
    if (const auto known = m_markHours[file].lock())
        return known;
    // The lookup above has just added an empty entry for a file it did not know. This removes it
    // together with the hours nobody refers to any more, and the entry is then set again with the
    // new object.
    std::erase_if(m_markHours, [](const auto& entry) { return entry.second.expired(); });
    auto marks = std::make_shared<HourMarks>(file, startMs);
    m_markHours[file] = marks;
    // The writer counts what the file holds now, so the numbers are known before they are asked for.
    auto earlier = std::make_shared<qint32>(-1);
    // The first function runs on the writer and the second takes its answer back afterwards; the
    // shared value carries the number between them. The caller gets the object at once, before the
    // count is done.
    m_writer.Run(
        [marks, earlier] {
            (void)marks->RecordOnWriter(0);
            *earlier = marks->EarlierOnWriter();
        },
        [marks, earlier] { marks->setEarlier(*earlier); });
    return marks;
}

// Units and lines count from 1, so the first row and column of m_hardware stand unused. A unit or
// line out of range gives 0 rather than an error.
qint32 CLogRecorder::HardwareMark(int unit, int line) const
{
    if (unit < 1 || unit > 3 || line < 1 || line > 16)
        return 0;
    return m_hardware[size_t(unit)][size_t(line)].record();
}

qint32 CLogRecorder::SerialMark(int source) const
{
    if (source < 1 || size_t(source) >= m_serial.size())
        return 0;
    return m_serial[size_t(source)].record();
}

// Numbers the mark and fixes its start at once, then leaves the file work to the writer. The
// caller must have set line, level, id and text before, because they are copied into the job here;
// it may change or reset the mark right after the call. The optional callback gets the write's
// result and the record number, which is known only once the writer has run.
void CLogRecorder::openMark(qint32 kind, OpenMark& mark, qint64 storedMs, MarkWritten written)
{
    mark.pending = false;
    mark.hour = marksOfHour(storedMs);
    mark.nth = mark.hour->Open();
    mark.start = mark.hour->Offset(storedMs);
    struct Outcome {
        qint32 result = -1;
        qint32 record = 0;
        qint32 earlier = -1;
    };
    // Shared by both functions of the job: the writer fills it in, and the answer reads it when
    // this method has long returned.
    auto outcome = std::make_shared<Outcome>();
    // The writer writes it and syncs the file (syncing waits behind whatever the disk still writes).
    // A mark may come before the hour's first segment makes its folder (the clock in an hour the
    // recording has not reached yet).
    m_writer.Run(
        [outcome, kind, hour = mark.hour, nth = mark.nth, start = mark.start, level = mark.level, line = mark.line,
         id = mark.id, text = mark.text] {
            // The place among the marks opened by this run becomes a record number of the file
            // only here, since the writer is the one that counts the records already in it.
            outcome->record = hour->RecordOnWriter(nth);
            outcome->earlier = hour->EarlierOnWriter();
            const QString folder = QFileInfo(hour->File()).path();
            if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
                WriteDebugLog(QStringLiteral("ERROR: the hour folder of a system mark could not be made: ") + folder, dlDetail);
            outcome->result = WriteNewSystemMark(kind, hour->File(), start, outcome->record, level, line, id, text);
            // The file is synced only after a successful write. A failed sync is logged but leaves
            // the result as it is, so the callback still hears of a written mark.
            if (outcome->result == 0 && !SyncSystemMarks(hour->File()))
                WriteDebugLog(QStringLiteral("ERROR: the system mark file was not synced: ") + hour->File(), dlDetail);
        },
        [outcome, hour = mark.hour, written = std::move(written)] {
            // A negative count means that the writer has none to give, and it must not replace one
            // already set.
            if (outcome->earlier >= 0)
                hour->setEarlier(outcome->earlier);
            if (written)
                written(outcome->result, outcome->record);
        });
}

// Writes an end time into the mark's record and leaves the mark itself untouched, so the caller
// decides whether to reset it, reopen it or flag it as ended. The values are copied into the job,
// which makes a reset straight after the call harmless to the queued write.
void CLogRecorder::updateMark(qint32 kind, const OpenMark& mark, qint64 storedMs, MarkWritten written)
{
    // Without a record there is nothing to end, and the callback is not called either; a caller
    // that needs an answer has to test written() first, as ProcessHardware does.
    if (!mark.written())
        return;
    if (mark.ended) {
        // Its end was written where the clock was set; told in order with the writer's answers.
        if (written)
            m_writer.Run([] {}, [written = std::move(written), hour = mark.hour, nth = mark.nth] { written(0, hour->Record(nth)); });
        return;
    }
    struct Outcome {
        qint32 result = -1;
        qint32 record = 0;
    };
    auto outcome = std::make_shared<Outcome>();
    // A clock set back a little since the mark began cannot end it before its start.
    const float end = std::max(mark.start, mark.hour->Offset(storedMs));
    m_writer.Run(
        [outcome, kind, hour = mark.hour, nth = mark.nth, end] {
            // Jobs run in the order they were queued, so the mark's opening has been written
            // before its end is looked up by the same number.
            outcome->record = hour->RecordOnWriter(nth);
            CMark read;
            outcome->result = UpdateSystemMark(kind, hour->File(), end, outcome->record, read);
        },
        [outcome, written = std::move(written)] {
            if (written)
                written(outcome->result, outcome->record);
        });
}

// Resets the mark in either case, but writes its end only while the current segment is active.
void CLogRecorder::endMark(qint32 kind, OpenMark& mark, qint64 storedMs)
{
    if (m_current->EventActive)
        updateMark(kind, mark, storedMs);
    mark = OpenMark();
}

// Opens the marks that came while no segment was active, all at the one time given. The kinds used
// with the mark file are 0 for hardware lines, 1 for silences, 3 for the DLS text and 4 for serial
// texts. Silence marks are not looked at here.
void CLogRecorder::openPendingMarks(qint64 storedMs)
{
    auto open = [&](qint32 kind, OpenMark& mark) {
        if (mark.pending)
            openMark(kind, mark, storedMs);
    };
    for (auto& unit : m_hardware)
        for (auto& line : unit)
            open(0, line);
    for (auto& source : m_serial)
        open(4, source);
    open(3, m_dls);
}

// Despite its name this calls the function for each slot, open or not, so the function must test
// written() itself. The text passed along is a log line for the case that the mark is carried to
// another hour.
void CLogRecorder::forEachOpenMark(const std::function<void(qint32, OpenMark&, const QString&)>& each)
{
    for (int u = 1; u <= 3; ++u)
        for (int l = 1; l <= 16; ++l)
            each(0, m_hardware[size_t(u)][size_t(l)], QStringLiteral("Hardware(%1,%2) is open.  Closing it").arg(u).arg(l));
    // With silence detection off, the two silence marks are passed over, so neither an hour change
    // nor a clock set touches them through here.
    if (m_oLog->SilenceDetect()) {
        each(1, m_leftSilence, QStringLiteral("Left Silence mark is open.  Closing it"));
        each(1, m_rightSilence, QStringLiteral("Right Silence mark is open.  Closing it"));
    }
    for (size_t n = 1; n < m_serial.size(); ++n)
        each(4, m_serial[n], QStringLiteral("Serial(%1) is open.  Closing it").arg(n));
    each(3, m_dls, QStringLiteral("DLS mark is open.  Closing it"));
}

// Splits one mark between two hour files. Carried at 14:00:00.2 out of the hour of 13:00, it goes
// on from 14:00:00, so no gap is left; with the clock gone back from 14:00:01 to 13:59:59, it goes
// on from 13:59:59 in the earlier hour.
void CLogRecorder::carryMark(qint32 kind, OpenMark& mark, qint64 storedMs, const std::shared_ptr<HourMarks>& hour)
{
    // In the hour it was opened in: to its end, or (the clock gone back across an hour by a set too
    // small to follow) where it began; in the new hour from its start, or from now when the clock
    // went back into it.
    const qint64 from = mark.hour->StartMs() < hour->StartMs() ? hour->StartMs() : storedMs;
    // The end must be queued first: openMark overwrites the hour, number and start that lead to
    // the old record.
    updateMark(kind, mark, storedMs);
    if (kind == 1)
        mark.id = newGuid();   // a silence goes on in the new hour as a mark of its own
    openMark(kind, mark, from);
}

// Moves the open marks into the file of the hour that holds the given time. noticeClockSet calls
// it at each look at the clock, so the usual case has to return early and cheaply.
void CLogRecorder::carryMarksTo(qint64 storedMs)
{
    if (!m_current || !m_current->EventActive)
        return;
    if (m_clockHour && m_clockHour->StartMs() == HourMarks::HourStartMs(storedMs))
        return;   // the look of every buffer: the clock is still in the hour
    const std::shared_ptr<HourMarks> hour = marksOfHour(storedMs);
    if (hour == m_clockHour)
        return;
    // Holding the hour here also keeps its entry in m_markHours alive while no mark is open, so
    // its numbering goes on in the same object.
    m_clockHour = hour;
    forEachOpenMark([&](qint32 kind, OpenMark& mark, const QString& carried) {
        // Left out are slots without a record, marks whose end was already written at a clock set,
        // and marks that were opened in this hour anyway.
        if (!mark.written() || mark.ended || mark.hour == hour)
            return;
        WriteDebugLog(carried, dlDetail);
        carryMark(kind, mark, storedMs, hour);
    });
}

// Cuts each open mark in two at a clock set, so that both parts stand at the time their audio was
// recorded under. With the clock set from 14:10 to 15:10, stepMs is one hour and before is 14:10:
// a mark begun at 14:05 ends at 14:10, and a new one starts at 15:10. The marks named by ending
// and alsoEnding get only the first part, because the caller is about to end or replace them.
void CLogRecorder::marksFollowClockSet(qint64 stepMs, qint64 now, const OpenMark* ending, const OpenMark* alsoEnding)
{
    const qint64 before = now - stepMs;
    // A silence not marked yet keeps its length on the new clock; what it held before the set is
    // marked with it, at its time then, should it last.
    for (SilenceChannel* channel : {&m_left, &m_right}) {
        // Shifting the start by the step keeps the silence's length: below since 14:00:00 and
        // looked at 20 s later, a step of one hour gives 15:00:00 and 15:00:20, still 20 s.
        channel->belowSinceMs += stepMs;
        if (channel->below && !channel->marked) {
            channel->beforeSetFromMs = channel->markFromMs;
            channel->beforeSetToMs = before;
            channel->markFromMs = now;
        }
    }
    if (!m_current || !m_current->EventActive)
        return;
    // This has to come before the marks are cut. A mark still in the previous hour's file first
    // gets its part in the hour reached before the set, and is then ended there.
    carryMarksTo(before);   // an hour the clock had reached before it was set
    forEachOpenMark([&](qint32 kind, OpenMark& mark, const QString&) {
        if (!mark.written() || mark.ended)
            return;
        updateMark(kind, mark, before);
        // The marks are told apart by address, so a caller has to pass the recorder's own mark and
        // not a copy.
        if (&mark == ending || &mark == alsoEnding) {
            // From now on updateMark writes no second end for this mark and only answers its
            // callback; the flag goes when the caller resets the mark.
            mark.ended = true;
            return;
        }
        if (kind == 1)
            mark.id = newGuid();
        openMark(kind, mark, now);
    });
    // The marks cut above are already in the new hour, so this chiefly moves m_clockHour there.
    carryMarksTo(now);
}

// Without an active segment all marks are dropped unwritten, those still pending included.
// Otherwise all end at one and the same reading of the clock.
void CLogRecorder::endOpenMarksAtStop()
{
    if (!m_current || !m_current->EventActive) {
        for (auto& unit : m_hardware)
            for (auto& line : unit)
                line = OpenMark();
        for (auto& s : m_serial)
            s = OpenMark();
        m_dls = OpenMark();
        m_leftSilence = m_rightSilence = OpenMark();
        return;
    }
    // Taken before any mark is ended: if the clock was set just before the stop, the open marks
    // are first cut at the set, and what is ended below is their part on the new clock.
    const qint64 end = noticeClockSet();
    for (auto& unit : m_hardware)
        for (auto& line : unit)
            endMark(0, line, end);
    for (auto& s : m_serial)
        endMark(4, s, end);
    endMark(3, m_dls, end);
    endMark(1, m_leftSilence, end);
    endMark(1, m_rightSilence, end);
}

// Turns a change of a hardware line into the start or end of its mark. An ordinary line starts on
// active and ends on inactive. Momentary lines work in pairs that share the odd line's mark.
void CLogRecorder::ProcessHardware(qint16 iUnit, qint16 iLine)
{
    try {
        if (iUnit < 1 || iUnit > 3 || iLine < 1 || iLine > 100)
            return;
        if (iLine > 16) {
            WriteDebugLog(QStringLiteral("Line %1 of unit %2 changed: only lines 1 to 16 are marked").arg(iLine).arg(iUnit),
                          dlDetail);
            return;
        }
        int line = iLine;
        bool start;
        const HardwareLineRecord rec = HardwareAPI::ReadHardwareLine(qint16(HardwareAPI::MakeLineId(iUnit, iLine)));
        if (!HardwareCards::MomentaryLine(iUnit, iLine)) {
            start = rec.State;
        } else {
            // A momentary line counts only when it becomes active; its release says nothing.
            if (!rec.State)
                return;
            if (line % 2 == 1) {
                start = true;
            } else {
                start = false;
                --line;
            }
        }
        OpenMark& mark = m_hardware[size_t(iUnit)][size_t(line)];
        // A start while the line's mark is open (a line reported active twice) changes nothing; so
        // does the end of a momentary pair with no open mark.
        if (start && mark.isOpen())
            return;
        // An ordinary line's end goes on even without an open mark, so that the history and the
        // line's display still follow it.
        if (!start && !mark.isOpen() && HardwareCards::MomentaryLine(iUnit, iLine))
            return;
        const int idx = (iUnit - 1) * 100 + line - 1;
        const auto hwLine = m_oLog ? m_oLog->HardwareLines(idx) : nullptr;
        if (!m_oStream || !m_oStream->Running || !hwLine || !hwLine->IsLogged())
            return;
        // Read again because rec belongs to the line that changed; for the even line of a pair,
        // the text and colour must come from the odd one.
        const HardwareLineRecord own = HardwareAPI::ReadHardwareLine(qint16(idx + 1));
        // An ending mark is named here, so a clock set found at this moment ends it at the old
        // time instead of carrying it on. The updateMark below then only answers.
        const qint64 now = noticeClockSet(start ? nullptr : &mark);
        if (start) {
            mark.line = HardwareAPI::MakeLineId(iUnit, line);
            mark.level = 0;
            mark.id = newGuid();
            mark.text = own.Description.trimmed();
            if (m_current->EventActive) {
                // The history line waits for the writer, since the record number is not known
                // before. A failed write is reported, yet the mark stays open in memory until its
                // end comes.
                openMark(0, mark, now, [this, idx](qint32 result, qint32 record) {
                    AddToEventHistory(QStringLiteral("Start System event : ") + QString::number(record));
                    if (result != 0)
                        reportNonFatal(qint32(0x80042714), QStringLiteral("CLogRecorder.ProcessHardware"),
                                       QStringLiteral("Failed to write a Hardware mark start (Hardware Line: %1, Mark: %2)")
                                           .arg(idx)
                                           .arg(record));
                });
            } else {
                // No segment is active to place it in, so the filled mark waits for
                // openPendingMarks; the history shows record 0 meanwhile.
                mark.pending = true;
                AddToEventHistory(QStringLiteral("Start System event : 0"));
            }
            emit SetHardwareLine(hwLine->SequenceNo(), own.Colour, true);
        } else {
            if (mark.written() && m_current->EventActive) {
                updateMark(0, mark, now, [this, idx, line](qint32 result, qint32 record) {
                    AddToEventHistory(QStringLiteral("EndAt System event : ") + QString::number(record) +
                                      QLatin1Char(' ') + QString::number(line));
                    if (result != 0)
                        reportNonFatal(qint32(0x80042714), QStringLiteral("CLogRecorder.ProcessHardware"),
                                       QStringLiteral("Failed to write a Hardware mark end (Hardware Line: %1, Mark: %2)")
                                           .arg(idx)
                                           .arg(record));
                });
            } else {
                // Reached by a mark still pending, or when no segment is active: nothing is
                // written to the file, and the reset below drops the mark.
                AddToEventHistory(QStringLiteral("EndAt System event : ") + QString::number(mark.record()) +
                                  QLatin1Char(' ') + QString::number(line));
            }
            mark = OpenMark();
            emit SetHardwareLine(hwLine->SequenceNo(), own.Colour, false);
        }
    } catch (const RaisedError& e) {
        reportNonFatal(e.Number, e.Source, e.Description);
    } catch (const std::exception& e) {
        reportNonFatal(-1, QStringLiteral("CLogRecorder.ProcessHardware"), QString::fromLocal8Bit(e.what()));
    }
}

// Each text ends the mark of the one before and opens its own at the same reading, so the marks
// follow each other without a gap. The signal at the end goes out whether or not a mark could be
// made.
void CLogRecorder::SetDLSText(const QString& sText)
{
    try {
        // A text that comes before the audio shows a clock set is at the new time.
        const qint64 now = m_oStream && m_oStream->Running ? noticeClockSet(&m_dls) : HourMarks::StoredNowMs();
        if (m_current && m_current->EventActive) {
            updateMark(3, m_dls, now);
            m_dls = OpenMark();
            m_dls.line = 2000;
            m_dls.id = newGuid();
            m_dls.text = sText;
            openMark(3, m_dls, now);
        } else {
            // No position yet: the latest text opens its mark when the first segment starts.
            m_dls = OpenMark();
            m_dls.pending = true;
            m_dls.line = 2000;
            m_dls.id = newGuid();
            m_dls.text = sText;
        }
    } catch (const std::exception& e) {
        reportNonFatal(-1, QStringLiteral("CLogRecorder.SetDLSText"), QString::fromLocal8Bit(e.what()));
    }
    emit NewDLSText(sText);
}

// Passes a message on when its source is logged and its service is wanted. The time handed in is
// not used: the mark gets the recorder's own reading of the clock.
void CLogRecorder::ProcessSerial(qint16 iSource, const QDateTime&, const QString& sServiceID, qint32 lLevel,
                                 const MessageGuid& MsgGroup, const QString& sMsg)
{
    try {
        if (!m_oLog || iSource < 1 || iSource > m_oLog->SerialCount() || !m_oStream || !m_oStream->Running)
            return;
        const auto source = m_oLog->Serial(iSource);
        if (!source || !source->IsLogged)
            return;
        // No tags means that the source's messages are taken from any service.
        if (source->ServiceTags.isEmpty()) {
            WriteSerialMark(iSource, sServiceID, lLevel, MsgGroup, sMsg);
            return;
        }
        const QString wanted = sServiceID.trimmed();
        // Tags are separated by blanks and compared whole and by case: with "12 34", the service
        // "34" is marked and "3" is not.
        for (const QString& part : source->ServiceTags.split(QLatin1Char(' ')))
            if (part.trimmed() == wanted)
                WriteSerialMark(iSource, sServiceID, lLevel, MsgGroup, sMsg);
    } catch (const RaisedError& e) {
        reportNonFatal(e.Number, e.Source, e.Description);
    } catch (const std::exception& e) {
        reportNonFatal(-1, QStringLiteral("CLogRecorder.ProcessSerial"), QString::fromLocal8Bit(e.what()));
    }
}

// Each source has one mark, which a new message replaces: the old one ends where the new one
// starts. While no segment is active only the latest message is kept, pending.
void CLogRecorder::WriteSerialMark(qint16 iSource, const QString& sServiceID, qint32 lLevel, const MessageGuid& MsgGroup,
                                   const QString& sMsg)
{
    // The log may have more serial sources than there are marks, so the list is fitted first. A
    // source that still has no place is dropped.
    if (size_t(iSource) >= m_serial.size())
        resizeSerialMarks();
    if (size_t(iSource) >= m_serial.size())
        return;
    // Taken only after the resize, which may move the marks and leave an earlier reference
    // invalid.
    OpenMark& mark = m_serial[size_t(iSource)];
    // The mark holds a level from 0 to 255: 300 is stored as 255 and -5 as 0.
    const qint32 level = std::clamp(lLevel, 0, 255);
    const qint64 now = noticeClockSet(&mark);
    if (m_current->EventActive) {
        updateMark(4, mark, now);
        mark = OpenMark();
        mark.line = 4000 + iSource;
        mark.level = level;
        mark.id = MsgGroup;
        mark.text = sMsg;
        openMark(4, mark, now);
    } else {
        mark = OpenMark();
        mark.pending = true;
        mark.line = 4000 + iSource;
        mark.level = level;
        mark.id = MsgGroup;
        mark.text = sMsg;
    }
    // Tests the level as it came, not the clamped one, so a message of level -5 is marked with 0
    // but is neither put in the history nor sent on as a text.
    if (lLevel == 0) {
        AddToEventHistory(QStringLiteral("Serial (") + printable(sServiceID.trimmed()) + QStringLiteral("): ") +
                          printable(sMsg));
        emit NewDLSText(sMsg);
    }
}
