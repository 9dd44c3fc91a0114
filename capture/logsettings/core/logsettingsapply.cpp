// The Apply command of the log settings dialog.
#include "capture/logsettings/core/logsettingsapply.h"

#include "capture/engine/cemailsettings.h"
#include "capture/engine/clogrecorder.h"
#include "capture/logsettings/core/applyrules.h"
#include "capture/logsettings/core/clientfolder.h"
#include "capture/logsettings/core/clientproof.h"
#include "capture/logsettings/core/logsettingshost.h"
#include "capture/logsettings/core/logsettingsloader.h"
#include "capture/logsettings/core/retroactiveperiods.h"
#include "capture/options/core/cbackup.h"
#include "capture/options/core/directoryfileedits.h"
#include "shared/logmodel/cstream.h"
#include "platform/widgetry/messageboxcodes.h"
#include "platform/widgetry/networkshares.h"
#include "platform/widgetry/systeminformation.h"
#include "shared/general/bdgeneral.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logmodel/logmodelsupport.h"
#include "shared/logtypes/carvodirectory.h"
#include "shared/logtypes/carvodirentry.h"
#include "shared/logtypes/carvodirentrylist.h"
#include "shared/logtypes/chardwareline.h"
#include "shared/logtypes/cserial.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kSettingsName = QLatin1String(LogFileNames::kSettingsFile);

QString cleanFolder(const QString& path)
{
    return path.trimmed().isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(path.trimmed()));
}

QString canonicalFolder(const QString& path)
{
    const QString clean = cleanFolder(path);
    if (clean.isEmpty())
        return QString();
    const QString c = QFileInfo(clean).canonicalFilePath();
    return c.isEmpty() ? clean : c;
}

// Whether two names give one folder, through the links of the disk: looks at the disk, so only the
// log's writer calls it. Names that read the same are the same folder without a look.
bool sameFolder(const QString& a, const QString& b)
{
    return cleanFolder(a) == cleanFolder(b) || canonicalFolder(a) == canonicalFolder(b);
}

// Whether a folder's settings file under exactly that name is there (present) and marked active.
bool activeFlagOf(const QString& folder, bool& present)
{
    const QString file = QDir::cleanPath(folder) + QLatin1Char('/') + kSettingsName;
    const QFileInfo info(file);
    present = info.exists() && info.isFile() && !info.isSymLink();
    return present && CLog::FolderActiveIn(file);
}

}  // namespace

LogSettingsApply::LogSettingsApply(LogSettingsHost& host, LogSettingsPrompts& prompts)
    : m_host(host)
    , m_prompts(prompts)
{
}

bool LogSettingsApply::Run(LogSettingsValues& v, std::vector<std::shared_ptr<ClogPeriods>>& periods)
{
    m_busy = false;
    if (!headChecks(v))
        return false;

    // The dialog shows itself busy; the log's recorder, with its live log and stream.
    m_prompts.SetBusy(true, false);
    m_busy = true;
    CLogRecorder* recorder = m_host.GetLogRecorder(v.logNum);
    if (!recorder || !recorder->Log() || !recorder->Stream())
        return refuse(-1, QStringLiteral("ERROR: Unable to Retrieve Log Recorder object!"), 16);
    m_recorder = recorder;
    const std::shared_ptr<CLog> logHeld = recorder->Log();
    const std::shared_ptr<CStream> streamHeld = recorder->Stream();
    CLog& log = *logHeld;
    CStream& stream = *streamHeld;

    // The operator's questions: stopping a log left without a sound card, the shares of a moved log.
    if (!stopFirstCheck(v, log, stream) || !soundCardQuestion(v, stream) || !sharesQuestion(v))
        return false;

    // The settings backup, before anything is written.
    makeBackup(log);

    // The DLS service as it was, for the main window at the end; the folders made ready.
    const QString oldZirName = log.ZIRServiceName;
    const bool oldZirEnabled = log.ZIREnabled();
    prepareFolders(stream);

    // The log's data to its new folder, once nothing of the program writes into the old one (a
    // stop moments ago may still be closing its files).
    if (v.logPathChanged) {
        if (!recorder->ReleaseFiles())
            return refuse(-1, notDoneText(QStringLiteral("the log was not moved")), 16);
        moveLogFolder(v, stream);
    }

    // The client folder must show this very log: the proof file is written and read back by the
    // log's writer.
    const auto proven =
        recorder->RunOnWriter([prove = ClientProof::Later(stream.LogPath(), v.clientLogPath, log.GUID())] { return prove(); });
    if (!proven)
        return refuse(-1, notDoneText(QStringLiteral("the client log folder was not checked")), 16);
    if (!*proven)
        return refuse(-1, QStringLiteral("The specified Client Log Folder does not contain this log!"), 16);

    // The system directory's entry, the description, the comment files.
    updateDirectoryEntry(v, log, stream);
    log.description = v.description;
    if (v.altCommentChanged)
        moveComments(v, log, stream);

    // Every value into the live log and stream.
    commitSoundCard(v, *recorder, stream);
    commitOutputs(periods, log);
    commitPeriods(v, log, stream);
    commitClientAccess(v, log);
    commitLines(v, log);
    commitDls(v, log);
    commitSilence(v, log);
    commitSerial(v, log);

    // Stored, then the main window told.
    save(log, stream, *recorder);
    tellMainWindow(log, oldZirName, oldZirEnabled);

    // No longer busy; the log's folder is marked active (by its writer, after the settings).
    m_prompts.SetBusy(false, false);
    m_busy = false;
    log.setFolderActive(true);
    recorder->WriteSettings([mark = log.SaveFolderActiveLater(stream.LogPath())] {
        if (!mark())
            WriteDebugLog(QStringLiteral("ERROR: the folder's Active mark was not written"), dlDetail);
        return true;
    });
    return true;
}

