// CLog: the settings of one log, their defaults, copies and change events.
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettinglist.h"
#include "shared/logmodel/logsettingsgroups.h"

#include "shared/logmodel/clogperiods.h"
#include "shared/logmodel/logmodelsupport.h"

#include "shared/audiofiles/caudioacm.h"
#include "shared/logtypes/ccomment.h"
#include "shared/logtypes/chardwareline.h"
#include "shared/logtypes/cserial.h"

#include <QUuid>

#include <algorithm>

namespace {

// Holds the settings of one log and announces changes through signals, which many setters emit
// even when the value stays the same. Copy, Merge and LoadDefaults move whole groups of settings:
// LogSettingList handles the plain ones, while lines, outputs and serial sources are handled here
// as objects. A hardware line points back to its log through Callback, so that pointer is cleared
// wherever the log lets go of a line. Bad indexes of outputs and serial sources raise an error,
// whereas many out-of-range numbers are clamped.
QString newGuid()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

// 65 is the character code of "A", so output 0 is named "Format A" and output 1 "Format B".
QString letterName(int output)
{
    return QStringLiteral("Format ") + QChar(char16_t(65 + output));
}

template <typename T>
T clampTo(int value, int low, int high)
{
    // The clamp works on the int, before narrowing. With limits 0 to 100, 65600 becomes 100;
    // narrowed to 16 bits first, it would wrap to 64 and be accepted.
    return T(std::clamp(value, low, high));
}

[[noreturn]] void subscriptOutOfRange(const QString& source)
{
    LogModelSupport::raise(9, source, QStringLiteral("Subscript out of range"));
}

}  // namespace

CLog::CLog(QObject* parent)
    : QObject(parent)
    , m_guid(newGuid())
{
    LogModelSupport::debugLog(QStringLiteral("Start CLog::Initialise"), dlProcedure, 1);
    LogModelSupport::debugLog(QStringLiteral("End CLog::Initialise"), dlProcedure, 2);
}

CLog::~CLog()
{
    LogModelSupport::debugLog(QStringLiteral("Start CLog::Terminate"), dlProcedure, 1);
    // Lines handed out must not call back into a log that is gone.
    for (auto& line : m_lines) {
        // A line may have been given to another log in the meantime, and that log's callback must
        // stay.
        if (line && line->Callback == this)
            line->Callback = nullptr;
    }
    LogModelSupport::debugLog(QStringLiteral("End CLog::Terminate"), dlProcedure, 2);
}

// Outputs that remain within the new count keep their settings, those beyond it are dropped, and
// empty slots get a new object named after their position. A count below 1 raises before anything
// has changed; one that is too high is capped with a debug line.
void CLog::setOutputFormatCount(qint32 count)
{
    if (count < 1)
        LogModelSupport::raise(errInvalidOutputCount, QStringLiteral("CLog.OutputFormatCount (Let)"),
                               QStringLiteral("Invalid OutputCount (%1)").arg(count));
    if (count > kMaxOutputs) {
        LogModelSupport::debugLog(QStringLiteral("OutputCount %1 capped to %2").arg(count).arg(kMaxOutputs), dlProcedure);
        count = kMaxOutputs;
    }
    m_outputs.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        if (!m_outputs[size_t(i)]) {
            auto output = std::make_shared<ClogPeriods>();
            output->setFormatName(letterName(i));
            m_outputs[size_t(i)] = output;
        }
    }
    m_outputCount = count;
}

QString CLog::OutputFormatName(int OutputNum) const
{
    // OutputNum counts from 1 but AudioFormat from 0, so output 1 reads slot 0 and output 0 raises
    // the subscript error.
    return AudioFormat(OutputNum - 1)->FormatName();
}

void CLog::setZIREnabled(bool enabled)
{
    m_zirEnabled = enabled;
    emit ZIRLoggingChange();
}

void CLog::setName(const QString& name)
{
    m_name = name;
    emit NameChange(name);
}

void CLog::setlogNum(qint16 number)
{
    // Only a name still in the default form follows the number: log 2 named "Logger Number 2"
    // becomes "Logger Number 3" along with its service name, while another name is kept. The test
    // needs the old number, so m_logNum is assigned afterwards, and listeners to NameChange still
    // see the old one.
    if (m_name == QStringLiteral("Logger Number ") + QString::number(m_logNum)) {
        setName(QStringLiteral("Logger Number ") + QString::number(number));
        ZIRServiceName = m_name;
    }
    m_logNum = number;
    emit LogNumChange(number);
}

