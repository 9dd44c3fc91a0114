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
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    return out;
}

}  // namespace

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

float CLogRecorder::offsetInHour(const SDate& t, const CEvent& event) const
{
    const double seconds = (double(t.Day) - double(event.loginf.DaySerial())) * 86400.0 + double(t.Seconds) -
                           double(event.loginf.HourNumber) * 3600.0;
    return float(std::clamp(seconds, 0.0, 3600.0));
}

float CLogRecorder::nowOffset() const
{
    return offsetInHour(DateTimeUtilities::Now(), *m_current);
}

HourMarks& CLogRecorder::currentMarks()
{
    // The hour's numbering goes on across its segments; a segment placed in another hour (or a
    // second numbering of the same file) counts the file's records again on the writer, after what
    // was written before.
    const QString file = CurrentHourMarkFile();
    if (!m_current->Marks || m_current->Marks->File() != file) {
        auto hour = std::make_shared<HourMarks>(file);
        m_current->Marks = hour;
        // The writer counts what the file holds now, so the numbers are known before they are asked for.
        auto earlier = std::make_shared<qint32>(-1);
        m_writer.Run(
            [hour, earlier] {
                (void)hour->RecordOnWriter(0);
                *earlier = hour->EarlierOnWriter();
            },
            [hour, earlier] { hour->setEarlier(*earlier); });
    }
    return *m_current->Marks;
}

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

void CLogRecorder::openMarkInCurrent(qint32 kind, OpenMark& mark, float start, MarkWritten written)
{
    HourMarks& hour = currentMarks();
    mark.pending = false;
    mark.hour = m_current->Marks;
    mark.nth = hour.Open();
    struct Outcome {
        qint32 result = -1;
        qint32 record = 0;
        qint32 earlier = -1;
    };
    auto outcome = std::make_shared<Outcome>();
    // The writer writes it and syncs the file (syncing waits behind whatever the disk still writes).
    m_writer.Run(
        [outcome, kind, hour = mark.hour, nth = mark.nth, start, level = mark.level, line = mark.line, id = mark.id,
         text = mark.text] {
            outcome->record = hour->RecordOnWriter(nth);
            outcome->earlier = hour->EarlierOnWriter();
            outcome->result = WriteNewSystemMark(kind, hour->File(), start, outcome->record, level, line, id, text);
            if (outcome->result == 0 && !SyncSystemMarks(hour->File()))
                WriteDebugLog(QStringLiteral("ERROR: the system mark file was not synced: ") + hour->File(), dlDetail);
        },
        [outcome, hour = mark.hour, written = std::move(written)] {
            if (outcome->earlier >= 0)
                hour->setEarlier(outcome->earlier);
            if (written)
                written(outcome->result, outcome->record);
        });
}

void CLogRecorder::updateMark(qint32 kind, const OpenMark& mark, float end, MarkWritten written)
{
    if (!mark.written())
        return;
    struct Outcome {
        qint32 result = -1;
        qint32 record = 0;
    };
    auto outcome = std::make_shared<Outcome>();
    m_writer.Run(
        [outcome, kind, hour = mark.hour, nth = mark.nth, end] {
            outcome->record = hour->RecordOnWriter(nth);
            CMark read;
            outcome->result = UpdateSystemMark(kind, hour->File(), end, outcome->record, read);
        },
        [outcome, written = std::move(written)] {
            if (written)
                written(outcome->result, outcome->record);
        });
}

void CLogRecorder::endMark(qint32 kind, OpenMark& mark, float end)
{
    if (m_current->EventActive)
        updateMark(kind, mark, end);
    mark = OpenMark();
}

void CLogRecorder::openPendingMarks(float start)
{
    auto open = [&](qint32 kind, OpenMark& mark) {
        if (mark.pending)
            openMarkInCurrent(kind, mark, start);
    };
    for (auto& unit : m_hardware)
        for (auto& line : unit)
            open(0, line);
    for (auto& source : m_serial)
        open(4, source);
    open(3, m_dls);
}

