// Stores a finished setup wizard run.
#include "capture/wizard/core/wizardcommit.h"

#include "capture/engine/clogrecorder.h"
#include "capture/engine/hardware/hardwarecards.h"
#include "capture/options/core/cbackup.h"
#include "capture/options/core/directoryfileedits.h"
#include "capture/options/core/programsettings.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/offloop.h"
#include "platform/widgetry/networkshares.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/capturefolders.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "shared/logtypes/carvodirectory.h"
#include "shared/logtypes/carvodirentry.h"
#include "shared/logtypes/carvodirentrylist.h"
#include "shared/logtypes/cavcomutils.h"

#include <QDir>
#include <QFileInfo>

// SaveWizardSettings drives the whole save: a backup, the program-wide values, the folders and
// settings file of each log, then the system directory and its share. The steps report through
// fail and mostly carry on, so trouble with one log does not keep the others from being saved. The
// texts collected in m_failures are shown together at the end and decide the return value. Slow
// file work runs away from the event loop, which waits for it only up to a bound.
WizardCommit::WizardCommit(WizardRunState& run, ProgramSettings& settings) : m_run(run), m_settings(settings) {}

// The result is the heading, a blank line and one failure per line. Without failures it is empty,
// with no heading either.
QString WizardCommit::WarningText(const QStringList& failures)
{
    if (failures.isEmpty())
        return QString();
    return QString::fromLatin1(kWarningHeading) + QStringLiteral("\n\n") + failures.join(QLatin1Char('\n'));
}

void WizardCommit::fail(const QString& text)
{
    m_failures << text;
    WriteDebugLog(QStringLiteral("Setup wizard: ") + text, dlFailure);
}

bool WizardCommit::SaveWizardSettings()
{
    // Failures of an earlier call on the same object must not count against this one.
    m_failures.clear();

    {
        // The backup comes before anything is changed, so it holds the settings as they were. If
        // it fails, that is noted and the save still goes on.
        CBackup backup;
        if (!backup.CreateNewBackup())
            fail(QStringLiteral("No settings backup was made: ") + backup.LastError());
    }

    // An edit number of 1 or more saves that one log and keeps the existing system directory.
    // Otherwise all logs of the run are saved and the directory starts out empty.
    const bool rebuild = m_run.m_iEditLogNum < 1;
    if (!rebuild) {
        // One pass of the loop below is enough for an edit: with edit number 7, i is 1 and logNum
        // is 7.
        m_run.m_iLogCount = 1;
        m_systemDirectory = m_settings.SystemDirectory();
    } else {
        saveHardwareCards();
        // A run for the logic cards alone ends here, before the log count, e-mail settings, logs
        // or directory are touched.
        if (m_run.m_bLogicCardRun) {
            if (!m_failures.isEmpty() && m_warn)
                m_warn(WarningText(m_failures));
            return m_failures.isEmpty();
        }
        if (!ProgramSettings::StoreLogCount(m_run.m_iLogCount))
            fail(QStringLiteral("The number of logs could not be stored."));
        if (m_run.m_oEmailSettings)
            m_run.m_oEmailSettings->SaveSettings();
        // The path is set before it is stored, because saveDirectory and the share below use it
        // even when storing the setting fails.
        m_systemDirectory = CaptureFolders::DefaultDirectoryFile();
        if (!m_settings.setSystemDirectory(m_systemDirectory))
            fail(QStringLiteral("The place of the system directory could not be stored."));
    }

    std::vector<Listed> listed;
    for (int i = 1; i <= m_run.m_iLogCount; ++i) {
        const int logNum = m_run.m_iEditLogNum != 0 ? m_run.m_iEditLogNum : i;
        auto it = m_run.m_Logs.find(logNum);
        // A log without an entry, a log object or a stream is reported and left out of the
        // directory list as well.
        if (it == m_run.m_Logs.end() || !it->second.Log || !it->second.Stream) {
            fail(QStringLiteral("Log %1 has no settings to save.").arg(logNum));
            continue;
        }
        saveLog(logNum, it->second);
        // The log is listed even if saveLog noted a failure. The location is the client's path to
        // the folder, DirLogPath, not the local LogPath.
        listed.push_back({logNum, it->second.Log->Name(), it->second.Stream->DirLogPath, it->second.Log->GUID()});
    }
    // The directory is written once, after all logs, since a rebuild replaces its contents with
    // exactly this list.
    saveDirectory(listed, rebuild);

    if (!NetworkShares::AddShare(QStringLiteral("Arvo Directory"), FileSystem::ParentFolder(m_systemDirectory),
                                 QStringLiteral("Arvo System Directory")))
        fail(QStringLiteral("The share of the system directory could not be recorded."));

    if (!m_failures.isEmpty() && m_warn)
        m_warn(WarningText(m_failures));
    return m_failures.isEmpty();
}