void CLog::Clear()
{
    setName(QString());
}

// Lines are created when first asked for, so this getter can change the log and emit a signal. An
// index out of range gives null instead of an error.
std::shared_ptr<CHardwareLine> CLog::HardwareLines(int LineNo)
{
    if (LineNo < 0 || LineNo >= kHardwareLineCount)
        return nullptr;
    auto& slot = m_lines[size_t(LineNo)];
    if (!slot) {
        slot = std::make_shared<CHardwareLine>();
        // Slot and callback are both in place before the signal goes out, so a listener that asks
        // for the same line gets this object and does not start another creation.
        slot->Callback = this;
        emit LoadDefaultHardware(LineNo, slot);
    }
    return slot;
}

void CLog::setHardwareLines(int LineNo, std::shared_ptr<CHardwareLine> line)
{
    if (LineNo < 0 || LineNo >= kHardwareLineCount)
        return;
    auto& slot = m_lines[size_t(LineNo)];
    if (!line) {
        if (slot) {
            m_hwLinesChecked = qint16(std::max(m_hwLinesChecked - 1, 0));
            if (slot->Callback == this)
                slot->Callback = nullptr;
        }
        slot.reset();
    } else {
        if (!slot)
            m_hwLinesChecked = qint16(m_hwLinesChecked + 1);
        else if (slot->IsLogged() != line->IsLogged())
            m_hwLinesChecked = qint16(std::max(m_hwLinesChecked + (line->IsLogged() ? 1 : -1), 0));
        // The replaced line may live on with someone else, so its callback is cut, unless it
        // already points elsewhere.
        if (slot && slot != line && slot->Callback == this)
            slot->Callback = nullptr;
        slot = std::move(line);
        slot->Callback = this;
    }
    emit HardwareLoggingChange();
}

void CLog::setSilenceAlarm(bool on)
{
    m_silenceAlarm = on;
    emit SilenceLoggingChange();
}

void CLog::setSAHWLine(bool on)
{
    m_saHwLine = on;
    emit SilenceLoggingChange();
}

// Returns the value actually kept, as do the other setters here that return a number, because it
// can differ from the one passed in: 150 is stored as 100.
qint16 CLog::setSDThreshold(int value)
{
    m_sdThreshold = clampTo<qint16>(value, 0, 100);
    emit SilenceLoggingChange();
    return m_sdThreshold;
}

qint16 CLog::setSDPeriod(int value)
{
    m_sdPeriod = clampTo<qint16>(value, 0, 600);
    emit SilenceLoggingChange();
    return m_sdPeriod;
}

void CLog::setSAEmailType(qint32 value)
{
    // A negative type is ignored and one above 32767 is stored as 32767; the signal goes out
    // either way.
    if (value >= 0)
        m_saEmailType = qint32(qint16(std::min(value, 32767)));
    emit SilenceLoggingChange();
}

qint16 CLog::LogSegmentLength() const
{
    // A count never set is taken as 60 from the first time the length is asked for.
    if (m_segmentsPerHour <= 0)
        m_segmentsPerHour = 60;
    return qint16(3600 / m_segmentsPerHour);
}

qint16 CLog::setNumLogSegmentsPerHour(int value)
{
    // A count of 500 is first cut to 120, which divides 3600 and gives segments of 30 s. A count
    // of 7 passes the clamp but not the division test, so the old count stays and is returned.
    const qint16 count = clampTo<qint16>(value, 1, 120);
    // Names and boundaries agree only when every segment of the hour lasts the same whole seconds.
    if (3600 % count == 0)
        m_segmentsPerHour = count;
    return m_segmentsPerHour;
}

namespace {
// The lengths the settings dialog and the wizard offer: 30 s, 1, 2, 5, 10, 15, 30 and 60 minutes.
constexpr int kOfferedSegmentCounts[] = {120, 60, 30, 12, 6, 4, 2, 1};
}  // namespace

// Narrower than IsWholeSecondSegmentCount: 24 segments of 150 s are whole seconds, yet 24 is not
// on offer.
bool CLog::IsOfferedSegmentCount(int segmentsPerHour)
{
    return std::find(std::begin(kOfferedSegmentCounts), std::end(kOfferedSegmentCounts), segmentsPerHour)
        != std::end(kOfferedSegmentCounts);
}

