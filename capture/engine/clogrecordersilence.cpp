// The recorder's silence detector, its alarm lines and its e-mail.
#include "capture/engine/clogrecorder.h"

#include "capture/engine/hardware/hardwareapi.h"
#include "capture/engine/systemmarkwriter.h"
#include "shared/logmodel/cstream.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"
#include "shared/logtypes/chardwareline.h"
#include "shared/logmodel/clog.h"

#include <QLocale>

#include <cmath>
#include <map>

namespace {

// One setting for the whole program, so switching it changes detection in every recorder. It
// affects only what the silence detector compares, not the levels reported to listeners.
bool g_invertedDetector = false;

// Raises of each alarm line id by all logs together: a line goes off only when no log holds it.
std::map<qint32, int>& programLineUse()
{
    static std::map<qint32, int> use;
    return use;
}

// Halves round to the even neighbour under the default rounding mode, so 0.125 becomes 12, not 13.
qint16 wholePercent(double level)
{
    return qint16(std::nearbyint(level * 100.0));
}

// Puts a 0 to 100 level on a logarithmic scale with base 100: 10 gives 0.5, 50 about 0.85 and 100
// gives 1.0. Zero and negative levels return early because they have no logarithm, and level 1
// also lands on 0.0. There is no upper clamp.
double scaled(qint16 level)
{
    if (level <= 0)
        return 0.0;
    const double d = std::log(double(level)) / std::log(100.0);
    return d > 0 ? d : 0.0;
}

MessageGuid newGuid()
{
    MessageGuid g;
    GeneralUtilities::NewGuidRecord(g.bytes.data());
    return g;
}

}  // namespace

void CLogRecorder::setInvertedDetector(bool inverted)
{
    g_invertedDetector = inverted;
}

bool CLogRecorder::invertedDetector()
{
    return g_invertedDetector;
}

// The same codes go into a mark's line field. An unlisted code yields a null string.
QString CLogRecorder::SilenceText(qint32 code)
{
    switch (code) {
    case 1001:
        return QStringLiteral("Left Channel Silent");
    case 1002:
        return QStringLiteral("Right Channel Silent");
    case 1003:
        return QStringLiteral("Both Channels Silent");
    default:
        return {};
    }
}

// Only forgets state: it closes no open mark, leaves the line counts alone and keeps the time of
// the last e-mail.
void CLogRecorder::ResetSilenceState()
{
    for (SilenceChannel* c : {&m_left, &m_right})
        *c = SilenceChannel();
    m_leftSilence = m_rightSilence = OpenMark();
}

void CLogRecorder::AudioLevelUpdate(qint16 MaxLeftLevel, qint16 MaxRightLevel)
{
    try {
        if (!m_oStream || !m_oStream->Running)
            return;
        double left = scaled(MaxLeftLevel);
        double right = scaled(MaxRightLevel);
        // Sent before the inversion below, so listeners get the true levels even when the detector
        // works on flipped ones.
        emit AudioLevelUpdateEvent(left, right);
        if (g_invertedDetector) {
            left = 1.0 - left;
            right = 1.0 - right;
        }
        if (m_oLog->SilenceDetect() && m_current && m_current->EventReady) {
            const qint16 l = wholePercent(left);
            const qint16 r = wholePercent(right);
            const bool apart = m_oLog->SDMode() == 2;
            // Mode 1 takes the quieter channel, so one quiet side is enough; other joint modes
            // take the louder, so both must be quiet. With left 80, right 5 and threshold 10, mode
            // 1 compares 5 and counts as below, while the other compares 80 and does not.
            const qint16 first = apart ? l : (m_oLog->SDMode() == 1 ? std::min(l, r) : std::max(l, r));
            // A silence marked whose sound is back ends now: at a clock set seen now, it does not go on.
            const auto ends = [this](const SilenceChannel& channel, qint16 level, const OpenMark& mark) {
                return channel.marked && level >= m_oLog->SDThreshold() ? &mark : nullptr;
            };
            // Asked once, before either channel is processed, so both channels work from the same
            // time.
            const qint64 now =
                noticeClockSet(ends(m_left, first, m_leftSilence), apart ? ends(m_right, r, m_rightSilence) : nullptr);
            ProcessSilence(apart ? 1001 : 1003, first, m_left, m_leftSilence, now);
            if (apart)
                ProcessSilence(1002, r, m_right, m_rightSilence, now);
        }
    } catch (const RaisedError& e) {
        reportNonFatal(e.Number, e.Source, e.Description);
    } catch (const std::exception& e) {
        reportNonFatal(-1, QStringLiteral("CLogRecorder.AudioLevelUpdate"), QString::fromLocal8Bit(e.what()));
    }
}