QString LogSettingsApply::notDoneText(const QString& what) const
{
    return QStringLiteral("The folder of log %1 did not answer in time: %2.")
        .arg(m_recorder && m_recorder->Stream() ? m_recorder->Stream()->LogPath() : QString(), what);
}

bool LogSettingsApply::refuse(int tab, const QString& text, int style)
{
    if (tab >= 0)
        m_prompts.SelectTab(tab);
    if (!text.isEmpty())
        m_prompts.Message(text, style);
    if (m_busy)
        m_prompts.SetBusy(false, false);
    m_busy = false;
    WriteDebugLog(QStringLiteral("Log settings Apply refused: ") + text, dlProcedure);
    return false;
}

// The checks before anything changes: values the dialog refuses, the e-mail settings a silence
// alarm needs.
bool LogSettingsApply::headChecks(LogSettingsValues& v)
{
    const auto refusal = ApplyRules::FirstRefusal(v);
    if (refusal && (refusal->tab == ApplyRules::TabPeriods || refusal->tab == ApplyRules::TabSilence))
        return refuse(refusal->tab, refusal->text, 48);
    if (v.adminMail) {
        const CEmailSettings* mail = m_host.EmailSettings();
        if (!mail || mail->Server.isEmpty() || mail->FromAddress.isEmpty() || mail->AdminAddressCount() == 0) {
            const QString q = QStringLiteral(
                "You have selected to have Arvo email the admin list when the audio feed it is logging goes silent.  "
                "However you have not configured the email or admin settings.\r\n\r\n"
                "Would you like to disable this option?  If you select \"no\" to leave the settings as they are then "
                "you should go to the Settings menu > General > Email and configure the admin list.");
            if (m_prompts.Message(q, vbYesNo | vbExclamation) == vbYes)
                v.adminMail = false;
        }
    }
    if (refusal)
        return refuse(refusal->tab, refusal->text, 48);
    return true;
}

// Folders and the segment length change only on a stopped log the log processor is not on.
bool LogSettingsApply::stopFirstCheck(const LogSettingsValues& v, const CLog& log, const CStream& stream)
{
    const bool segmentChange = v.segmentsPerHour != 0 && v.segmentsPerHour != log.NumLogSegmentsPerHour();
    const bool inUse = stream.Running || (m_host.ActiveLogNumber() == v.logNum && v.logNum != 0);
    if (!inUse)
        return true;
    // Whether a folder really changes is the disk's to say (a link may name the same one): the
    // log's writer looks, the loop turning.
    bool folderChange = false;
    bool commentsChange = false;
    if ((v.logPathChanged && cleanFolder(v.logPath) != cleanFolder(stream.LogPath())) ||
        (v.altCommentChanged && cleanFolder(v.altCommentLoc) != cleanFolder(stream.AltCommentsPath))) {
        const auto changes = m_recorder->RunOnWriter(
            [logPath = v.logPathChanged ? v.logPath : QString(), oldLog = stream.LogPath(),
             comments = v.altCommentChanged ? v.altCommentLoc : QString(), oldComments = stream.AltCommentsPath] {
                return std::pair{!logPath.isNull() && !sameFolder(logPath, oldLog),
                                 !comments.isNull() && !sameFolder(comments, oldComments)};
            });
        if (!changes)
            return refuse(-1, notDoneText(QStringLiteral("the folders were not compared")), 16);
        folderChange = changes->first;
        commentsChange = changes->second;
    }
    if (folderChange || commentsChange || segmentChange)
        return refuse(segmentChange ? ApplyRules::TabGeneral : -1, QString::fromLatin1(kStopFirst), 48);
    return true;
}

