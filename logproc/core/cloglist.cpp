// Loading the enabled logs of the log list key.
#include "logproc/core/cloglist.h"
#include "shared/logmodel/logsettinglist.h"
#include "shared/logmodel/logsettingsgroups.h"

#include "logproc/core/hourfiles.h"
#include "platform/errors/raisederror.h"
#include "platform/profile/inifile.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/bdgeneral.h"

#include <QFileInfo>

namespace {
// Reads the numbered loggers under a registry key and keeps, for each one that is enabled and
// usable, a log and a stream at the same position of two parallel vectors. LoadLogs empties both,
// takes the number of loggers from LogCount and hands each number to LoadLog, which adds a pair
// only after its checks have passed. Position 0 of both vectors is a null placeholder set up by
// Clear, so real positions run from 1 to Count.
constexpr qint64 kMaxSettingsBytes = 16 * 1024 * 1024;
}

CLogList::CLogList()
{
    Clear();
}

CLogList::~CLogList()
{
    Clear();
}

void CLogList::Add(std::shared_ptr<CLog> log, std::shared_ptr<CStream> stream)
{
    m_logs.push_back(std::move(log));
    m_streams.push_back(std::move(stream));
}

std::shared_ptr<CLog> CLogList::Log(qint32 position) const
{
    if (position <= 0 || position > Count())
        return nullptr;
    return m_logs[size_t(position)];
}

std::shared_ptr<CStream> CLogList::Stream(qint32 position) const
{
    if (position <= 0 || position > Count())
        return nullptr;
    return m_streams[size_t(position)];
}

void CLogList::Clear()
{
    for (auto& log : m_logs) {
        // The placeholder at position 0 is null, so this test is needed on every call.
        if (log)
            log->Terminate();
    }
    // One null element must remain: Count is the size less one, and a truly empty vector would
    // give -1.
    m_logs.assign(1, nullptr);
    m_streams.assign(1, nullptr);
}

std::unique_ptr<CLogList> CLogList::Copy() const
{
    auto copy = std::make_unique<CLogList>();
    // Starts at 1 because the new list's constructor has already made its own placeholder; copying
    // position 0 too would shift every pair by one.
    for (qint32 i = 1; i <= Count(); ++i)
        copy->Add(m_logs[size_t(i)]->Copy(0), m_streams[size_t(i)]->Copy());
    return copy;
}

qint32 CLogList::LogCount(const QString& sKey)
{
    const qint32 count = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, sKey, QStringLiteral("LogCount"), 0);
    if (count > kMaxLogCount) {
        WriteDebugLog(QStringLiteral("LogCount %1 is beyond %2 loggers: only the first %2 are loaded")
                          .arg(count).arg(kMaxLogCount), dlProcedure);
        return kMaxLogCount;
    }
    // A negative stored count is taken as no loggers.
    return count < 0 ? 0 : count;
}

void CLogList::LoadLogs(const QString& sKey, const std::function<void()>& yield)
{
    Clear();
    const qint32 count = LogCount(sKey);
    for (qint32 n = 1; n <= count; ++n) {
        // A skipped logger leaves no gap: if 1 and 3 load and 2 is disabled, logger 3 stands at
        // position 2. A position is therefore not a logger number.
        LoadLog(sKey, n);
        if (yield)
            yield();
    }
}

QString CLogList::LoadLog(const QString& sKey, qint32 iLogNum)
{
    // One bad logger must never stop the others: every failure is caught here.
    const auto skipped = [iLogNum](const QString& why) {
        const QString text = QStringLiteral("Logger%1 is not processed: %2").arg(iLogNum).arg(why);
        WriteDebugLog(text, dlProcedure);
        return text;
    };
    try {
        auto stream = std::make_shared<CStream>();
        try {
            // Has its own handler so that the reason names the stored settings and carries the
            // error number; the outer handler would give only the message.
            stream->Load(qint16(iLogNum), sKey);
        } catch (const RaisedError& e) {
            return skipped(QStringLiteral("its stored settings are bad: %1 (%2)").arg(e.Description).arg(e.Number));
        }
        // Disabled is no failure, so the caller gets the same empty text as for a loaded logger.
        // Testing it first also keeps a disabled logger's folder from being looked at.
        if (!stream->Enabled())
            return QString();
        // A folder below wherever this program runs is no log's.
        if (!stream->LogPath().startsWith(QLatin1Char('/')))
            return skipped(QStringLiteral("its LogPath \"%1\" is no full path").arg(stream->LogPath()));
        // Settings that are no regular file or hold no log settings would load as defaults, and
        // defaults must never decide what happens to recorded audio.
        const QString file = CLog::SettingsFilePath(stream->LogPath());
        if (!QFileInfo::exists(file))
            return skipped(QStringLiteral("its folder %1 holds no settings file (%2), as when the disk it is on is "
                                          "not mounted")
                               .arg(stream->LogPath(), QFileInfo(file).fileName()));
        // Tested before the file is loaded, so an oversized one is never read here; exactly 16 MiB
        // still passes.
        if (!HourFiles::isPlainFile(file) || QFileInfo(file).size() > kMaxSettingsBytes)
            return skipped(QStringLiteral("its settings file %1 is not usable").arg(file));
        // Damaged as the capture program finds it (empty, no text, cut short): the log is not
        // processed, and nothing is written into or deleted from its folder.
        auto log = std::make_shared<CLog>();
        // Has to come before LoadLog, whose failure is then told apart below by whether LoadDamage
        // has a text.
        log->RefuseDamagedFile();
        if (!log->LoadLog(stream->LogPath(), LogSettings::Name | LogSettings::General | LogSettings::LogSettingsGroup | LogSettings::Outputs)) {
            if (!log->LoadDamage().isEmpty())
                return skipped(QStringLiteral("its settings file %1 is damaged (%2); its folder is left as it is")
                                   .arg(file, log->LoadDamage()));
            return skipped(QStringLiteral("its settings file %1 could not be read").arg(file));
        }
        if (!platform::IniFile::sectionNames(file).contains(LogSettingSection::kLogSettings, Qt::CaseInsensitive))
            return skipped(QStringLiteral("its settings file %1 holds no [%2]: its hours to keep are unknown")
                               .arg(file, LogSettingSection::kLogSettings));
        // Keeps the registry number with the log, since its position in the list may differ.
        log->setlogNum(qint16(iLogNum));
        Add(std::move(log), std::move(stream));
    } catch (const std::exception& e) {
        return skipped(QString::fromUtf8(e.what()));
    }
    return QString();
}