void CLogRecorder::carryMarksIntoHour(bool previousActive)
{
    // Marks started before the log had a position open where the segment starts.
    openPendingMarks(offsetInHour(m_current->sdStart, *m_current));
    auto carry = [&](qint32 kind, OpenMark& mark, const QString& debug) {
        if (!mark.written() || !previousActive)
            return;
        WriteDebugLog(debug, dlDetail);
        updateMark(kind, mark, 3600.0f);   // in the hour it was opened in
        openMarkInCurrent(kind, mark, 0.0f);
    };
    for (int u = 1; u <= 3; ++u)
        for (int l = 1; l <= 16; ++l)
            carry(0, m_hardware[size_t(u)][size_t(l)],
                  QStringLiteral("Hardware(%1,%2) is open.  Closing it").arg(u).arg(l));
    if (previousActive && m_oLog->SilenceDetect()) {
        // A silence goes on in the new hour as a mark of its own.
        for (OpenMark* silence : {&m_leftSilence, &m_rightSilence})
            if (silence->written())
                silence->id = newGuid();
        carry(1, m_leftSilence, QStringLiteral("Left Silence mark is open.  Closing it"));
        carry(1, m_rightSilence, QStringLiteral("Right Silence mark is open.  Closing it"));
    }
    for (size_t n = 1; n < m_serial.size(); ++n)
        carry(4, m_serial[n], QStringLiteral("Serial(%1) is open.  Closing it").arg(n));
    carry(3, m_dls, QStringLiteral("DLS mark is open.  Closing it"));
}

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
    const float end = nowOffset();
    for (auto& unit : m_hardware)
        for (auto& line : unit)
            endMark(0, line, end);
    for (auto& s : m_serial)
        endMark(4, s, end);
    endMark(3, m_dls, end);
    endMark(1, m_leftSilence, end);
    endMark(1, m_rightSilence, end);
}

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
        if (!start && !mark.isOpen() && HardwareCards::MomentaryLine(iUnit, iLine))
            return;
        const int idx = (iUnit - 1) * 100 + line - 1;
        const auto hwLine = m_oLog ? m_oLog->HardwareLines(idx) : nullptr;
        if (!m_oStream || !m_oStream->Running || !hwLine || !hwLine->IsLogged())
            return;
        const HardwareLineRecord own = HardwareAPI::ReadHardwareLine(qint16(idx + 1));
        if (start) {
            mark.line = HardwareAPI::MakeLineId(iUnit, line);
            mark.level = 0;
            mark.id = newGuid();
            mark.text = own.Description.trimmed();
            if (m_current->EventActive) {
                openMarkInCurrent(0, mark, nowOffset(), [this, idx](qint32 result, qint32 record) {
                    AddToEventHistory(QStringLiteral("Start System event : ") + QString::number(record));
                    if (result != 0)
                        reportNonFatal(qint32(0x80042714), QStringLiteral("CLogRecorder.ProcessHardware"),
                                       QStringLiteral("Failed to write a Hardware mark start (Hardware Line: %1, Mark: %2)")
                                           .arg(idx)
                                           .arg(record));
                });
            } else {
                mark.pending = true;
                AddToEventHistory(QStringLiteral("Start System event : 0"));
            }
            emit SetHardwareLine(hwLine->SequenceNo(), own.Colour, true);
        } else {
            if (mark.written() && m_current->EventActive) {
                updateMark(0, mark, nowOffset(), [this, idx, line](qint32 result, qint32 record) {
                    AddToEventHistory(QStringLiteral("EndAt System event : ") + QString::number(record) +
                                      QLatin1Char(' ') + QString::number(line));
                    if (result != 0)
                        reportNonFatal(qint32(0x80042714), QStringLiteral("CLogRecorder.ProcessHardware"),
                                       QStringLiteral("Failed to write a Hardware mark end (Hardware Line: %1, Mark: %2)")
                                           .arg(idx)
                                           .arg(record));
                });
            } else {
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

void CLogRecorder::SetDLSText(const QString& sText)
{
    try {
        if (m_current && m_current->EventActive) {
            const float now = nowOffset();
            updateMark(3, m_dls, now);
            m_dls = OpenMark();
            m_dls.line = 2000;
            m_dls.id = newGuid();
            m_dls.text = sText;
            openMarkInCurrent(3, m_dls, now);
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

void CLogRecorder::ProcessSerial(qint16 iSource, const QDateTime&, const QString& sServiceID, qint32 lLevel,
                                 const MessageGuid& MsgGroup, const QString& sMsg)
{
    try {
        if (!m_oLog || iSource < 1 || iSource > m_oLog->SerialCount() || !m_oStream || !m_oStream->Running)
            return;
        const auto source = m_oLog->Serial(iSource);
        if (!source || !source->IsLogged)
            return;
        if (source->ServiceTags.isEmpty()) {
            WriteSerialMark(iSource, sServiceID, lLevel, MsgGroup, sMsg);
            return;
        }
        const QString wanted = sServiceID.trimmed();
        for (const QString& part : source->ServiceTags.split(QLatin1Char(' ')))
            if (part.trimmed() == wanted)
                WriteSerialMark(iSource, sServiceID, lLevel, MsgGroup, sMsg);
    } catch (const RaisedError& e) {
        reportNonFatal(e.Number, e.Source, e.Description);
    } catch (const std::exception& e) {
        reportNonFatal(-1, QStringLiteral("CLogRecorder.ProcessSerial"), QString::fromLocal8Bit(e.what()));
    }
}

void CLogRecorder::WriteSerialMark(qint16 iSource, const QString& sServiceID, qint32 lLevel, const MessageGuid& MsgGroup,
                                   const QString& sMsg)
{
    if (size_t(iSource) >= m_serial.size())
        resizeSerialMarks();
    if (size_t(iSource) >= m_serial.size())
        return;
    OpenMark& mark = m_serial[size_t(iSource)];
    const qint32 level = std::clamp(lLevel, 0, 255);
    if (m_current->EventActive) {
        const float now = nowOffset();
        updateMark(4, mark, now);
        mark = OpenMark();
        mark.line = 4000 + iSource;
        mark.level = level;
        mark.id = MsgGroup;
        mark.text = sMsg;
        openMarkInCurrent(4, mark, now);
    } else {
        mark = OpenMark();
        mark.pending = true;
        mark.line = 4000 + iSource;
        mark.level = level;
        mark.id = MsgGroup;
        mark.text = sMsg;
    }
    if (lLevel == 0) {
        AddToEventHistory(QStringLiteral("Serial (") + printable(sServiceID.trimmed()) + QStringLiteral("): ") +
                          printable(sMsg));
        emit NewDLSText(sMsg);
    }
}