// A running log without a sound card stops.
bool LogSettingsApply::soundCardQuestion(const LogSettingsValues& v, const CStream& stream)
{
    if (v.soundCardIndex != 0 || !stream.Running)
        return true;
    if (m_prompts.Message(QStringLiteral("If you do not assign a sound card to this Log then the Log will be "
                                         "STOPPED.\r\nAre you SURE you wish to continue?"),
                          vbYesNo | vbExclamation) == vbYes)
        return true;
    return refuse(-1, QString(), 0);
}

// A new log folder without a new client folder.
bool LogSettingsApply::sharesQuestion(LogSettingsValues& v)
{
    if (!v.logPathChanged || v.clientPathChanged)
        return true;
    const QString prompt =
        QStringLiteral("You have changed the Log path but have not changed the network path to the log!\r\n"
                       "You can:\r\n"
                       "        (a) Leave it as is and sort out the shares yourself\r\n"
                       "        (b) Let Arvo modify your shares for you");
    const QString answer = m_prompts.CustomMessage(
        prompt,
        {QStringLiteral("left:Leave As Is"), QStringLiteral("right:cancel:Cancel"),
         QStringLiteral("right:default:Let Arvo manage your shares")},
        48);
    if (answer == QLatin1String("Cancel"))
        return refuse(-1, QString(), 0);
    if (answer == QLatin1String("Let Arvo manage your shares")) {
        // The folder's drive is looked at by the log's writer.
        const auto looked = m_recorder->RunOnWriter([folder = v.logPath, computer = SystemInformation::ComputerName()] {
            return ClientFolder::ForLogFolder(folder, computer);
        });
        ClientFolder::Result client;
        if (looked)
            client = *looked;
        else
            client.warning = notDoneText(QStringLiteral("the folder's share was not looked up"));
        if (client.ok) {
            v.clientLogPath = client.folder;
            v.clientPathChanged = true;
        } else {
            m_prompts.Message(client.warning + QStringLiteral("\r\nThe network path to the log is left as it is."), vbExclamation);
        }
    }
    return true;
}

// A failed backup is reported and the Apply goes on.
void LogSettingsApply::makeBackup(const CLog& log)
{
    CBackup backup;
    if (backup.CreateNewBackup())
        return;
    WriteDebugLog(QStringLiteral("ERROR: the settings backup before a log settings Apply failed: ") + backup.LastError(),
                  dlDetail);
    m_host.ReportError(QStringLiteral("The settings backup before the changes to ") + log.Name() +
                       QStringLiteral(" failed."));
}

// The log's folders exist before anything moves into them: made by the log's writer, a failure
// shown once it has answered.
void LogSettingsApply::prepareFolders(const CStream& stream)
{
    const QString logFolder = stream.LogPath();
    const QString comments = stream.AltCommentsPath;
    // Another computer's comments folder is not made from here (it would become a local folder of
    // that name); only the log folder is.
    const bool remoteComments = NetworkShares::PathIsUNC(comments);
    struct Made {
        QString failure;
        bool logFolderMissing = false;
    };
    const auto made = m_recorder->RunOnWriter([logFolder, comments, remoteComments] {
        Made m;
        if (remoteComments)
            m.logFolderMissing = !QFileInfo(logFolder).isDir() && !QDir().mkpath(logFolder);
        else
            m.failure = CStream::MakeFolders(logFolder, comments);
        return m;
    });
    if (!made) {
        m_prompts.Message(notDoneText(QStringLiteral("its folders were not made")), vbCritical);
        return;
    }
    const auto& [failure, logFolderMissing] = *made;
    if (logFolderMissing)
        m_prompts.Message(QStringLiteral("Could not create the LOG folder in : ") + logFolder, vbCritical);
    else if (!failure.isEmpty())
        m_prompts.CustomMessage(failure, {QStringLiteral("default:OK")}, vbCritical | vbSystemModal);
}

