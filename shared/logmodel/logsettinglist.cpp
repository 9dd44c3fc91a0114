/*
 * Builds one table that ties keys of the settings file to members of CLog, and does the loading of
 * defaults, taking over and passing on as walks over it. value() makes an entry from a Form, which
 * converts between text and value, and an optional setter; the closures it stores are what the
 * walks call. The table is built on the first call of values() and is constant from then on, so
 * the pointers find(), of() and secrets() hand out stay valid. Its order is also the order of
 * effect, as a default may be worked out from a value set earlier.
 */
#include "shared/logmodel/logsettinglist.h"

#include "shared/logmodel/clog.h"
#include "shared/logmodel/logmodelsupport.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "shared/logmodel/settingsvalue.h"

#include <algorithm>
#include <functional>
#include <type_traits>

using namespace LogSettingSection;

namespace {

// How a value's stored text reads into what its setter takes, and how it is stored.
template <typename R>
struct Form {
    R (*read)(const QString& text);
    QString (*write)(const R& value);
};

// Form::write takes a const reference, a signature no overload of QString::number has, so a
// wrapper is needed to get a plain function pointer.
QString number(const qint32& value)
{
    return QString::number(value);
}

QString asIs(const QString& text)
{
    return text;
}

// Both quote marks count, but a pair must match: storedPassword and passwordFromStored also
// compare the first character with the last.
bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// The encoded form may begin or end with a blank, which a profile file drops on reading, or look
// quoted, which a profile reader unwraps: such forms are written inside double quotes.
QString storedPassword(const QString& password)
{
    const QString encoded = LogModelSupport::encodeText(password);
    // front() and back() need at least one character, hence the test for an empty text first.
    const bool edgeBlank = !encoded.isEmpty() && (encoded.front().isSpace() || encoded.back().isSpace());
    // A lone quote mark is not a pair and stays bare; the reading side asks for two characters as
    // well.
    const bool looksQuoted = encoded.size() >= 2 && isQuote(encoded.front()) && encoded.back() == encoded.front();
    return edgeBlank || looksQuoted ? QLatin1Char('"') + encoded + QLatin1Char('"') : encoded;
}

// Runs the same encodeText as storedPassword, so a password comes back only because encoding twice
// gives the first text again. Replacing it with a one-way or differing pair of functions means
// changing both sides.
QString passwordFromStored(const QString& stored)
{
    QString value = stored;
    // Just one outer pair comes off, the one storedPassword may have added: an encoded "ab" with
    // its own quotes is stored as ""ab"" and is "ab" again here.
    if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return LogModelSupport::encodeText(value);
}

// Only the number 1 reads as on: "1" and "1.0" are true, while "2", "-1" and "yes" are false.
const Form<bool> kFlag{[](const QString& text) { return SettingsValue::isFlag(text); },
                       [](const bool& on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }};
// Lenient: "48 hours" reads as 48 and "abc" as 0, but a number outside the 32-bit range raises
// Overflow.
const Form<qint32> kNumber{SettingsValue::toInt32, number};
// Here "48 hours" raises Type mismatch instead of reading as 48.
const Form<qint32> kStrictNumber{SettingsValue::strictInt32, number};
// The range is that of 16 bits: 32767 loads, 40000 raises Overflow.
const Form<qint16> kShort{SettingsValue::toInt16, [](const qint16& value) { return QString::number(value); }};
// Trimming happens on reading only; blanks at the ends of a member are written out as they are.
const Form<QString> kTrimmed{SettingsValue::trimmed, asIs};
const Form<QString> kText{asIs, asIs};
const Form<QString> kPassword{passwordFromStored, storedPassword};

// How Copy and Merge pass a value on.
enum class Carry { Not, BySetter, Assigned };

// The text is converted once and kept in the closure. Note that fixed("") differs from an empty
// function: with it loadDefaults clears the value, while {} makes loadDefaults leave the value
// alone.
std::function<QString(const CLog&)> fixed(const char* text)
{
    return [text = QString::fromLatin1(text)](const CLog&) { return text; };
}

// A value held in member of the log, read and stored in form, set through set (nullptr: assigned);
// defaultText empty when the defaults keep it.
template <typename M, typename R, typename Setter>
LogSettingValue value(qint32 group, const QString& section, const char* key, M CLog::*member, Form<R> form, Setter set,
                      std::function<QString(const CLog&)> defaultText, Carry carry)
{
    // The setter's type decides at compile time: for nullptr the std::invoke branch is not
    // compiled at all, so plain members and members with setters can share this template.
    const auto assign = [member, set](CLog& log, const R& v) {
        if constexpr (std::is_same_v<Setter, std::nullptr_t>)
            log.*member = v;
        else
            std::invoke(set, log, v);
    };
    // The fields are filled by position, in the order LogSettingValue declares them; the empty
    // ones are set below.
    LogSettingValue out{group, section, QString::fromLatin1(key), {}, {}, std::move(defaultText), {}, {}, false};
    // The text is read before anything is assigned, so when the read raises an error the log keeps
    // its former value.
    out.load = [assign, form](CLog& log, const QString& text) { assign(log, form.read(text)); };
    // Converts from the member's type M to the form's type R, as the two need not be the same.
    out.save = [member, form](const CLog& log) { return form.write(R(log.*member)); };
    // A raw copy from member to member: no setter runs and no text form is involved, unlike load.
    out.take = [member](CLog& to, const CLog& from) { to.*member = from.*member; };
    // For Carry::Not the function stays empty, and LogSettingList::carry skips the entry.
    if (carry == Carry::BySetter)
        out.carry = [assign, member](CLog& to, const CLog& from) { assign(to, R(from.*member)); };
    else if (carry == Carry::Assigned)
        out.carry = out.take;
    return out;
}

// Marks an entry made by value(), which itself leaves the flag false.
LogSettingValue secret(LogSettingValue v)
{
    v.secret = true;
    return v;
}

}  // namespace