QString CLog::OfferedSegmentCountsText()
{
    return QStringLiteral("a log records 1, 2, 4, 6, 12, 30, 60 or 120 segments an hour (segments of 60, 30, 15, "
                          "10, 5, 2 or 1 minutes or 30 seconds)");
}

bool CLog::IsWholeSecondSegmentCount(int segmentsPerHour)
{
    // The lower bound is tested first, which also keeps a zero out of the remainder operation.
    return segmentsPerHour >= 1 && segmentsPerHour <= 120 && 3600 % segmentsPerHour == 0;
}

QString CLog::WholeSecondSegmentCountsText()
{
    return QStringLiteral("a log records 1 to 120 segments an hour, each a whole number of seconds long (a count that "
                          "divides 3600, such as 3, 5, 10, 24, 40, 45, 72, 80 or 90)");
}

// Even a valid index can give null, because setAudioFormat stores whatever pointer it is handed.
std::shared_ptr<ClogPeriods> CLog::AudioFormat(int FormatNum) const
{
    if (FormatNum < 0 || size_t(FormatNum) >= m_outputs.size())
        subscriptOutOfRange(QStringLiteral("CLog.AudioFormat"));
    return m_outputs[size_t(FormatNum)];
}

void CLog::setAudioFormat(int FormatNum, std::shared_ptr<ClogPeriods> output)
{
    if (FormatNum < 0 || size_t(FormatNum) >= m_outputs.size())
        subscriptOutOfRange(QStringLiteral("CLog.AudioFormat"));
    m_outputs[size_t(FormatNum)] = std::move(output);
    emit AudioQualityChange();
}

// Only negative hours are corrected. The order of the standard, archive and delete hours, whose
// differences GetPeriodSize uses, is left to the caller.
qint32 CLog::setDeleteHours(qint32 hours)
{
    m_deleteHours = std::max(hours, 0);
    emit PeriodChange();
    return m_deleteHours;
}

qint32 CLog::setArchiveHours(qint32 hours)
{
    m_archiveHours = std::max(hours, 0);
    emit PeriodChange();
    return m_archiveHours;
}

qint32 CLog::setStandardHours(qint32 hours)
{
    m_standardHours = std::max(hours, 0);
    emit PeriodChange();
    return m_standardHours;
}

// A wrong index is clamped here, not raised as in AudioFormat and Serial: -1 gives the first
// comment. After Terminate the result is null.
std::shared_ptr<CComment> CLog::Comments(int index) const
{
    return m_comments[size_t(std::clamp(index, 0, kCommentCount - 1))];
}

qint16 CLog::setHWLinesChecked(int value)
{
    m_hwLinesChecked = clampTo<qint16>(value, 0, kHardwareLineCount);
    return m_hwLinesChecked;
}

qint16 CLog::setSAHWLinePeriod(int value)
{
    m_saHwLinePeriod = clampTo<qint16>(value, 1, 3600);
    return m_saHwLinePeriod;
}

void CLog::setZIRServicePassword(const QString& password)
{
    m_zirServicePassword = password;
    emit ZIRPasswordChange();
}

void CLog::setSilenceDetect(bool on)
{
    m_silenceDetect = on;
    emit SilenceLoggingChange();
}

void CLog::setSDMode(qint32 mode)
{
    m_sdMode = mode;
    emit SilenceLoggingChange();
}

void CLog::setSerialCount(qint32 count)
{
    if (count < 0 || count > kMaxSerialSources) {
        const qint32 capped = std::clamp(count, 0, kMaxSerialSources);
        LogModelSupport::debugLog(QStringLiteral("Serial count %1 capped to %2").arg(count).arg(capped), dlProcedure);
        count = capped;
    }
    // Sources within the new count survive the resize; only empty slots are filled below.
    m_serials.resize(size_t(count));
    for (auto& source : m_serials) {
        if (!source)
            source = std::make_shared<CSerial>();
    }
    emit SerialChange();
}

// Sources are numbered from 1, unlike outputs and hardware lines, so index 0 raises.
std::shared_ptr<CSerial> CLog::Serial(int index) const
{
    if (index < 1 || size_t(index) > m_serials.size())
        subscriptOutOfRange(QStringLiteral("CLog.Serial"));
    return m_serials[size_t(index - 1)];
}

void CLog::setSerial(int index, std::shared_ptr<CSerial> source)
{
    if (index < 1 || size_t(index) > m_serials.size())
        subscriptOutOfRange(QStringLiteral("CLog.Serial"));
    m_serials[size_t(index - 1)] = std::move(source);
    emit SerialChange();
}