// Moves one channel through its states on each level update: sound, below threshold, marked once
// the period has passed, then alarmed. Time is judged only when an update arrives. A level equal
// to the threshold counts as sound.
void CLogRecorder::ProcessSilence(qint32 code, qint16 level, SilenceChannel& channel, OpenMark& silenceMark, qint64 now)
{
    const bool below = level < m_oLog->SDThreshold();
    const qint16 selector = code == 1002 ? 1 : (code == 1001 ? 0 : 2);
    if (below && !channel.below) {
        // Starting from a blank state drops anything left from an earlier silence. This first low
        // update only starts the timing; a mark can come from the next update on.
        channel = SilenceChannel();
        channel.below = true;
        channel.belowSinceMs = channel.markFromMs = now;
        return;
    }
    if (below) {
        const double since = double(now - channel.belowSinceMs) / 1000.0;
        // SDPeriod is in tenths of a second and must be exceeded: with 50, exactly 5.0 seconds is
        // not enough, 5.1 is.
        if (since * 10.0 > double(m_oLog->SDPeriod()) && !channel.marked) {
            channel.marked = true;
            silenceMark = OpenMark();
            silenceMark.line = code;
            silenceMark.text = SilenceText(code);
            if (channel.beforeSetFromMs >= 0) {
                // Silent before the clock was set too: that part at its time on the clock as it was.
                OpenMark before = silenceMark;
                // The earlier part needs its own id to be a separate mark. It is opened and ended
                // right here, so the local copy is enough.
                before.id = newGuid();
                openMark(1, before, channel.beforeSetFromMs);
                updateMark(1, before, channel.beforeSetToMs);
            }
            silenceMark.id = newGuid();
            // The mark starts where the level fell, not where the period ran out, so it covers the
            // whole silence.
            openMark(1, silenceMark, channel.markFromMs, [this](qint32, qint32 record) {
                AddToEventHistory(QStringLiteral("Start Silence : ") + QString::number(record));
            });
            // Begun in an hour the clock has left since: it goes on in the clock's.
            if (m_clockHour && silenceMark.hour != m_clockHour)
                carryMark(1, silenceMark, now, m_clockHour);
        }
        // The alarm pass repeats until its line is up (the line waits for SAHWLinePeriod); the
        // e-mails keep their four-hour spacing.
        if (m_oLog->SilenceAlarm() && channel.marked && !channel.alarm) {
            bool lineDone = true;
            if (m_oLog->SAHWLine()) {
                // SAHWLinePeriod is compared in whole seconds, unlike SDPeriod with its tenths.
                if (since > double(m_oLog->SAHWLinePeriod()))
                    SetSilenceLine(selector, 1);
                else
                    lineDone = false;
            }
            // Both channels share this time, so a second channel falling silent within four hours
            // of an e-mail sends none. Day 0 means no e-mail is being counted from.
            if (msdLastSilenceEmail.Day == 0 || DateTimeUtilities::SecondsSince(msdLastSilenceEmail) > 14400.0) {
                const QString subject = SilenceEmailSubject();
                const QString body = SilenceEmailBody(code, level);
                // The type is a set of bits: 4 mails ADMIN, 1 mails the log's own address, and 5
                // does both.
                if (m_oLog->SAEmailType() & 4)
                    emit SendEmail(QStringLiteral("ADMIN"), subject, body);
                if (m_oLog->SAEmailType() & 1)
                    emit SendEmail(m_oLog->SAEmailAddress, subject, body);
                msdLastSilenceEmail = DateTimeUtilities::CurrentSDate();
            }
            // Stays false while the line still waits, which brings the next low update back into
            // this block.
            channel.alarm = lineDone;
        }
        return;
    }
    // A silence that ends before it was marked just clears the flag and leaves no trace.
    if (channel.below) {
        channel.below = false;
        if (channel.marked) {
            channel.marked = false;
            if (silenceMark.written())
                updateMark(1, silenceMark, now, [this](qint32, qint32 record) {
                    AddToEventHistory(QStringLiteral("End Silence : ") + QString::number(record));
                });
            else
                AddToEventHistory(QStringLiteral("End Silence : 0"));
            // Cleared only after the update above, which still needs the mark's identity.
            silenceMark = OpenMark();
            const bool raised = channel.alarm;
            channel.alarm = false;
            if (m_oLog->SAHWLine() && (raised || m_oLog->SilenceAlarm()))
                SetSilenceLine(selector, 0);
            // Lets the next silence send its e-mail at once instead of waiting out the four hours.
            msdLastSilenceEmail.Day = 0;
        }
    }
}

QString CLogRecorder::SilenceEmailSubject()
{
    return QStringLiteral("Arvo Capture Silence Detected");
}