// The log's data moves or is copied to its new folder. The looks into both folders and the changes
// in them are the log's writer's; the transfer itself runs on a worker of its own (the operator may
// cancel it); the loop turns meanwhile.
void LogSettingsApply::moveLogFolder(LogSettingsValues& v, CStream& stream)
{
    const QString newFolder = QDir::cleanPath(QDir::fromNativeSeparators(v.logPath.trimmed()));
    const QString oldFolder = stream.LogPath();
    bool go = !newFolder.isEmpty() && cleanFolder(v.logPath) != cleanFolder(oldFolder);
    v.logPathChanged = false;
    if (go) {
        struct Flag {
            bool same = false;
            bool present = false;
            bool active = false;
        };
        const auto flag = m_recorder->RunOnWriter([newFolder, oldFolder] {
            Flag f;
            f.same = sameFolder(newFolder, oldFolder);
            if (!f.same)
                f.active = activeFlagOf(newFolder, f.present);
            return f;
        });
        const bool present = flag && flag->present;
        const bool active = flag && flag->active;
        if (!flag) {
            m_prompts.Message(notDoneText(QStringLiteral("the log was not moved")), vbExclamation);
            go = false;
        } else if (flag->same) {
            go = false;
        } else if (present && active) {
            m_prompts.Message(QStringLiteral("There is already an active Log in this folder!"), vbExclamation);
            go = false;
        } else if (present) {
            const int answer = m_prompts.Message(
                QStringLiteral("There is Log data in this folder already.\r\nDo you want to delete it?\r\n\r\n"
                               "Selecting NO will allow you to merge this Log with the existing one."),
                292);
            const bool cleared = answer != vbYes ||
                                 m_recorder->RunOnWriter([newFolder] { return FolderTransfer::ClearFolder(newFolder); }).value_or(false);
            if (!cleared)
                WriteDebugLog(QStringLiteral("Not everything in ") + newFolder + QStringLiteral(" was deleted"), dlProcedure);
        }
    }
    if (!go)
        return;
    QString answer;
    for (;;) {
        answer = m_prompts.CustomMessage(QStringLiteral("Do you want to Move or Copy the Log?"),
                                         {QStringLiteral("Copy"), QStringLiteral("default:Move"), QStringLiteral("Cancel")},
                                         32);
        if (answer != QLatin1String("Copy"))
            break;
        if (m_prompts.Message(QStringLiteral("You are about to make a copy of this LogRec.\r\n"
                                             "You should ensure that there is enough space to perform this "
                                             "operation!\r\nContinue?"),
                              vbYesNo | vbCritical) != vbNo)
            break;
    }
    if (answer == QLatin1String("Cancel"))
        return;
    const bool copy = answer == QLatin1String("Copy");
    const QString why = m_recorder
                            ->RunOnWriter([oldFolder, newFolder] {
                                return FolderTransfer::Refusal(oldFolder, newFolder, {kSettingsName});
                            })
                            .value_or(notDoneText(QStringLiteral("its folder was not looked into")));
    if (!why.isEmpty()) {
        m_prompts.Message(QStringLiteral("The Log can not be moved to ") + newFolder + QStringLiteral(":\r\n") + why, vbExclamation);
        return;
    }
    FolderTransferJob job;
    m_prompts.TransferStarted(job, QStringLiteral("Moving the Log to ") + newFolder);
    FolderTransfer::Options options = m_transferOptions;
    options.replaceable << kSettingsName;   // this log's settings replace those of the merged one
    const auto result =
        job.runAndWait(oldFolder, newFolder, copy ? FolderTransfer::Mode::Copy : FolderTransfer::Mode::Move, options);
    if (result.ok) {
        stream.setLogPath(newFolder);
        stream.SaveToDisk(CStream::SaveLogPath);   // the registry follows the data at once
        v.clientPathChanged = true;
        // The mark as it stands for the folder left; the new one is marked once the settings are stored.
        m_recorder->Log()->setFolderActive(false);
        if (copy && !m_recorder->RunOnWriter([mark = m_recorder->Log()->SaveFolderActiveLater(oldFolder)] { mark(); }))
            WriteDebugLog(notDoneText(QStringLiteral("the old folder was not marked inactive")), dlProcedure);
        return;
    }
    WriteDebugLog(QStringLiteral("The log folder was not moved: ") + result.error, dlDetail);
    if (!result.cancelled)
        m_prompts.Message(QStringLiteral("The Log could not be moved to ") + newFolder + QStringLiteral(":\r\n") +
                              result.error + QStringLiteral("\r\nThe Log stays in ") + oldFolder,
                          48);
}

