// Loading a log into the settings dialog's values.
#include "capture/logsettings/core/logsettingsloader.h"

#include "capture/engine/hardware/hardwareapi.h"
#include "shared/logmodel/cstream.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logtypes/chardwareline.h"
#include "shared/logtypes/cserial.h"

#include <algorithm>

// Turns a live log and its stream into the plain values the dialog edits, and supplies the fixed
// segment lengths and the hardware lines it can offer. Data runs one way here, from the log, its
// stream and the hardware table into the values. FromLog expects its caller to pass the offered
// lines and the serial source names, and it checks the log's segment length against the same table
// that fills the choices.
const std::array<LogSettingsLoader::SegmentChoice, 8>& LogSettingsLoader::SegmentChoices()
{
    static const std::array<SegmentChoice, 8> choices = {{{"00:30", 120},
                                                          {"01:00", 60},
                                                          {"02:00", 30},
                                                          {"05:00", 12},
                                                          {"10:00", 6},
                                                          {"15:00", 4},
                                                          {"30:00", 2},
                                                          {"60:00", 1}}};
    return choices;
}

// FromLog relies on the -1 to recognise a segment count that the dialog cannot show.
int LogSettingsLoader::SegmentChoiceIndex(int segmentsPerHour)
{
    const auto& c = SegmentChoices();
    for (size_t i = 0; i < c.size(); ++i)
        if (c[i].segments == segmentsPerHour)
            return int(i);
    return -1;
}

std::vector<LogSettingsLoader::OfferedLine> LogSettingsLoader::OfferedLines()
{
    std::vector<OfferedLine> lines;
    for (int unit = 1; unit <= 3; ++unit) {
        const HardwareUnit& u = HardwareAPI::Unit(unit);
        // A unit without a card type is skipped whole, even if its lines still carry descriptions.
        if (u.CardType == 0)
            continue;
        for (int line = 1; line <= 16; ++line) {
            const QString& d = u.Lines[size_t(line)].Description;
            if (!d.isEmpty())
                lines.push_back({(unit - 1) * 100 + line - 1, d});
        }
    }
    return lines;
}

QString LogSettingsLoader::TenthsAsSeconds(int tenths)
{
    // Dividing by 10.0 keeps the fraction; an integer division would turn 25 into 2. Whole seconds
    // show no decimal, so 20 gives "2".
    return QString::number(tenths / 10.0);
}

LogSettingsValues LogSettingsLoader::FromLog(CLog& log, const CStream& stream, const std::vector<OfferedLine>& lines,
                                             int serialSourceCount, const QStringList& serialSourceNames,
                                             std::vector<std::shared_ptr<ClogPeriods>>& periods)
{
    LogSettingsValues v;
    v.logNum = log.logNum();
    for (const OfferedLine& l : lines) {
        const auto line = log.HardwareLines(l.number);
        // A line the log has no entry for is still listed, unticked, so the rows keep the order of
        // the offered lines.
        v.lines.push_back({l.number, line && line->IsLogged()});
    }
    periods.clear();
    for (int i = 0; i < log.OutputFormatCount(); ++i)
        periods.push_back(log.AudioFormat(i)->Copy());
    v.soundCardIndex = stream.SoundCardDevNum();
    v.channelMode = stream.ChannelMode();
    v.channels = stream.Channels();
    // A count outside the choices, such as 20, becomes 0, which stands for no selection.
    v.segmentsPerHour = SegmentChoiceIndex(log.NumLogSegmentsPerHour()) >= 0 ? log.NumLogSegmentsPerHour() : 0;
    // The log stores running totals while the dialog holds each period's own length: totals of 24,
    // 72 and 240 hours give 24, 48 and 168.
    v.periodLength = {double(log.StandardHours()), double(log.ArchiveHours() - log.StandardHours()),
                      double(log.DeleteHours() - log.ArchiveHours())};
    v.allowRemote = log.AllowClientAccess;
    v.legalMin = QString::number(log.MinAllowedLog);
    v.maxAllowed = QString::number(log.MaxAllowedLog);
    v.logName = log.Name();
    v.logPath = stream.LogPath();
    v.clientLogPath = stream.DirLogPath;
    v.altCommentLoc = stream.AltCommentsPath;
    v.clientAltCommentLoc = log.AltCommentLoc();
    v.description = log.description;
    v.serviceName = log.ZIRServiceName;
    v.servicePass = log.ZIRServicePassword();
    v.ipAddr = log.ZIRPassIPAddr();
    v.bounceServiceName = log.ZIRPassServiceName;
    v.bounceServicePass = log.ZIRPassServicePassword;
    v.passThru = log.ZIRPassThru;
    v.zirEnable = log.ZIREnabled();
    // The e-mail type is a set of bits: 5 ticks both boxes, 4 the admin one alone.
    v.adminMail = (log.SAEmailType() & 4) != 0;
    v.personMail = (log.SAEmailType() & 1) != 0;
    v.emailAddressEnabled = v.personMail && log.SilenceAlarm();
    v.emailAddress = log.SAEmailAddress;
    v.hwLinePeriod = QString::number(log.SAHWLinePeriod());
    v.silAlarmHW = log.SAHWLine();
    v.silenceAlarm = log.SilenceAlarm();
    v.silencePeriod = TenthsAsSeconds(log.SDPeriod());
    v.threshold = log.SDThreshold();
    // A stored mode outside 0 to 2 is pulled to the nearest end, so 7 loads as 2.
    v.silenceMode = std::clamp<int>(log.SDMode(), 0, 2);
    v.useSD = log.SilenceDetect();
    for (int i = 1; i <= serialSourceCount; ++i) {
        LogSettingsValues::SerialRow row;
        row.name = serialSourceNames.value(i - 1);
        // Sources beyond the log's own count still get a row, unlogged and without tags. Log
        // serials count from 1, the name list from 0.
        if (i <= log.SerialCount()) {
            const auto s = log.Serial(i);
            row.logged = s && s->IsLogged;
            row.tags = s ? s->ServiceTags : QString();
        }
        v.serialRows.push_back(row);
    }
    return v;
}

void LogSettingsLoader::HardwareLineInfo(int unit, int line, QString& description, quint32& colour)
{
    try {
        // The checked access throws for an index outside the table; a negative line becomes a huge
        // size_t and ends in the handler too.
        const auto& l = HardwareAPI::Unit(unit).Lines.at(size_t(line));
        description = l.Description;
        colour = quint32(l.Colour);
    } catch (const std::exception&) {
        description.clear();
        colour = 0;
    }
}