// The callback is deliberately not copied: setHardwareLines points the copy at the log that takes
// it. Otherwise changes to the copy would be reported to the log of the original line.
std::shared_ptr<CHardwareLine> CLog::copyLine(const CHardwareLine& line)
{
    auto copy = std::make_shared<CHardwareLine>();
    copy->setDescription(line.Description());
    copy->setColour(line.Colour());
    copy->setIsLogged(line.IsLogged());
    copy->setSequenceNo(line.SequenceNo());
    copy->setMomentaryHardware(line.MomentaryHardware());
    return copy;
}

// Only the CopyGuid flag is looked at; the settings are copied whatever else is passed. Without
// that flag the copy keeps the new identifier made by its own constructor.
std::shared_ptr<CLog> CLog::Copy(qint32 eCopyType) const
{
    auto copy = std::make_shared<CLog>();
    if (eCopyType & LogSettings::CopyGuid)
        copy->m_guid = m_guid;
    LogSettingList::carry(*copy, *this, LogSettings::All);
    // The copy gets lines of its own: a dialog editing the copy must not reach the live log.
    auto* self = const_cast<CLog*>(this);
    // HardwareLines creates lines that do not exist yet, so copying can fill slots of the source
    // and make it emit LoadDefaultHardware. That is why the const is cast away above.
    for (int i = 0; i < kHardwareLineCount; ++i)
        copy->setHardwareLines(i, copy->copyLine(*self->HardwareLines(i)));
    // The count has to be set before the loop, since setAudioFormat raises for a slot that does
    // not exist; the serial sources below follow the same order.
    copy->setOutputFormatCount(m_outputCount);
    for (int i = 0; i < m_outputCount && size_t(i) < m_outputs.size(); ++i) {
        if (m_outputs[size_t(i)])
            copy->setAudioFormat(i, m_outputs[size_t(i)]->Copy());
    }
    copy->setSerialCount(SerialCount());
    for (int i = 1; i <= SerialCount(); ++i) {
        // An empty slot in the source is passed over, which leaves the fresh object from
        // setSerialCount in the copy.
        if (const auto& source = m_serials[size_t(i - 1)])
            copy->setSerial(i, std::make_shared<CSerial>(*source));
    }
    return copy;
}

// Resets the groups named in LoadType. Any value other than 0 also replaces all hardware lines,
// whichever group was asked for, and LoadDefaultSerial is emitted even for 0.
void CLog::LoadDefaults(qint32 LoadType)
{
    LogSettingList::loadDefaults(*this, LoadType & (LogSettings::Name | LogSettings::General | LogSettings::LogSettingsGroup));
    if (LoadType & LogSettings::Outputs) {
        if (size_t(m_outputCount) != m_outputs.size())
            m_outputs.resize(size_t(m_outputCount));
        for (int i = 0; i < m_outputCount; ++i) {
            auto output = std::make_shared<ClogPeriods>();
            output->setFormatName(letterName(i));
            setAudioFormat(i, output);
        }
        struct WavDefault { int rate; int channels; int tag; };
        const WavDefault wav[3] = {{44100, 2, 1}, {22050, 2, 17}, {22050, 1, 17}};
        for (int p = 0; p < 3; ++p) {
            auto format = std::make_shared<CAudioACM>();
            format->SetFileFormat(wav[p].rate, wav[p].channels, wav[p].tag);
            // Only the first output gets formats for its three periods; the others are left as new
            // objects with just a name.
            m_outputs[0]->setPeriod(p, format);
        }
        // The formats went straight into the output after setAudioFormat had sent its signals, so
        // listeners need one more to see them.
        emit AudioQualityChange();
        for (auto& comment : m_comments) {
            comment = std::make_shared<CComment>();
            comment->setDescription(QString());
            comment->setViewPassword(QString());
            comment->setEditPassword(QString());
        }
    }
    LogSettingList::loadDefaults(*this, LoadType & (LogSettings::Silence | LogSettings::Zir));
    if (LoadType != 0) {
        for (int i = 0; i < kHardwareLineCount; ++i) {
            if (m_lines[size_t(i)] && m_lines[size_t(i)]->Callback == this)
                m_lines[size_t(i)]->Callback = nullptr;
            auto line = std::make_shared<CHardwareLine>();
            line->setIsLogged(false);
            // Set after setIsLogged, so that this reset is not reported back to the log as a
            // change.
            line->Callback = this;
            m_lines[size_t(i)] = line;
            emit LoadDefaultHardware(i, line);
        }
    }
    emit LoadDefaultSerial();
}