void WizardCommit::saveHardwareCards()
{
    // Units are numbered from 1, their array from 0.
    for (int u = 1; u <= 3; ++u) {
        HardwareUnit& unit = m_run.m_HardwareCards[size_t(u - 1)];
        // Units after a disabled one are not written; what is stored for them stays.
        if (unit.CardType == 0)
            break;
        // The port counts are refreshed before InputLines is read, and the line count is then held
        // between 0 and kLinesPerUnit.
        HardwareAPI::RefreshUnitPortCounts(unit, false);
        const bool ok = HardwareCards::StoreUnit(u, unit, qBound(0, int(unit.InputLines), HardwareAPI::kLinesPerUnit));
        if (!ok)
            fail(QStringLiteral("The settings of logic unit %1 could not be stored.").arg(u));
    }
}

void WizardCommit::saveLog(int logNum, WizardLogEntry& entry)
{
    CStream& stream = *entry.Stream;
    CLog& log = *entry.Log;
    // Enabled is set before SaveToDisk, so that the stream is stored as enabled.
    stream.setEnabled(true);
    stream.SaveToDisk(-1);
    if (!NetworkShares::PathIsUNC(stream.LogPath()))
        recordLogShare(stream);
    // The folder may lie on a disk that stalls: it is made and the settings file written away from
    // the event loop, which waits for it (LoopWait). A log with a recorder has its writer do it, in
    // order with what the recorder itself writes into the file; a log not made yet (a first run) a
    // worker. Every group but the recorded range: that belongs to the recorder and the audio in the
    // folder, and the run's copy of an edited log carries none (it would name day 0 for both ends).
    struct Written {
        // An empty folderProblem means the folders were made. While written is false, the file was
        // either not tried or not written.
        QString folderProblem;
        bool written = false;
    };
    // The captures hold the paths by value and SaveLater is called here, not in the worker. The
    // job therefore needs no reference to the entry if it is still running after the wait has
    // given up.
    const auto work = [folder = stream.LogPath(), comments = stream.AltCommentsPath,
                       save = log.SaveLater(stream.LogPath(), LogSettings::All & ~LogSettings::AvailableLogs)] {
        Written w;
        w.folderProblem = CStream::MakeFolders(folder, comments);
        if (w.folderProblem.isEmpty())
            w.written = save();
        return w;
    };
    const QString what = QStringLiteral("Writing the settings of log %1 into %2").arg(logNum).arg(stream.LogPath());
    std::optional<Written> written;
    // Without a lookup, or when it finds no recorder, the job goes to a worker. Both ways give an
    // empty optional when no answer came in time.
    if (CLogRecorder* recorder = m_lookup ? m_lookup(qint16(logNum)) : nullptr)
        written = recorder->RunOnWriter(work);
    else
        written = LoopWait::Result(OffLoop::Start(what, work), what, CLogRecorder::writerWaitBound());
    // The order matters: the optional must be known to hold a value before it is read, and a
    // folder problem must be reported first because it leaves written false as well.
    if (!written)
        fail(QStringLiteral("The folder of log %1 (\"%2\") did not answer in time: its settings may not be written.")
                 .arg(logNum)
                 .arg(stream.LogPath()));
    else if (!CStream::FolderProblemShown(written->folderProblem))
        fail(QStringLiteral("The folders of log %1 (\"%2\") could not be made.").arg(logNum).arg(stream.LogPath()));
    else if (!written->written)
        fail(QStringLiteral("The settings file of log %1 in \"%2\" could not be written.")
                 .arg(logNum)
                 .arg(stream.LogPath()));

    // A running log is handed the new settings even when a write above failed.
    handToRunningLog(logNum, entry);
}