const std::vector<LogSettingValue>& LogSettingList::values()
{
    using namespace LogSettings;
    using C = CLog;
    // A local static is set up once, even when several threads make the first call together. The
    // name must remain the first entry: its take is replaced below through v[0], and the default
    // of LogServiceName reads m_name, so the name has to be reset before it when loadDefaults runs
    // over both groups.
    static const std::vector<LogSettingValue> list = [] {
        std::vector<LogSettingValue> v = {
            value(Name, kGeneral, "Name", &C::m_name, kTrimmed, &C::setName,
                  [](const CLog& log) { return QStringLiteral("Logger Number ") + QString::number(log.m_logNum); },
                  Carry::BySetter),
            // Written beside the name for other programs; never read.
            {Name, kGeneral, QStringLiteral("Version"), {}, [](const CLog&) { return LogModelSupport::programVersion(); },
             {}, {}, {}, false},
            value(General, kGeneral, "Description", &C::description, kTrimmed, nullptr, fixed(""), Carry::Assigned),
            value(General, kGeneral, "AltCommentLoc", &C::m_altCommentLoc, kTrimmed, nullptr, fixed(""), Carry::Not),
            value(General, kGeneral, "SchedulerLog", &C::SchedulerLogFileName, kTrimmed, nullptr, fixed("YYMMDD.LOG"),
                  Carry::Assigned),
            // Copy and Merge pass it on only when asked (LogSettings::CopyGuid).
            value(General, kGeneral, "GUID", &C::m_guid, kTrimmed, nullptr, {}, Carry::Not),
            // Copies keep the count as it is, which the setter would make 1 when none was read yet.
            value(LogSettingsGroup, kLogSettings, "SegmentsPerHour", &C::m_segmentsPerHour, kNumber,
                  &C::setNumLogSegmentsPerHour, fixed("60"), Carry::Assigned),
            value(LogSettingsGroup, kLogSettings, "StandardAudioAfterHours", &C::m_standardHours, kNumber,
                  &C::setStandardHours, fixed("48"), Carry::BySetter),
            value(LogSettingsGroup, kLogSettings, "ArchiveAudioAfterHours", &C::m_archiveHours, kNumber,
                  &C::setArchiveHours, fixed("336"), Carry::BySetter),
            value(LogSettingsGroup, kLogSettings, "DeleteAudioAfterHours", &C::m_deleteHours, kStrictNumber,
                  &C::setDeleteHours, fixed("1008"), Carry::BySetter),
            value(LogSettingsGroup, kLogSettings, "AllowRemote", &C::AllowClientAccess, kFlag, nullptr, fixed("0"), Carry::Not),
            value(LogSettingsGroup, kLogSettings, "MinLegalLog", &C::MinAllowedLog, kNumber, nullptr, fixed("1008"), Carry::Not),
            value(LogSettingsGroup, kLogSettings, "MaxAllowedLog", &C::MaxAllowedLog, kNumber, nullptr, fixed("1008"),
                  Carry::Not),
            // Stored with the general values, saved with the outputs; Copy passes it on with them.
            value(Outputs, kGeneral, "OutputCount", &C::m_outputCount, kNumber, &C::setOutputFormatCount, {}, Carry::Not),
            value(Silence, kSilence, "SilenceDetect", &C::m_silenceDetect, kFlag, &C::setSilenceDetect, fixed("1"),
                  Carry::BySetter),
            value(Silence, kSilence, "Inverted", &C::m_invertSilences, kFlag, &C::setInvertSilences, {}, Carry::Not),
            value(Silence, kSilence, "SDThreshold", &C::m_sdThreshold, kShort, &C::setSDThreshold, fixed("5"), Carry::BySetter),
            value(Silence, kSilence, "SDPeriod", &C::m_sdPeriod, kShort, &C::setSDPeriod, fixed("20"), Carry::BySetter),
            value(Silence, kSilence, "SDMode", &C::m_sdMode, kNumber, &C::setSDMode, fixed("0"), Carry::Not),
            value(Silence, kSilence, "SilenceAlarm", &C::m_silenceAlarm, kFlag, &C::setSilenceAlarm, fixed("0"), Carry::BySetter),
            value(Silence, kSilence, "SAHardwareLine", &C::m_saHwLine, kFlag, &C::setSAHWLine, fixed("0"), Carry::BySetter),
            value(Silence, kSilence, "SAHWLinePeriod", &C::m_saHwLinePeriod, kShort, &C::setSAHWLinePeriod, fixed("120"),
                  Carry::BySetter),
            value(Silence, kSilence, "SAEmailAddress", &C::SAEmailAddress, kTrimmed, nullptr, fixed(""), Carry::Assigned),
            value(Silence, kSilence, "SAEmailType", &C::m_saEmailType, kNumber, &C::setSAEmailType, fixed("0"), Carry::BySetter),
            value(Zir, kZir, "Enabled", &C::m_zirEnabled, kFlag, &C::setZIREnabled, fixed("0"), Carry::BySetter),
            value(Zir, kZir, "LogServiceName", &C::ZIRServiceName, kText, nullptr, [](const CLog& log) { return log.m_name; },
                  Carry::Assigned),
            secret(value(Zir, kZir, "LogServicePassword", &C::m_zirServicePassword, kPassword, &C::setZIRServicePassword, {},
                         Carry::BySetter)),
            value(Zir, kZir, "PassThru", &C::ZIRPassThru, kFlag, nullptr, {}, Carry::Assigned),
            value(Zir, kZir, "PassIPAddr", &C::m_zirPassIpAddr, kText, nullptr, {}, Carry::Assigned),
            value(Zir, kZir, "PassServiceName", &C::ZIRPassServiceName, kText, nullptr, {}, Carry::Assigned),
            secret(value(Zir, kZir, "PassServicePass", &C::ZIRPassServicePassword, kPassword, nullptr, {}, Carry::Assigned)),
            // Written alone into the folder's file by the capture program; no group saves or loads it.
            value(0, kGeneral, "Active", &C::m_folderActive, kFlag, nullptr, {}, Carry::Not),
        };
        // A load taken over sets these as a load does: the name with its event, the outputs to the count.
        v[0].take = [](CLog& to, const CLog& from) { to.setName(from.m_name); };
        // Entries are matched by key without their section, so a new value called OutputCount or
        // Active in another section would be changed here too.
        for (LogSettingValue& one : v) {
            if (one.key == QLatin1String("OutputCount"))
                one.take = [](CLog& to, const CLog& from) { to.setOutputFormatCount(from.m_outputCount); };
            // Group 0 keeps this entry out of of(), but takeKept() walks the whole table and picks
            // values without a default. Without the empty take it would copy the mark from one log
            // to the other.
            if (one.key == QLatin1String("Active")) {
                one.load = {};   // the folder's, not the log's: set by what the program does with the folder
                one.take = {};
            }
        }
        return v;
    }();
    return list;
}