// Builds HTML, hence the escaped log name. The level shown is the percentage the detector
// compared, after scaling and any inversion. Code 1003 gets no channel row.
QString CLogRecorder::SilenceEmailBody(qint32 code, qint16 level) const
{
    const QDateTime local = DateTimeUtilities::SDateToDate(DateTimeUtilities::StoredToLocal(DateTimeUtilities::Now()));
    const QLocale locale = QLocale::system();
    const QString crlf = QStringLiteral("\r\n");
    QString body;
    body += QStringLiteral("<span style=\"font-size: large\">A log has gone silent!</span><br />") + crlf;
    body += QStringLiteral("<strong>Name:</strong> ") + (m_oLog ? m_oLog->Name().toHtmlEscaped() : QString()) +
            QStringLiteral("</span><br />") + crlf;
    body += QStringLiteral("<strong>Date:</strong> ") + locale.toString(local.date(), QLocale::LongFormat) +
            QStringLiteral("<br />") + crlf;
    body += QStringLiteral("<strong>Time:</strong> ") + locale.toString(local.time(), QLocale::LongFormat) +
            QStringLiteral("<br />") + crlf;
    if (code == 1001)
        body += QStringLiteral("<strong>Channel:</strong> Left<br />") + crlf;
    else if (code == 1002)
        body += QStringLiteral("<strong>Channel:</strong>Right<br />") + crlf;
    body += QStringLiteral("<strong>Level:</strong> ") + QString::number(level) + QStringLiteral("%<br />") + crlf;
    body += QStringLiteral("<br />") + crlf;
    body += QStringLiteral("<strong>Current Detector Settings</strong><br />") + crlf;
    body += QStringLiteral("<strong>Threshold:</strong> ") + QString::number(m_oLog ? m_oLog->SDThreshold() : 0) +
            QStringLiteral("% volume<br />") + crlf;
    // Tenths become seconds here: a period of 25 reads as 2.5.
    body += QStringLiteral("<strong>Period:</strong> ") +
            QString::number(double(m_oLog ? m_oLog->SDPeriod() : 0) / 10.0, 'g', 12) +
            QStringLiteral(" seconds below threshold<br />") + crlf;
    return body;
}

void CLogRecorder::GetPhysicalSilenceLines(qint16 iLine, qint32& lUnit, qint32& lLine) const
{
    lUnit = 0;
    lLine = 0;
    std::array<qint16, 4> count{};
    int keptBack = 0;
    for (int u = 1; u <= 3; ++u) {
        const HardwareUnit& unit = HardwareAPI::Unit(u);
        qint16 total = 0, inputs = 0, outputs = 0;
        // When the card can't be queried, the unit's configured output count stands in.
        if (!HardwareAPI::QueryAdvantechDevice(unit.CardType, unit.CardBaseAddress, total, inputs, outputs, true))
            outputs = unit.OutputLines;
        count[size_t(u)] = outputs;
        if (keptBack == 0 && outputs >= 1) {
            keptBack = u;
            count[size_t(u)] = qint16(std::max(0, outputs - 2));
        }
    }
    const int logNum = m_oLog ? m_oLog->logNum() : 0;
    const int k = iLine == 1 ? 2 * logNum : 2 * logNum - 1;
    int b = 1;
    for (int u = 1; u <= 3; ++u) {
        const int c = count[size_t(u)];
        if (c == 0)
            continue;
        if (k >= b && k <= b + c - 1) {
            lUnit = u;
            lLine = k - b + 1;
            break;
        }
        b += c;
    }
    if (lUnit == 0 && keptBack != 0) {
        lUnit = keptBack;
        lLine = count[size_t(keptBack)] + 1;
    }
    if (lUnit != 0 && HardwareAPI::Unit(lUnit).CardType == 4)
        lLine += HardwareAPI::Unit(lUnit).InputLines;
}

void CLogRecorder::SetSilenceLine(qint16 iLine, qint32 lState)
{
    if (!m_oLog || !m_oLog->SAHWLine())
        return;
    qint32 unit = 0, line = 0;
    GetPhysicalSilenceLines(iLine, unit, line);
    if (unit == 0 || line == 0) {
        AddToEventHistory(QStringLiteral("Unable to raise silence alarm:  No Hardware cards are installed"));
        reportNonFatal(qint32(0x80040005), QStringLiteral("SetSilenceAlarm"),
                       QStringLiteral("Silence Alarm Failed because there are no hardware cards installed"));
        return;
    }
    const qint32 id = HardwareAPI::MakeLineId(unit, line);
    // Counted per output line, never below 0, and program-wide, so one log's end of silence does
    // not drop a line another log (or the other channel) still holds.
    int& own = m_lineUse[id];
    int& all = programLineUse()[id];
    if (lState == 1) {
        ++own;
        ++all;
        HardwareAPI::SetOutputLine(qint16(id), 1);
    } else if (lState == 0) {
        // A log can only give back what it holds. If two logs each hold a line once, the first
        // release leaves the total at 1 and the output on; the second brings it to 0 and switches
        // it off.
        if (own > 0) {
            --own;
            --all;
        }
        if (all <= 0) {
            all = 0;
            HardwareAPI::SetOutputLine(qint16(id), 0);
        }
    }
}

// Takes this log's holds out of the program-wide totals without writing to the hardware. Its own
// counts drop to zero, so a second call changes nothing.
void CLogRecorder::releaseAlarmLines()
{
    for (auto& [id, own] : m_lineUse) {
        int& all = programLineUse()[id];
        all = std::max(0, all - own);
        own = 0;
    }
}