// The log's entry in the system directory follows its name and client folder. The file may lie on
// a share: it is read and written by a worker, in order with the directory's other changes.
void LogSettingsApply::updateDirectoryEntry(LogSettingsValues& v, CLog& log, CStream& stream)
{
    const bool changed = v.logNameChanged || v.clientPathChanged;
    log.setName(v.logName);
    stream.DirLogPath = v.clientLogPath.trimmed();
    v.logNameChanged = false;
    v.clientPathChanged = false;
    const QString file = m_host.SystemDirectoryFile();
    if (file.isEmpty())
        return;
    const auto edit = [location = v.clientLogPath, added = stream.DirLogPath, name = v.logName, guid = log.GUID(),
                       changed](CArvoDirectory& directory) {
        bool found = false;
        std::vector<std::shared_ptr<CArvoDirEntry>> byGuid;
        if (directory.SubEntries()) {
            for (const auto& e : directory.SubEntries()->entries()) {
                if (e->Location() == location)   // literally: a folder name may hold [ or #
                    found = true;
                if (!guid.isEmpty() && CArvoDirEntryList::sameIdentifier(e->GUID(), guid))
                    byGuid.push_back(e);
            }
        }
        if (found && !changed)
            return false;
        if (byGuid.empty())
            return DirectoryFileEdits::AddLog(added, name, guid)(directory);
        for (const auto& e : byGuid)
            e->setLocation(location);
        return true;
    };
    DirectoryFileEdits::Post(QStringLiteral("The entry of log %1 in the system directory").arg(log.logNum()), file, edit);
}

// The comment files move to the new comments folder, which is shared. The looks into the folders
// are the log's writer's, the transfer a worker's; the loop turns meanwhile.
void LogSettingsApply::moveComments(LogSettingsValues& v, CLog& log, CStream& stream)
{
    const QString oldFolder = stream.AltCommentsPath;
    const QString newFolder = v.altCommentLoc.trimmed();
    v.altCommentChanged = false;   // done: a later Apply must not move the comments again
    // A network path is moved into only when it is one of this computer's shares.
    const QString newLocal = NetworkShares::ResolveLocal(newFolder);
    const bool remote = NetworkShares::PathIsUNC(newLocal);
    enum class Comments { Stay, Unreachable, Move };
    struct Looked {
        Comments what = Comments::Stay;
        QString why;
    };
    Looked looked;
    if (!oldFolder.isEmpty() && !newFolder.isEmpty()) {
        const auto answer = m_recorder->RunOnWriter([oldFolder, newLocal, remote] {
            Looked l;
            if (!QFileInfo(oldFolder).isDir())
                return l;
            if (remote) {
                if (!QDir(oldFolder).isEmpty())
                    l.what = Comments::Unreachable;
            } else if (!sameFolder(oldFolder, newLocal)) {
                l.what = Comments::Move;
                l.why = FolderTransfer::Refusal(oldFolder, newLocal);
            }
            return l;
        });
        if (!answer) {
            m_prompts.Message(notDoneText(QStringLiteral("the comment files were not moved")), 48);
            return;
        }
        looked = *answer;
    }
    const auto& [what, why] = looked;
    if (what == Comments::Unreachable) {
        m_prompts.Message(QStringLiteral("The comment files stay in ") + oldFolder +
                              QStringLiteral(": another computer's folder can not be reached from here."),
                          48);
    } else if (what == Comments::Move) {
        FolderTransfer::Result result;
        if (why.isEmpty()) {
            FolderTransferJob job;
            m_prompts.TransferStarted(job, QStringLiteral("Moving Comment files..."));
            result = job.runAndWait(oldFolder, newLocal, FolderTransfer::Mode::Move, m_transferOptions);
        } else {
            result.error = why;
        }
        if (!result.ok) {
            m_prompts.Message(QStringLiteral("The comment files could not be moved to ") + newFolder +
                                  QStringLiteral(":\r\n") + result.error,
                              48);
            return;
        }
    }
    stream.AltCommentsPath = newFolder;
    // The share is recorded for no particular group: the administrator grants access to it. The
    // folder's drive is looked at by the log's writer.
    const auto share = m_recorder->RunOnWriter([newFolder, computer = SystemInformation::ComputerName()] {
        return ClientFolder::ForCommentsFolder(newFolder, computer, QString());
    });
    ClientFolder::Result client;
    if (share)
        client = *share;
    else
        client.warning = notDoneText(QStringLiteral("the share was not looked up"));
    if (client.ok)
        log.setAltCommentLoc(client.folder);
    else
        WriteDebugLog(QStringLiteral("Comments share: ") + client.warning, dlProcedure);
}