// The section must match exactly while the key may be in any case: "sdmode" in "SilenceDetection"
// finds SDMode. The entry found may have an empty load, as Version and Active do, so test it
// before calling.
const LogSettingValue* LogSettingList::find(const QString& section, const QString& key)
{
    for (const LogSettingValue& v : values()) {
        if (v.section == section && v.key.compare(key, Qt::CaseInsensitive) == 0)
            return &v;
    }
    return nullptr;
}

// An entry belongs when its bit is among those asked for: 0x21 gives Name and Version (0x1), then
// the silence values (0x20). With -1 every group but 0 matches, since 0 & groups is 0. The result
// follows the table's order, whatever the bits.
std::vector<const LogSettingValue*> LogSettingList::of(qint32 groups)
{
    std::vector<const LogSettingValue*> out;
    for (const LogSettingValue& v : values()) {
        if (v.group & groups)
            out.push_back(&v);
    }
    return out;
}

// The pairs carry no section, so the caller has to know where they go: OutputCount comes with the
// Outputs group but belongs in General. Passwords appear in their encoded form.
QList<QPair<QString, QString>> LogSettingList::entries(const CLog& log, qint32 group)
{
    QList<QPair<QString, QString>> out;
    // save is called untested, so each entry put in the table under a group needs one.
    for (const LogSettingValue* v : of(group))
        out.append({v->key, v->save(log)});
    return out;
}