void CLog::Merge(qint32 eCopyType, const CLog& oFromLog)
{
    if (eCopyType & LogSettings::CopyGuid)
        m_guid = oFromLog.m_guid;
    if (eCopyType & LogSettings::CopySettings) {
        // Group by group in the order the log's listeners have always heard them.
        LogSettingList::carry(*this, oFromLog, LogSettings::Name);
        auto& from = const_cast<CLog&>(oFromLog);
        for (int i = 0; i < kHardwareLineCount; ++i)
            setHardwareLines(i, copyLine(*from.HardwareLines(i)));
        LogSettingList::carry(*this, oFromLog, LogSettings::Zir);
        LogSettingList::carry(*this, oFromLog, LogSettings::Silence);
        LogSettingList::carry(*this, oFromLog, LogSettings::LogSettingsGroup);
        // Runs to the number of outputs this log holds at this point. If the source has fewer,
        // AudioFormat raises and the groups merged so far stay merged.
        for (int i = 0; i < m_outputCount; ++i) {
            const auto source = oFromLog.AudioFormat(i);
            if (!source)
                LogModelSupport::raise(91, QStringLiteral("CLog.Merge"),
                                       QStringLiteral("Object variable or With block variable not set"));
            setAudioFormat(i, source->Copy());
        }
        LogSettingList::carry(*this, oFromLog, LogSettings::General);
        setSerialCount(oFromLog.SerialCount());
        for (int i = 1; i <= SerialCount(); ++i) {
            if (const auto& source = oFromLog.m_serials[size_t(i - 1)])
                setSerial(i, std::make_shared<CSerial>(*source));
        }
    }
    // Tested last, so when flags are combined, the identifier and settings have already been
    // merged by the time the error is raised.
    if (eCopyType & LogSettings::CopyStatus)
        LogModelSupport::raise(errMergeStatus, QStringLiteral("CLog.Merge"),
                               QStringLiteral("The status merge is not available in this version of the CLog class"));
}

// Adds up the data size of one period over all outputs. A length of 0 means "take it from the hour
// settings": with standard at 24 and archive at 100, period 1 lasts 76 hours, so DataSize is asked
// for 273600 seconds. A period outside 0 to 2 gives 0.
double CLog::GetPeriodSize(int Period, qint32 iPeriodLength) const
{
    if (iPeriodLength == 0) {
        switch (Period) {
        case 0: iPeriodLength = m_standardHours; break;
        case 1: iPeriodLength = m_archiveHours - m_standardHours; break;
        case 2: iPeriodLength = m_deleteHours - m_archiveHours; break;
        default: break;
        }
    }
    double total = 0;
    for (int i = 0; i < m_outputCount && size_t(i) < m_outputs.size(); ++i) {
        const auto& output = m_outputs[size_t(i)];
        if (!output || Period < 0 || Period > 2)
            continue;
        // The multiplication is done in double because a 32-bit product would overflow above
        // 596523 hours. A period without a format adds nothing.
        if (const auto format = output->Period(Period))
            total += format->DataSize(float(double(iPeriodLength) * 3600.0));
    }
    return total;
}

// Afterwards AudioFormat and Serial raise for every index until the counts are set again, while
// HardwareLines would simply build new lines.
void CLog::Terminate()
{
    // The object's own end (destructor) writes the debug lines; this only lets go of what it holds.
    for (auto& line : m_lines) {
        if (line && line->Callback == this)
            line->Callback = nullptr;
        line.reset();
    }
    m_outputs.clear();
    m_serials.clear();
    for (auto& comment : m_comments)
        comment.reset();
}

void CLog::SettingsChange(const QString& SettingType, const QString& Setting, const QVariant& vOld,
                          const QVariant& vNew)
{
    Q_UNUSED(vNew)
    if (SettingType != QLatin1String("HardwareLine"))
        return;
    // The new value is taken to be the opposite of the old one: a line that was logged lowers the
    // count by one, any other raises it.
    if (Setting == QLatin1String("IsLogged"))
        m_hwLinesChecked = qint16(m_hwLinesChecked + (vOld.toBool() ? -1 : 1));
    // While lines are being loaded only the signal is held back; the count above is still kept up
    // to date.
    if (!m_loadingLines)
        emit HardwareLoggingChange();
}