void WizardCommit::saveDirectory(const std::vector<Listed>& listed, bool rebuild)
{
    // Shared ownership keeps the list alive for a worker that finishes after the wait has ended.
    // In that case it is not read here.
    auto refused = std::make_shared<QStringList>();   // written by the worker, read once it is done
    const auto edit = [listed, refused](CArvoDirectory& directory) {
        for (const Listed& log : listed) {
            // The search goes by GUID, so an entry is found even after its log was renamed or
            // moved.
            const auto found = directory.Search(QString(), QString(), log.guid, QString(), -1, true, false);
            if (found && found->Count() > 0) {
                // An edited log keeps its one entry: renamed and moved, not doubled.
                const auto first = found->Item(qint32(1));
                first->setName(log.name);
                first->setLocation(log.location);
                continue;
            }
            // The entry carries the log's own GUID, which its settings file holds as well: the client
            // folder need not be reachable from here to read it back.
            auto entry = std::make_shared<CArvoDirEntry>();
            entry->setEntryType(AVLog);
            entry->setName(log.name);
            entry->setLocation(log.location);
            entry->setGUID(log.guid);
            // This runs on the worker, so the text goes into the shared list instead of through
            // fail, which changes m_failures. The loop carries on with the remaining logs.
            if (!directory.AddSubEntry(entry))
                *refused << QStringLiteral("Log %1 could not be added to the system directory: %2")
                                .arg(log.logNum)
                                .arg(CAVComUtils::AVControlsLastError());
        }
        return true;
    };
    const QString what = QStringLiteral("Writing the system directory %1").arg(m_systemDirectory);
    using Outcome = DirectoryFileEdits::Result::Outcome;
    // An edit starts from the saved file, so that the entries of the other logs survive.
    const auto result = LoopWait::Result(
        DirectoryFileEdits::Queue(what, m_systemDirectory, edit,
                                  rebuild ? DirectoryFileEdits::Start::Empty : DirectoryFileEdits::Start::FromTheFile),
        what, CLogRecorder::writerWaitBound());
    if (!result) {
        fail(QStringLiteral("The system directory \"%1\" did not answer in time: the logs' entries may not be saved.")
                 .arg(m_systemDirectory));
        return;
    }
    // The worker is done at this point, so its refusals can be moved into the failures.
    for (const QString& text : *refused)
        fail(text);
    switch (result->outcome) {
    case Outcome::Unreadable:
        fail(QStringLiteral("The system directory \"%1\" could not be read and was left as it was.").arg(m_systemDirectory));
        break;
    case Outcome::NoFolder:
        fail(QStringLiteral("The folder \"%1\" could not be made.").arg(FileSystem::ParentFolder(m_systemDirectory)));
        break;
    case Outcome::NotSaved:
        fail(QStringLiteral("The system directory \"%1\" could not be saved: %2").arg(m_systemDirectory, result->error));
        break;
    case Outcome::Saved:
    case Outcome::Unchanged: break;
    }
}

void WizardCommit::recordLogShare(const CStream& stream)
{
    // "\\server\share\rest" (either slash): the share is recorded for the local folder that
    // holds the log folder as "rest".
    QString client = stream.DirLogPath;
    // With one kind of slash, a single prefix test and a single split handle both spellings.
    client.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!client.startsWith(QLatin1String("//"))) {
        WriteDebugLog(QStringLiteral("Setup wizard: no share for \"%1\": its client folder \"%2\" has no share root")
                          .arg(stream.LogPath(), stream.DirLogPath),
                      dlProcedure);
        return;
    }
    // For "//server/audio/logs/one" the parts are server, audio, logs and one, which gives the
    // share "audio" and the rest "logs/one". Empty parts are skipped, so doubled slashes do no
    // harm; fewer than two parts name no share.
    const QStringList parts = client.mid(2).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 2) {
        WriteDebugLog(QStringLiteral("Setup wizard: no share for \"%1\": its client folder \"%2\" has no share root")
                          .arg(stream.LogPath(), stream.DirLogPath),
                      dlProcedure);
        return;
    }
    const QString share = parts.at(1);
    const QString rest = parts.mid(2).join(QLatin1Char('/'));
    const QString local = QDir::cleanPath(stream.LogPath());
    QString folder;
    // With the rest "logs/one" and the local folder "/srv/arvo/logs/one", 18 - 8 - 1 = 9
    // characters remain: "/srv/arvo". If the local path does not end in the rest, its parent
    // folder is taken.
    if (rest.isEmpty())
        folder = local;
    else if (local.endsWith(QLatin1Char('/') + rest))
        folder = local.left(local.size() - rest.size() - 1);
    else
        folder = QDir::cleanPath(FileSystem::ParentFolder(local));
    const QString recorded = NetworkShares::SharePath(share);
    // A share already recorded for another folder is left alone and only logged, not counted as a
    // failure. Further logs under the same folder pass this test.
    if (!recorded.isEmpty() && QDir::cleanPath(recorded) != folder) {
        WriteDebugLog(QStringLiteral("Setup wizard: the share \"%1\" is recorded for \"%2\"; not for \"%3\"")
                          .arg(share, recorded, folder),
                      dlProcedure);
        return;
    }
    if (!NetworkShares::AddShare(share, folder, QStringLiteral("Arvo Audio Share")))
        fail(QStringLiteral("The share \"%1\" of \"%2\" could not be recorded.").arg(share, folder));
}

void WizardCommit::handToRunningLog(int logNum, const WizardLogEntry& entry)
{
    // A missing lookup, or a log without a recorder, means there is nothing running to update.
    if (!m_lookup)
        return;
    CLogRecorder* recorder = m_lookup(qint16(logNum));
    if (!recorder)
        return;
    // An exception during the merge becomes a failure text, so the save goes on with the next log
    // and the directory.
    try {
        if (recorder->Log()) {
            // The merge keeps the running log's own output count: raise it first so an added
            // output records without a restart.
            if (recorder->Log()->OutputFormatCount() < entry.Log->OutputFormatCount())
                recorder->Log()->setOutputFormatCount(entry.Log->OutputFormatCount());
            recorder->Log()->Merge(2, *entry.Log);
        }
        if (recorder->Stream())
            recorder->Stream()->Merge(*entry.Stream);
    } catch (...) {
        fail(QStringLiteral("The running log %1 could not take the new settings.").arg(logNum));
    }
}
