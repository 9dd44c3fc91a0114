// CLog: loading and saving the log folder's settings file, Arvo.ini.
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettinglist.h"
#include "shared/logmodel/logsettingsgroups.h"

#include "shared/logmodel/clogperiods.h"
#include "shared/logmodel/logmodelsupport.h"
#include "shared/logmodel/settingsfilewatch.h"
#include "shared/logmodel/settingsvalue.h"

#include "platform/profile/inifile.h"
#include "platform/profile/privatefile.h"
#include "platform/profile/regularfile.h"
#include "platform/errors/raisederror.h"
#include "shared/logtypes/chardwareline.h"
#include "shared/logtypes/cserial.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <functional>

using platform::IniFile;
using SettingsValue::isFlag;
using SettingsValue::toInt32;
using SettingsValue::trimmed;
using namespace LogSettingSection;

namespace {

// Reads a log's ini settings into a CLog and writes them back in groups chosen by flag bits.
// LoadLog applies the defaults if asked, then each chosen section, and catches errors group by
// group. For a load away from the live log, LoadCopy makes a private log, LoadLog fills it and
// TakeLoaded brings the result back. Saving also has two halves: the methods ending in Later
// capture the values at once and return a function that does the file work when run, without
// touching the log. That function first asks the captured watch whether it may write.
QMutex g_reporterMutex;
CLog::RefusalReporter g_reporter;

// The reporter as it is now (logs may load on any thread).
CLog::RefusalReporter refusalReporter()
{
    // The reporter is copied out under the lock and called after the lock is released; called
    // under it, a reporter that used SetRefusalReporter would deadlock on this mutex.
    QMutexLocker lock(&g_reporterMutex);
    return g_reporter;
}

// The upper-case key lets the readers compare with names such as SEGMENTSPERHOUR however the file
// spells them. The untouched text is there for the debug log.
struct Entry {
    QString key;     // upper case
    QString value;
    QString text;    // the entry as it stands in the file
};

// The entries of a section; an entry runs to the first NUL, one without "=" is skipped.
std::vector<Entry> readEntries(const QString& file, const QString& section)
{
    std::vector<Entry> out;
    const QStringList raw = IniFile::readSection(file, section);
    for (QString text : raw) {
        const qsizetype nul = text.indexOf(QChar(0));
        if (nul >= 0)
            text.truncate(nul);
        // An entry that is empty, or starts with a NUL, ends the section here; the entries after
        // it are not read, unlike those after an entry without "=".
        if (text.isEmpty())
            break;
        QString key, value;
        if (!SettingsValue::splitEntry(text, key, value))
            continue;
        out.push_back({key.toUpper(), value, text});
    }
    return out;
}

// Rethrows the stored exception to sort it by type, so error must not be null. Only a RaisedError
// carries a number; the other kinds report 0, and number is set on every path.
QString errorText(const std::exception_ptr& error, qint32* number)
{
    try {
        std::rethrow_exception(error);
    } catch (const RaisedError& e) {
        *number = e.Number;
        return e.Description;
    } catch (const std::exception& e) {
        *number = 0;
        return QString::fromUtf8(e.what());
    } catch (...) {
        *number = 0;
        return QStringLiteral("Unknown error");
    }
}

QString three(int n)
{
    // 5 becomes 005 and 115 stays 115, which gives keyNumber the three characters it reads back.
    return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

// The number written in the three characters before the "=" (Logging015 is 15).
qint32 keyNumber(const QString& key)
{
    return qint32(SettingsValue::roundHalfEven(SettingsValue::leadingNumber(key.right(3))));
}

QString bit(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// The stored passwords are only encoded, so a file that holds them, or is about to, is kept to its
// owner: closed to others before any write (every atomic rewrite keeps the mode), whichever group is
// written. False when it cannot be made private.
bool keepPrivate(const QString& file, bool passwordsToWrite)
{
    const std::vector<const LogSettingValue*> secrets = LogSettingList::secrets();
    // A non-empty value under one of the secret keys is enough; it is looked up in the file
    // itself, so passwords left by an earlier save count even when this log holds none.
    const bool stored = std::any_of(secrets.begin(), secrets.end(), [&](const LogSettingValue* v) {
        return !IniFile::readString(file, v->section, v->key, QString()).isEmpty();
    });
    // With no password in the file or on its way there, the file's access mode is left as it is.
    if (!passwordsToWrite && !stored)
        return true;
    QString note;
    const bool ok = platform::PrivateFile::closeToOthers(file, &note);
    if (!note.isEmpty())
        LogModelSupport::debugLog(QStringLiteral("The log settings file ") + note, dlProcedure);
    return ok;
}

// Whether a save may write the log's settings file now: always, unless its watch finds it damaged.
bool mayWrite(const std::shared_ptr<SettingsFileWatch>& watch, const QString& LogPath)
{
    return !watch || watch->writable(LogPath);
}

// One group of a save: false when it was not written or threw (said in the debug log), so that
// one group's failure never keeps the others from being written.
bool runSaveGroup(const char* what, const std::function<bool()>& work)
{
    // The exception ends here and becomes false, so the caller must use the result to learn of a
    // failure. The debug log gets the group's name, the error number and the text.
    try {
        return work();
    } catch (...) {
        qint32 number = 0;
        const QString description = errorText(std::current_exception(), &number);
        LogModelSupport::debugLog(QStringLiteral("SaveLog (%1): Error %2 (%3)").arg(QLatin1String(what)).arg(number).arg(description),
                                  dlProcedure);
        return false;
    }
}

// Entries written one by one into the general section, which other groups share.
std::function<bool(const QString& file, bool closed)> keysGroup(const QList<QPair<QString, QString>>& entries)
{
    // The list is captured by value because the function may run long after the log has changed.
    // It stops at the first key that fails, and the keys before it stay written.
    return [entries](const QString& file, bool) {
        for (const auto& [key, value] : entries) {
            if (!IniFile::writeString(file, kGeneral, key, value))
                return false;
        }
        return true;
    };
}

// A section of its own, written whole.
std::function<bool(const QString& file, bool closed)> sectionGroup(const QString& section,
                                                                  const QList<QPair<QString, QString>>& entries)
{
    // The flag is unnamed because these sections hold no passwords or are guarded by their caller,
    // as the ZIR group is; it is there to give all groups one signature.
    return [section, entries](const QString& file, bool) { return IniFile::writeSection(file, section, entries); };
}
}  // namespace

void CLog::SetRefusalReporter(RefusalReporter reporter)
{
    QMutexLocker lock(&g_reporterMutex);
    g_reporter = std::move(reporter);
}

QString CLog::SettingsFilePath(const QString& LogPath)
{
    return platform::findPathNoCase(LogPath + QLatin1Char('/') + QLatin1String(LogFileNames::kSettingsFile));
}

// False means that no section was read, because the file is missing, the path is empty or damage
// was refused. An error inside a group is only logged, and the result is still true.
bool CLog::LoadLog(const QString& LogPath, qint32 LoadFlags)
{
    LogModelSupport::debugLog(QStringLiteral("Start CLog::LoadLog"), dlProcedure, 1);
    // Runs one part of the load and swallows what it throws, so that the next part still runs. The
    // number passed in is just a label for the message.
    const auto step = [](int line, const std::function<void()>& work) {
        try {
            work();
        } catch (...) {
            qint32 number = 0;
            const QString description = errorText(std::current_exception(), &number);
            LogModelSupport::debugLog(QStringLiteral("LoadLog: Error %1 (%2) on line %3").arg(number).arg(description).arg(line), dlProcedure);
        }
    };
    // Comes before the file is looked for, so a log without a settings file still ends up with
    // defaults. All groups are reset, even when the other flags ask for only a few.
    if (LoadFlags & LogSettings::DefaultsFirst)
        step(40, [&] { LoadDefaults(LogSettings::All); });
    const QString file = SettingsFilePath(LogPath);
    if (LogPath.isEmpty() || !QFileInfo(file).isFile()) {
        LogModelSupport::debugLog(QStringLiteral("Exit CLog::LoadLog (arvo.ini does not exist)"), dlProcedure, 2);
        return false;
    }
    // Only a log marked to refuse damage, as LoadCopy marks its copy, stops here; another log
    // loads what it can. The reason stays in m_loadDamage, which is empty after a sound file.
    if (m_refusesDamage) {
        m_loadDamage = SettingsFileDamage(LogPath);
        if (!m_loadDamage.isEmpty()) {
            LogModelSupport::debugLog(QStringLiteral("Exit CLog::LoadLog (%1 is damaged: %2)").arg(file, m_loadDamage), dlProcedure, 2);
            return false;
        }
    }
    step(50, [&] {
        // A damaged or foreign file loads as defaults; say so, since nothing else will.
        const QStringList known = {kGeneral, kLogSettings, kSilence, kZir, kLogicLines, kSerial, kAvailableLogs,
                                   QStringLiteral("Logtypes")};
        bool any = false;
        for (const QString& name : IniFile::sectionNames(file))
            any = any || known.contains(name, Qt::CaseInsensitive);
        if (!any)
            LogModelSupport::debugLog(QStringLiteral("LoadLog: arvo.ini holds no settings section"), dlProcedure);
    });
    if (LoadFlags & LogSettings::General)
        step(90, [&] { readGeneral(file); });
    if (LoadFlags & LogSettings::LogSettingsGroup)
        step(150, [&] { readLogSettings(LogPath, file); });
    if (LoadFlags & LogSettings::Outputs)
        step(180, [&] { readFormats(file); });
    if (LoadFlags & LogSettings::Silence)
        step(210, [&] { readSilence(file); });
    if (LoadFlags & LogSettings::Zir)
        step(240, [&] { readZir(file); });
    if (LoadFlags & LogSettings::LogicLines) {
        // The flag is reset even when a bad entry throws, because step swallows the exception. The
        // event then comes once for all lines, in a step of its own, so that a failing listener
        // does not stop the groups after it.
        m_loadingLines = true;
        step(280, [&] { readLogicLines(file); });
        m_loadingLines = false;
        step(300, [&] { emit HardwareLoggingChange(); });
    }
    if (LoadFlags & LogSettings::Serial)
        step(330, [&] { readSerial(file); });
    if (LoadFlags & LogSettings::AvailableLogs)
        step(360, [&] { LoadFirstLastLog(LogPath); });
    LogModelSupport::debugLog(QStringLiteral("End CLog::LoadLog"), dlProcedure, 2);
    return true;
}

// Returns the reason in words, or an empty string when nothing is wrong. A missing file and an
// empty path also give an empty string, so the caller has to test for the file separately.
QString CLog::SettingsFileDamage(const QString& LogPath)
{
    if (LogPath.isEmpty())
        return QString();
    const QString file = SettingsFilePath(LogPath);
    const platform::RegularFile::ReadResult read = platform::RegularFile::read(file);
    if (read.status == platform::RegularFile::Status::Missing)
        return QString();
    if (read.status == platform::RegularFile::Status::Refused)
        return QStringLiteral("it cannot be read: ") + read.reason;
    if (read.data.isEmpty())
        return QStringLiteral("it is empty");
    // Profile text: no control characters but blanks and line ends (a NUL ends a profile entry).
    for (const char c : read.data) {
        // Without the cast, a byte such as 0xC3 would be -61 where char is signed, fall below 0x09
        // and make accented text look like binary data.
        const uchar u = uchar(c);
        if ((u < 0x20 && (u < 0x09 || u > 0x0d)) || u == 0x7f)
            return QStringLiteral("it is not text");
    }
    const QStringList general = IniFile::readSection(file, kGeneral);
    // Only the start of the entry is compared, so a log whose name is empty still passes.
    if (std::none_of(general.begin(), general.end(), [](const QString& e) { return e.startsWith(QLatin1String("Name="), Qt::CaseInsensitive); }))
        return QStringLiteral("it does not name the log in [General]");
    const QStringList sections = IniFile::sectionNames(file);
    // One of the two sections is enough. SaveLater queues them after the other groups, so a file
    // written in one full save and then cut short loses them first; keep them last there, or this
    // test loses its meaning.
    if (!sections.contains(kLogicLines, Qt::CaseInsensitive) && !sections.contains(kAvailableLogs, Qt::CaseInsensitive))
        return QStringLiteral("it ends before the [LogicLines] section every settings file holds");
    return QString();
}

// Makes the private log that LoadLog fills and TakeLoaded reads. Its two marks make
// readLogSettings store refusals instead of reporting them, and make LoadLog turn away a damaged
// file.
std::shared_ptr<CLog> CLog::LoadCopy() const
{
    auto copy = std::make_shared<CLog>();
    copy->m_keepsRefusals = true;
    copy->m_refusesDamage = true;
    copy->m_logNum = m_logNum;
    // What a load keeps where the file does not name it (the defaults do not reset it).
    LogSettingList::takeKept(*copy, *this);
    // The copy gets its own source objects, since readSerial changes sources in place and must not
    // reach those of the live log.
    for (const auto& source : m_serials)
        copy->m_serials.push_back(source ? std::make_shared<CSerial>(*source) : nullptr);
    // Whether the file named the password (its event is raised then), heard on the reading thread.
    CLog* raw = copy.get();
    // An automatic connection would queue the call if the copy were loaded on another thread than
    // the one it belongs to, and the mark could then be missing when TakeLoaded looks. The raw
    // pointer is deliberate too: a captured shared_ptr would make the copy keep itself alive.
    connect(raw, &CLog::ZIRPasswordChange, raw, [raw] { raw->m_loadNamedPassword = true; }, Qt::DirectConnection);
    return copy;
}

void CLog::TakeLoaded(const CLog& copy, bool loaded)
{
    // As LoadLog: the defaults first (their events, fresh logic lines), then what the file held,
    // each group's event raised once.
    LoadDefaults(LogSettings::All);
    // After a failed load this log is left at its defaults; no refusal is reported.
    if (!loaded)
        return;
    LogSettingList::take(*this, copy, LogSettings::Name | LogSettings::General | LogSettings::LogSettingsGroup);
    emit PeriodChange();

    LogSettingList::take(*this, copy, LogSettings::Outputs);
    // The count alone is not enough as a bound, since either list may be shorter. An output that
    // is empty in the copy leaves the default one in place, and the others are deep copies, so the
    // two logs share no format objects.
    for (int i = 0; i < m_outputCount && size_t(i) < copy.m_outputs.size() && size_t(i) < m_outputs.size(); ++i) {
        if (copy.m_outputs[size_t(i)])
            m_outputs[size_t(i)] = copy.m_outputs[size_t(i)]->Copy();
    }
    emit AudioQualityChange();

    LogSettingList::take(*this, copy, LogSettings::Silence);
    emit SilenceLoggingChange();

    // The password only where the file named it, then with its event.
    const QString password = m_zirServicePassword;
    // Taking the group may replace the password as well, so the log's own is put back before the
    // event. The setter below then changes it only if the file had one.
    LogSettingList::take(*this, copy, LogSettings::Zir);
    m_zirServicePassword = password;
    emit ZIRLoggingChange();
    if (copy.m_loadNamedPassword)
        setZIRServicePassword(copy.m_zirServicePassword);

    // Into the lines the defaults made, as LoadLog reads them.
    m_loadingLines = true;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const auto& from = copy.m_lines[i];
        const auto& line = m_lines[i];
        if (!from || !line)
            continue;
        line->setIsLogged(from->IsLogged());
        line->setSequenceNo(from->SequenceNo());
        line->setDescription(from->Description());
        line->setColour(from->Colour());
    }
    m_loadingLines = false;
    emit HardwareLoggingChange();

    m_serials.clear();
    // An empty slot becomes a default source here, whereas LoadCopy keeps it empty, so after this
    // each slot in the list holds an object.
    for (const auto& source : copy.m_serials)
        m_serials.push_back(source ? std::make_shared<CSerial>(*source) : std::make_shared<CSerial>());
    emit SerialChange();

    FirstLog = copy.FirstLog;
    LastLog = copy.LastLog;

    // The refusals were held back during the load and are reported now with this log, not the
    // copy, as their subject. Without a reporter they end here; readLogSettings has already put
    // them in the debug log.
    if (const RefusalReporter report = refusalReporter()) {
        for (const auto& [LogPath, refusal] : copy.m_keptRefusals)
            report(*this, LogPath, refusal);
    }
}

void CLog::loadValue(const QString& section, const QString& key, const QString& value)
{
    // A key that is not in the setting list, or has no loader there, is passed over in silence, so
    // unknown entries in the file do no harm to the load.
    if (const LogSettingValue* v = LogSettingList::find(section, key); v && v->load)
        v->load(*this, value);
}

void CLog::readGeneral(const QString& file)
{
    for (const Entry& e : readEntries(file, kGeneral))
        loadValue(kGeneral, e.key, e.value);
}

void CLog::readLogSettings(const QString& LogPath, const QString& file)
{
    for (const Entry& e : readEntries(file, kLogSettings)) {
        // 60 an hour gives segments of 60 seconds, but 7 would give 3600 / 7, about 514.3 seconds.
        // The test stands before loadValue so that such a count never reaches the log.
        if (e.key == QLatin1String("SEGMENTSPERHOUR") && !IsWholeSecondSegmentCount(toInt32(e.value))) {
            // Another count would give segments whose boundaries fall between seconds, where no
            // name can stand for them: the log keeps its count, and the operator is told.
            const QString refusal = QStringLiteral("SegmentsPerHour %1 refused in %2: %3; the log keeps %4 an hour")
                                        .arg(trimmed(e.value).left(20), file, WholeSecondSegmentCountsText())
                                        .arg(m_segmentsPerHour > 0 ? m_segmentsPerHour : 60);
            LogModelSupport::debugLog(QStringLiteral("ERROR: ") + refusal, dlFailure);
            // The copy made by LoadCopy keeps the text for TakeLoaded; another log reports it at
            // once, on the loading thread.
            if (m_keepsRefusals)
                m_keptRefusals.emplace_back(LogPath, refusal);
            else if (const RefusalReporter report = refusalReporter())
                report(*this, LogPath, refusal);
            continue;
        }
        loadValue(kLogSettings, e.key, e.value);
    }
}

void CLog::readFormats(const QString& file)
{
    LogModelSupport::debugLog(QStringLiteral("Start CLog::DecodeLogTypes"), dlProcedure, 1);
    try {
        // A save puts the output count among the general keys, so readGeneral has to run first, as
        // it does in LoadLog. Without the General flag the log's present count is used.
        for (int i = 0; i < m_outputCount; ++i) {
            LogModelSupport::debugLog(QStringLiteral("Load Format ") + QString::number(i), dlDetail);
            if (size_t(i) < m_outputs.size() && m_outputs[size_t(i)])
                m_outputs[size_t(i)]->Load(file, i);
            else
                LogModelSupport::debugLog(QStringLiteral("ERROR: No AudioFormat object for Format ") + QString::number(i), dlDetail);
        }
        emit AudioQualityChange();
    } catch (...) {
        // The exception goes on to LoadLog, which logs it; the outputs after the failing one are
        // not loaded and no change event is raised.
        LogModelSupport::debugLog(QStringLiteral("End CLog::DecodeLogTypes"), dlProcedure, 2);
        throw;
    }
    LogModelSupport::debugLog(QStringLiteral("End CLog::DecodeLogTypes"), dlProcedure, 2);
}

void CLog::readSilence(const QString& file)
{
    LogModelSupport::debugLog(QStringLiteral("Read Section"), dlBuffer);
    const std::vector<Entry> entries = readEntries(file, kSilence);
    // A missing or empty section switches detection off and leaves the other silence settings
    // alone.
    if (entries.empty()) {
        setSilenceDetect(false);
        return;
    }
    LogModelSupport::debugLog(QStringLiteral("Start Do Loop"), dlBuffer);
    int line = 0;
    for (const Entry& e : entries) {
        LogModelSupport::debugLog(QStringLiteral("Find next Chr(0)"), dlBuffer);
        LogModelSupport::debugLog(QStringLiteral("Extract item"), dlBuffer);
        LogModelSupport::debugLog(QStringLiteral("Find the \"=\""), dlBuffer);
        LogModelSupport::debugLog(QStringLiteral("t = ") + e.text, dlBuffer);
        // Counts entries in tens for the error message, so a fault in the third entry is reported
        // at 30.
        line += 10;
        // Caught for each entry, so one bad value costs only itself. In the other sections an
        // exception ends the reading of the whole group.
        try {
            loadValue(kSilence, e.key, e.value);
        } catch (...) {
            qint32 number = 0;
            const QString description = errorText(std::current_exception(), &number);
            LogModelSupport::debugLog(QStringLiteral("%1 (%2) at line %3").arg(number).arg(description).arg(line), dlProcedure);
        }
        LogModelSupport::debugLog(QStringLiteral("Check for end of section"), dlBuffer);
    }
    LogModelSupport::debugLog(QStringLiteral("End of DecodeSilence"), dlBuffer);
}

void CLog::readZir(const QString& file)
{
    // Values here include passwords: nothing of this section goes to the debug log.
    for (const Entry& e : readEntries(file, kZir))
        loadValue(kZir, e.key, e.value);
}

void CLog::readLogicLines(const QString& file)
{
    // The file stores no sequence numbers: logged lines get 1, 2, 3 in the order of their Logging
    // entries. SaveLater writes them by rising index, so after a save and a load the order follows
    // the index.
    int sequence = 0;
    for (const Entry& e : readEntries(file, kLogicLines)) {
        const qint32 index = keyNumber(e.key);
        // One key out of range ends the section, with the entries before it already applied.
        // readSerial differs and skips such a key.
        if (index < 0 || index >= kHardwareLineCount)
            LogModelSupport::raise(9, QStringLiteral("CLog.LoadLog"), QStringLiteral("Subscript out of range"));
        const auto line = HardwareLines(index);
        if (e.key.startsWith(QLatin1String("LOGGING"))) {
            line->setIsLogged(isFlag(e.value));
            if (line->IsLogged())
                line->setSequenceNo(qint16(++sequence));
        } else if (e.key.startsWith(QLatin1String("DESCRIPTION"))) {
            line->setDescription(e.value);
        } else if (e.key.startsWith(QLatin1String("COLOUR"))) {
            // Colours are stored as signed decimals: 0xFF000000 is saved as -16777216, and the
            // cast turns it back into the same bits.
            line->setColour(quint32(toInt32(e.value)));
        }
    }
}

void CLog::readSerial(const QString& file)
{
    // Comes first because the count decides which of the numbered entries below are accepted.
    setSerialCount(toInt32(IniFile::readString(file, kSerial, QStringLiteral("Count"), QStringLiteral("0"))));
    if (SerialCount() == 0)
        return;
    for (const Entry& e : readEntries(file, kSerial)) {
        const qint32 number = keyNumber(e.key);
        if (number < 1 || number > SerialCount())
            continue;
        // Keys count from 1 and the list from 0, so Logging001 belongs to element 0.
        auto& source = m_serials[size_t(number - 1)];
        if (!source)
            source = std::make_shared<CSerial>();
        if (e.key.startsWith(QLatin1String("LOGGING")))
            source->IsLogged = isFlag(e.value);
        else if (e.key.startsWith(QLatin1String("DESCRIPTION")))
            source->Description = e.value;
        else if (e.key.startsWith(QLatin1String("SERVICETAGS")))
            source->ServiceTags = e.value;
    }
}

void CLog::LoadFirstLastLog(const QString& LogPath)
{
    if (LogPath.isEmpty())
        return;
    const QString file = SettingsFilePath(LogPath);
    FirstLog = readPosition(file, QStringLiteral("FirstLog"));
    LastLog = readPosition(file, QStringLiteral("LastLog"));
}

CLogInfo CLog::readPosition(const QString& file, const QString& key) const
{
    // -1 in the three fields stands for no position. positionText writes that as an empty value,
    // which is read back here as the same thing.
    CLogInfo none;
    none.setDaySerial(-1);
    none.HourNumber = -1;
    none.SegmentNo = -1;
    const QString text = trimmed(IniFile::readString(file, kAvailableLogs, key, QString()));
    if (text.isEmpty())
        return none;
    // "yyyymmdd hhmmss": the day folder, a blank and the segment's base name.
    const qint32 day = text.size() == 15 && text.at(8) == QLatin1Char(' ') ? GetDayFromSerial(text.left(8)) : 0;
    bool okHour = false, okMinSec = false;
    // For 143015 the hour is 14 and the other four digits are 3015. On short text mid returns less
    // or nothing, so toInt reports failure and nothing is read past the end. toInt also accepts a
    // sign, hence the tests for negative numbers.
    const int hour = text.mid(9, 2).toInt(&okHour);
    const int minSec = text.mid(11, 4).toInt(&okMinSec);
    if (day == 0 || !okHour || !okMinSec || hour < 0 || hour > 23 || minSec < 0) {
        LogModelSupport::debugLog(QStringLiteral("AvailableLogs ") + key + QStringLiteral(" not a position (")
                                      + text.left(40) + QLatin1Char(')'), dlProcedure);
        return none;
    }
    // Depends on the segment settings in force, so readLogSettings must run before the positions
    // are read, as LoadLog does.
    const qint16 length = LogSegmentLength();
    qint16 segment = GetSegmentFromBaseName(text.mid(11, 4));
    // For a name that matches no segment the nearest one is worked out: 3015 is 30 * 60 + 15 =
    // 1815 seconds, and with segments of 60 seconds 30.25 rounds to 30.
    if (segment < 0) {
        const int seconds = (minSec / 100) * 60 + minSec % 100;
        segment = qint16(SettingsValue::roundHalfEven(double(seconds) / length));
    }
    CLogInfo position;
    position.setDaySerial(day);
    position.HourNumber = qint16(hour);
    position.SegmentNo = segment;
    // Rounding can reach past the hour: 5945 is 3585 seconds, and 59.75 rounds to segment 60. With
    // hour 14 that makes 54000 seconds into the day, which the lines below turn into hour 15,
    // segment 0. The day is taken from the adjusted value as well.
    const SDate sd = LogModelSupport::adjustSDate(position.GetSDate(length));
    const qint64 whole = qint64(SettingsValue::roundHalfEven(sd.Seconds));
    position.setDaySerial(sd.Day);
    position.HourNumber = qint16(qint64(std::floor(double(sd.Seconds) / 3600.0)));
    position.SegmentNo = qint16((whole % 3600) / length);
    return position;
}

CLog::SettingsGroup CLog::positionGroup(bool first) const
{
    // The position becomes text in the capture list, when the group is made, so the stored
    // function no longer looks at FirstLog or LastLog.
    return [key = first ? QStringLiteral("FirstLog") : QStringLiteral("LastLog"), text = positionText(first ? FirstLog : LastLog)](
               const QString& file, bool) { return platform::IniFile::writeString(file, kAvailableLogs, key, text); };
}

CLog::SettingsGroup CLog::generalGroup() const
{
    return keysGroup(LogSettingList::entries(*this, LogSettings::General));
}

std::function<bool()> CLog::SavePositionLater(const QString& LogPath, qint32 eSaveFlag) const
{
    const bool first = eSaveFlag == LogSettings::FirstLog;
    // Takes exactly one of the two flags; both together are refused. The caller still gets a
    // function it can call, which returns false.
    if (LogPath.isEmpty() || (!first && eSaveFlag != LogSettings::LastLog))
        return [] { return false; };
    return [LogPath, watch = m_settingsWatch, write = positionGroup(first)] {
        // The true has no effect, since a position group ignores the flag. The watch is asked when
        // the function runs, not when it is made.
        return mayWrite(watch, LogPath) && write(SettingsFilePath(LogPath), true);
    };
}

std::function<bool()> CLog::SaveGeneralLater(const QString& LogPath) const
{
    if (LogPath.isEmpty())
        return [] { return false; };
    // The general values are turned into text here, so later changes to the log do not reach this
    // write.
    return [LogPath, watch = m_settingsWatch, write = generalGroup()] {
        return mayWrite(watch, LogPath) && write(SettingsFilePath(LogPath), true);
    };
}

namespace {
const QString kActiveKey = QStringLiteral("Active");
}

bool CLog::FolderActiveIn(const QString& file)
{
    const LogSettingValue* active = LogSettingList::find(kGeneral, kActiveKey);
    // A missing file entry counts as not active, through the default of 0.
    return isFlag(IniFile::readString(file, active->section, active->key, bit(false)));
}

std::function<bool()> CLog::SaveFolderActiveLater(const QString& LogPath) const
{
    return SaveValueLater(LogPath, kGeneral, kActiveKey);
}

std::function<bool()> CLog::SaveValueLater(const QString& LogPath, const QString& section, const QString& key) const
{
    const LogSettingValue* value = LogSettingList::find(section, key);
    if (LogPath.isEmpty() || !value || !value->save)
        return [] { return false; };
    // Section and key are taken from the setting list, so the file gets the spelling used there
    // and not the caller's. The value is made into text now.
    return [LogPath, watch = m_settingsWatch, inSection = value->section, storedKey = value->key, text = value->save(*this)] {
        const QString file = SettingsFilePath(LogPath);
        // An existing file is required because one key must not create a new one: a file with just
        // that key would count as damaged in SettingsFileDamage.
        return QFileInfo(file).isFile() && mayWrite(watch, LogPath) && IniFile::writeString(file, inSection, storedKey, text);
    };
}

std::function<bool()> CLog::KeepPrivateLater(const QString& LogPath, std::shared_ptr<SettingsFileWatch> watch)
{
    // True, unlike the other functions made here, because without a path there is nothing to keep
    // private. A missing file below counts as success for the same reason.
    if (LogPath.isEmpty())
        return [] { return true; };
    return [LogPath, watch = std::move(watch)] {
        const QString file = SettingsFilePath(LogPath);
        // The false says that no password is about to be written, so only those already in the
        // file matter. If the watch objects, the file is not touched and the result is false.
        return !QFileInfo(file).isFile() || (mayWrite(watch, LogPath) && keepPrivate(file, false));
    };
}

QString CLog::positionText(const CLogInfo& position) const
{
    if (position.DaySerial() == -1)
        return QString();
    // Must stay in step with readPosition, which expects eight characters for the day, one blank
    // and six for the time.
    return GetDateFolder(position.DaySerial()) + QLatin1Char(' ') + GetBaseFileName(position.HourNumber, position.SegmentNo);
}

void CLog::SaveLogDefaults(const QString& LogPath, const CLog& oLog, qint32 eSaveFlags)
{
    CLog defaults;
    defaults.LoadDefaults(LogSettings::All);
    // Set after the defaults so that they cannot overwrite it. The number is the only thing taken
    // from oLog.
    defaults.setlogNum(oLog.logNum());
    defaults.SaveLog(LogPath, eSaveFlags);
}

bool CLog::SaveLog(const QString& LogPath, qint32 eSaveFlags)
{
    // Captures and writes in one go, on the calling thread.
    return SaveLater(LogPath, eSaveFlags)();
}

std::function<bool()> CLog::SaveLater(const QString& LogPath, qint32 eSaveFlags) const
{
    if (LogPath.isEmpty())
        return [] { return false; };
    // Each group with its values as they are now; the file is found, closed to others and written
    // when the result runs, one group after another in this order.
    std::vector<std::pair<const char*, SettingsGroup>> groups;
    if (eSaveFlags & LogSettings::Name)
        groups.emplace_back("name", keysGroup(LogSettingList::entries(*this, LogSettings::Name)));
    if (eSaveFlags & LogSettings::General)
        groups.emplace_back("general", generalGroup());
    if (eSaveFlags & LogSettings::LogSettingsGroup) {
        groups.emplace_back("log settings", sectionGroup(kLogSettings, LogSettingList::entries(*this, LogSettings::LogSettingsGroup)));
    }
    if (eSaveFlags & LogSettings::Outputs) {
        // Copies of the outputs: the writer's own, whatever the log's become meanwhile.
        std::vector<std::shared_ptr<const ClogPeriods>> outputs;
        // An output without an object keeps an empty place in the list, because the index is also
        // the output number that picks the letter in the keys.
        for (int i = 0; i < m_outputCount; ++i)
            outputs.push_back(size_t(i) < m_outputs.size() && m_outputs[size_t(i)] ? m_outputs[size_t(i)]->Copy() : nullptr);
        groups.emplace_back("formats", [count = keysGroup(LogSettingList::entries(*this, LogSettings::Outputs)),
                                         outputs = std::move(outputs)](const QString& file, bool closed) {
            bool written = count(file, closed);
            // One output without a format object must not keep the others from being saved.
            for (size_t i = 0; i < outputs.size(); ++i) {
                // The call stands to the left of && so that it runs even after a failure; the
                // other way round, the first failed output would keep the later ones from being
                // saved.
                written = runSaveGroup("output", [&] {
                    if (!outputs[i])
                        LogModelSupport::raise(91, QStringLiteral("CLog.SaveLog"),
                                               QStringLiteral("Object variable or With block variable not set"));
                    outputs[i]->Save(file, int(i));
                    return true;
                }) && written;
            }
            return written;
        });
    }
    if (eSaveFlags & LogSettings::Silence) {
        groups.emplace_back("silence detection", sectionGroup(kSilence, LogSettingList::entries(*this, LogSettings::Silence)));
    }
    // Worked out for every save, not just one with the ZIR group, because keepPrivate closes the
    // file for each write by a log that holds passwords.
    const bool secrets = LogSettingList::holdsSecrets(*this);
    if (eSaveFlags & LogSettings::Zir) {
        // When the file could not be closed, the whole section is left as it was, including its
        // values that are not secret.
        groups.emplace_back("ZIR", [secrets, write = sectionGroup(kZir, LogSettingList::entries(*this, LogSettings::Zir))](
                                       const QString& file, bool closed) {
            if (secrets && !closed)
                return false;   // never write the passwords into a file others may read
            return write(file, closed);
        });
    }
    if (eSaveFlags & LogSettings::Serial) {
        QList<QPair<QString, QString>> entries;
        entries.append({QStringLiteral("Count"), QString::number(SerialCount())});
        // Numbered from 1 as readSerial expects. An empty source is written as not logged with
        // blank texts, so the numbers have no gaps.
        for (int i = 1; i <= SerialCount(); ++i) {
            const auto& source = m_serials[size_t(i - 1)];
            entries.append({QStringLiteral("Logging") + three(i), bit(source && source->IsLogged)});
            entries.append({QStringLiteral("Description") + three(i), source ? source->Description : QString()});
            entries.append({QStringLiteral("ServiceTags") + three(i), source ? source->ServiceTags : QString()});
        }
        groups.emplace_back("serial", [entries](const QString& file, bool) { return IniFile::writeSection(file, kSerial, entries); });
    }
    if (eSaveFlags & LogSettings::LogicLines) {
        QList<QPair<QString, QString>> entries;
        for (int unit = 0; unit < 3; ++unit) {
            for (int k = 0; k < 16; ++k) {
                const int index = unit * 100 + k;
                const auto& line = m_lines[size_t(index)];
                // A line that is not logged leaves no entry at all, so its description and colour
                // are not kept in the file.
                if (!line || !line->IsLogged())
                    continue;
                const QString description = trimmed(line->Description());
                if (!description.isEmpty())
                    entries.append({QStringLiteral("Description") + three(index), description});
                // Zero is left out, and other colours are written signed, the form readLogicLines
                // turns back into the same bits.
                if (line->Colour() != 0)
                    entries.append({QStringLiteral("Colour") + three(index), QString::number(qint32(line->Colour()))});
                entries.append({QStringLiteral("Logging") + three(index), QStringLiteral("1")});
            }
        }
        groups.emplace_back("logic lines",
                            [entries](const QString& file, bool) { return IniFile::writeSection(file, kLogicLines, entries); });
    }
    if (eSaveFlags & LogSettings::FirstLog)
        groups.emplace_back("first log", positionGroup(true));
    if (eSaveFlags & LogSettings::LastLog)
        groups.emplace_back("last log", positionGroup(false));
    return [LogPath, secrets, watch = m_settingsWatch, groups = std::move(groups)] {
        // Asked once, before the file's access mode or its content is changed; an objection stops
        // all groups.
        if (!mayWrite(watch, LogPath))
            return false;
        const QString file = SettingsFilePath(LogPath);
        // A file that cannot be closed to others still takes the recording's positions; only the
        // passwords are never written into it.
        const bool closed = keepPrivate(file, secrets);
        bool ok = true;
        // The groups run in the order they were added, and each gets its turn even after another
        // failed. The result is true only if all of them succeeded.
        for (const auto& [what, write] : groups)
            ok = runSaveGroup(what, [&] { return write(file, closed); }) && ok;
        return ok;
    };
}