// The sound card; a log without one stops.
void LogSettingsApply::commitSoundCard(const LogSettingsValues& v, CLogRecorder& recorder, CStream& stream)
{
    if (v.soundCardIndex == 0)
        recorder.StopLogging();
    stream.setSoundCardDevNum(qint16(v.soundCardIndex));
    stream.setChannelMode(qint16(v.channelMode));
    stream.setChannels(v.channels);
}

// The outputs; the dialog goes on with copies, never with the live objects. They are stored with
// the rest of the settings, by the log's writer (save).
void LogSettingsApply::commitOutputs(std::vector<std::shared_ptr<ClogPeriods>>& periods, CLog& log)
{
    for (size_t i = 0; i < periods.size() && int(i) < log.OutputFormatCount(); ++i) {
        if (!periods[i])
            continue;
        log.setAudioFormat(int(i), periods[i]);
        periods[i] = log.AudioFormat(int(i))->Copy();
    }
}

// Segment length and periods, and the hours already recorded.
void LogSettingsApply::commitPeriods(const LogSettingsValues& v, CLog& log, const CStream& stream)
{
    if (v.segmentsPerHour != 0)
        log.setNumLogSegmentsPerHour(v.segmentsPerHour);
    const qint32 s = log.setStandardHours(ApplyRules::RoundHalfEven(v.periodLength[0]));
    const qint32 a = log.setArchiveHours(ApplyRules::RoundHalfEven(v.periodLength[1] + s));
    log.setDeleteHours(ApplyRules::RoundHalfEven(v.periodLength[2] + a));
    if (!v.periodsChanged ||
        m_prompts.Message(QStringLiteral("Do you want to apply the storage period retroactively?"), vbYesNo | vbQuestion) != vbYes)
        return;
    // The hour files are the log's writer's to rewrite, from a copy of the periods: the live log is
    // the loop's, which turns meanwhile (the dialog disabled).
    const auto periodsNow = std::make_shared<CLog>();
    periodsNow->setNumLogSegmentsPerHour(log.NumLogSegmentsPerHour());
    periodsNow->setStandardHours(log.StandardHours());
    periodsNow->setArchiveHours(log.ArchiveHours());
    periodsNow->setDeleteHours(log.DeleteHours());
    periodsNow->moveToThread(nullptr);   // it may go with the writer's work, on the writer
    const QString folder = stream.LogPath();
    m_prompts.SetBusy(true, true);
    const auto applied = m_recorder->RunOnWriter([folder, periodsNow] { return RetroactivePeriods::Apply(folder, *periodsNow); });
    m_prompts.SetBusy(true, false);
    if (!applied) {
        WriteDebugLog(notDoneText(QStringLiteral("the storage periods were not applied retroactively")), dlProcedure);
        return;
    }
    const RetroactivePeriods::Result& done = *applied;
    WriteDebugLog(QStringLiteral("Retroactive periods: %1 hour files rewritten, %2 skipped")
                      .arg(done.rewritten)
                      .arg(done.skipped),
                  dlProcedure);
}

// Client access limits.
void LogSettingsApply::commitClientAccess(const LogSettingsValues& v, CLog& log)
{
    log.AllowClientAccess = v.allowRemote;
    log.MinAllowedLog = ApplyRules::HoursFromText(v.legalMin);
    log.MaxAllowedLog = ApplyRules::HoursFromText(v.maxAllowed);
}