// Defaults take the same way as text from the file, through load and so through the setters: for
// SDThreshold "5" is read as a short and given to setSDThreshold.
void LogSettingList::loadDefaults(CLog& log, qint32 groups)
{
    for (const LogSettingValue* v : of(groups)) {
        // The default is worked out only now, from the log as the entries before it left it. An
        // entry with a default must also have a load, as that is not tested.
        if (v->defaultText)
            v->load(log, v->defaultText(log));
    }
}

// Copies members directly, except that the name and the output count go through their setters.
void LogSettingList::take(CLog& to, const CLog& from, qint32 groups)
{
    for (const LogSettingValue* v : of(groups)) {
        if (v->take)
            v->take(to, from);
    }
}

// Picks by the lack of a default and not by group; GUID, OutputCount, Inverted and the
// pass-through values are among those copied.
void LogSettingList::takeKept(CLog& to, const CLog& from)
{
    for (const LogSettingValue& v : values()) {
        if (v.take && !v.defaultText)
            v.take(to, from);
    }
}

// What is passed on differs from take(): GUID and SDMode, for example, are taken over but not
// carried.
void LogSettingList::carry(CLog& to, const CLog& from, qint32 groups)
{
    for (const LogSettingValue* v : of(groups)) {
        if (v->carry)
            v->carry(to, from);
    }
}

std::vector<const LogSettingValue*> LogSettingList::secrets()
{
    std::vector<const LogSettingValue*> out;
    for (const LogSettingValue& v : values()) {
        if (v.secret)
            out.push_back(&v);
    }
    return out;
}

// Judges by the text that would be written, not by the member, and stops at the first password
// whose stored form is not empty.
bool LogSettingList::holdsSecrets(const CLog& log)
{
    const std::vector<const LogSettingValue*> all = secrets();
    return std::any_of(all.begin(), all.end(), [&](const LogSettingValue* v) { return !v->save(log).isEmpty(); });
}