// Logic lines, described as the hardware table describes them now.
void LogSettingsApply::commitLines(const LogSettingsValues& v, CLog& log)
{
    const auto sequences = ApplyRules::LineSequences(v.lines);
    for (size_t i = 0; i < v.lines.size(); ++i) {
        const int n = v.lines[i].number;
        const auto line = log.HardwareLines(n);
        if (!line)
            continue;
        line->setIsLogged(v.lines[i].ticked);
        QString description;
        quint32 colour = 0;
        LogSettingsLoader::HardwareLineInfo(n / 100 + 1, n % 100 + 1, description, colour);
        line->setColour(colour);
        line->setDescription(description);
        if (sequences[i] > 0)
            line->setSequenceNo(sequences[i]);
    }
}

// DLS: the service, its password and the pass-through to another server.
void LogSettingsApply::commitDls(const LogSettingsValues& v, CLog& log)
{
    log.setZIREnabled(v.zirEnable);
    log.ZIRServiceName = v.serviceName;
    log.setZIRServicePassword(v.servicePass);
    log.ZIRPassThru = v.passThru;
    if (log.ZIRPassThru) {
        log.setZIRPassIPAddr(v.ipAddr);
        log.ZIRPassServiceName = v.bounceServiceName;
        log.ZIRPassServicePassword = v.bounceServicePass;
    }
}

// Silence detection, the silence alarm and its reports.
void LogSettingsApply::commitSilence(const LogSettingsValues& v, CLog& log)
{
    log.setSilenceDetect(v.useSD);
    log.setSDThreshold(v.threshold);
    log.setSDMode(v.silenceMode);
    const auto silence = ApplyRules::SilencePeriodFromText(v.silencePeriod);
    const qint16 stored = log.setSDPeriod(silence.tenths);
    if (!silence.message.isEmpty())
        m_prompts.Message(ApplyRules::SilencePeriodMessage(stored), vbExclamation);

    log.setSilenceAlarm(v.silenceAlarm);
    log.setSAHWLine(v.silAlarmHW);
    log.setSAHWLinePeriod(ApplyRules::Int16FromText(v.hwLinePeriod));
    log.SAEmailAddress = v.emailAddress;
    log.setSAEmailType(ApplyRules::EmailType(v.adminMail, v.personMail));
}

// Serial sources: which are logged, under what name and tags.
void LogSettingsApply::commitSerial(const LogSettingsValues& v, CLog& log)
{
    log.setSerialCount(qint32(v.serialRows.size()));
    for (int i = 1; i <= log.SerialCount(); ++i) {
        const auto& row = v.serialRows[size_t(i - 1)];
        auto source = std::make_shared<CSerial>();
        source->IsLogged = row.logged;
        source->Description = row.name;
        source->ServiceTags = row.tags;
        log.setSerial(i, source);
    }
}

// The stream settings to the registry; the log's settings file, with the values as they are now, by
// the log's writer (a log disk that stalls holds only that log), a failure told back on the event
// loop. The host outlives the recorders, whose writers answer nothing once they are gone.
void LogSettingsApply::save(const CLog& log, CStream& stream, CLogRecorder& recorder)
{
    stream.setAutoStart(stream.SoundCardDevNum() >= 0);
    stream.SaveToDisk(-1);
    recorder.WriteSettings(log.SaveLater(stream.LogPath(), -1),
                           [host = &m_host, text = QStringLiteral("The settings of ") + log.Name() + QStringLiteral(" were not all saved.")] {
                               host->ReportError(text);
                           });
}

// The main window; the log's DLS service is registered anew when it changed.
void LogSettingsApply::tellMainWindow(const CLog& log, const QString& oldZirName, bool oldZirEnabled)
{
    m_host.SetCancelAction(false);
    if (log.ZIREnabled()) {
        if (log.ZIRServiceName != oldZirName || !oldZirEnabled) {
            if (oldZirEnabled)
                m_host.ZIRRemoveService(oldZirName);
            m_host.ZIRAddService(log.ZIRServiceName, log.ZIRServicePassword(), log.Name());
        }
    } else if (oldZirEnabled) {
        m_host.ZIRRemoveService(oldZirName);   // only this log's own service
    }
    m_host.TouchSystemLastUsed();
}
