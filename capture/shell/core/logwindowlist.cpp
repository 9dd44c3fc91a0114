// The list of log windows.
#include "capture/shell/core/logwindowlist.h"

#include "capture/engine/clogrecorder.h"
#include "capture/engine/logfolderclaims.h"
#include "shared/general/settingskeys.h"
#include "capture/options/core/directoryfileedits.h"
#include "capture/shell/core/logfolderdeletion.h"
#include "capture/shell/core/programsettings.h"
#include "shared/logmodel/cstream.h"
#include "platform/errors/raisederror.h"
#include "platform/registry/registrystore.h"
#include "shared/general/bdgeneral.h"
#include "shared/logmodel/clog.h"

#include "platform/clock/clock.h"
#include "platform/widgetry/generalutilities.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QObject>

namespace {

// AddNewLog passes the number of windows, DeleteLog the highest enabled log. Disabled logs at the
// end therefore drop out of the count that StoredLogCount reads at the next start.
void writeLogCount(int count)
{
    ProgramSettings::StoreLogCount(count);
}

void debug(const QString& text)
{
    WriteDebugLog(text, dlProcedure);
}

// What a log's writer found in its folder, for the loop to take.
struct FolderLoad {
    // Tested before any folder is made. Missing for a log the store knows, it ends the writer's
    // work early and sends the log to wait.
    bool settingsThere = true;
    QString folderProblem;   // the box SetupFolders would show
    // LoadLog's own answer; the settings file is watched only when it is true.
    bool loaded = false;
    bool damaged = false;    // the settings file is there but damaged: not loaded
    // Made from the live log on the loop, filled by the writer, then moved out by the loop, so the
    // two sides do not use it at the same time.
    std::shared_ptr<CLog> copy;
};

}  // namespace

LogWindowList::LogWindowList(const ProgramSettings& settings) : m_settings(settings) {}

// Goes through UnloadAll instead of leaving the windows to the vector, so that windowUnloading is
// called for each one while the list is still whole.
LogWindowList::~LogWindowList()
{
    UnloadAll();
}

ILogWindow* LogWindowList::GetLogControlForm(qint16 logNum) const
{
    for (const auto& w : m_windows) {
        if (w->logNum() == logNum)
            return w.get();
    }
    return nullptr;
}

// Matches the number held by the recorder's log, where GetLogControlForm matches the window's own.
// A window without a recorder or a log is passed over. The list keeps ownership: the pointer is
// dead once unloadWindow has taken that window out.
ILogWindow* LogWindowList::GetLogControlFormByLogger(qint16 logNum) const
{
    for (const auto& w : m_windows) {
        CLogRecorder* r = w->Logger();
        if (r && r->Log() && r->Log()->logNum() == logNum)
            return w.get();
    }
    return nullptr;
}

CLogRecorder* LogWindowList::GetLogRecorder(qint16 logNum) const
{
    ILogWindow* w = GetLogControlFormByLogger(logNum);
    return w ? w->Logger() : nullptr;
}

int LogWindowList::StoredLogCount()
{
    const ProgramSettings::StoredCount stored = ProgramSettings::StoredLogCount();
    if (stored.Usable())
        return stored.number;
    // A missing count gives 0 without a look at the Logger keys; LoadLogs then has no window after
    // its loop and adds log 1 itself.
    if (stored.kind == ProgramSettings::StoredCount::Missing)
        return 0;
    // A count no installation can have: keep the loggers that are really configured.
    int highest = 0;
    const QStringList keys = platform::RegistryStore::instance().subKeys(SettingsKeys::kCaptureKey);
    for (const QString& k : keys) {
        if (!k.startsWith(QLatin1String("Logger"), Qt::CaseInsensitive))
            continue;
        // toInt clears ok for a key such as "Logger" or "LoggerX", which is then passed over. The
        // result is the highest number, not the number of keys: Logger1, Logger2 and Logger7 give
        // 7 (if kMaxLogCount allows it), and LoadLogs then goes through 1 to 7.
        bool ok = false;
        const int n = k.mid(6).toInt(&ok);
        if (ok && n >= 1 && n <= kMaxLogCount)
            highest = std::max(highest, n);
    }
    WriteDebugLog(QStringLiteral("LogCount is no count of logs; loading the %1 configured loggers").arg(highest), dlProcedure);
    return highest;
}

void LogWindowList::busy(bool on)
{
    if (setBusy)
        setBusy(on);
}

// While m_startLoads is set, AddNewLog hands each folder to that log's writer and returns without
// its settings, so one slow disk does not hold up the logs after it. waitForLoads then collects
// the answers, and the program's settings are applied to the logs that are no longer loading.
void LogWindowList::LoadLogs()
{
    const int n = StoredLogCount();
    debug(QStringLiteral("Loading %1 logs").arg(n));
    m_startLoads = true;
    m_startWentOn = false;
    for (int i = 1; i <= n; ++i) {
        if (splashProgress)
            splashProgress(QStringLiteral("Loading Log %1 of %2").arg(i).arg(n));
        debug(QStringLiteral("Loading Log %1").arg(i));
        try {
            AddNewLog(qint16(i), true, false, false);
        } catch (const RaisedError& e) {
            // One log's bad settings leave that log disabled; the others still load.
            if (CLogRecorder* r = GetLogRecorder(qint16(i)))
                r->Stream()->setEnabled(false);
            if (reportError)
                reportError(QStringLiteral("Log %1 could not be loaded: %2").arg(i).arg(e.Description));
        }
    }
    // Cleared before the wait because the event loop turns in it: a load begun from here on,
    // including that of log 1 below, is waited for in its own call.
    m_startLoads = false;
    waitForLoads();
    if (GetLogCount() == 0) {
        // A store whose enabled logs were all deleted keeps its disabled first logger: it is read,
        // not made anew with the default folder.
        const bool kept = platform::RegistryStore::instance().keyExists(SettingsKeys::kCaptureKey + QStringLiteral("\\Logger1"));
        AddNewLog(1, kept, false, false);
        if (CLogRecorder* r = GetLogRecorder(1))
            r->Stream()->setEnabled(false);
    }
    // Going by number works because windows are numbered from 1 without gaps; a number that finds
    // no recorder is skipped.
    for (int i = 1; i <= GetLogCount(); ++i) {
        CLogRecorder* r = GetLogRecorder(qint16(i));
        if (r && !r->Loading())   // one still loading is done once it is loaded
            keepProgramSettings(*r);
    }
}

// LoadLogs calls this for logs that are not loading any more, loadedLate for those that came in
// afterwards. The live log gets the new value before the save is asked for.
void LogWindowList::keepProgramSettings(CLogRecorder& recorder)
{
    recorder.KeepSettingsPrivate();   // a file that holds passwords is its owner's alone
    // Written only where the log's settings file holds the other value (as loaded just now): a
    // start writes nothing into the log folders it records; and only into a settings file that is
    // there (one made here would make any folder, an empty mount point, look like a log with
    // default settings).
    if (recorder.Log()->InvertSilences() != m_settings.InvertSilences()) {
        recorder.Log()->setInvertSilences(m_settings.InvertSilences());
        recorder.SaveInvertSilences();
    }
}

// Finds or makes the window, numbers it, lets the operator configure it if asked, then reads the
// stream and the log's folder. False means the configuration was cancelled; a folder that could
// not be read still gives true, with the log left waiting for it.
bool LogWindowList::AddNewLog(qint16 iLogNum, bool bReadFromDisk, bool bDisplaySettings, bool bShow)
{
    debug(QStringLiteral("Start AddNewLog"));
    debug(QStringLiteral("Get Log Form"));
    busy(true);
    // A disabled log that is brought back still has its window, which is cleaned and used again; a
    // new one is made only for a number not in the list.
    ILogWindow* window = GetLogControlFormByLogger(iLogNum);
    if (!window) {
        if (!createWindow)
            throw RaisedError(91, QStringLiteral("frmAVCapture.AddNewLog"), QStringLiteral("No log window can be made"));
        m_windows.push_back(createWindow());
        window = m_windows.back().get();
        // Connected only when the window is new. A reused window still has its connections, and
        // connecting again would run each handler twice. The recorder is also the context object,
        // so the connections end with it.
        if (CLogRecorder* r = window->Logger()) {
            QObject::connect(r, &CLogRecorder::LogFolderBack, r, [this, r] { folderBack(*r); });
            QObject::connect(r, &CLogRecorder::LogFolderDamaged, r, [this, r] { sayWaiting(*r, true); });
            QObject::connect(r, &CLogRecorder::LogSettingsDamaged, r, [this, r] { saySettingsFile(*r, r->SettingsDamagedText()); });
            QObject::connect(r, &CLogRecorder::LogSettingsSound, r, [this, r] { saySettingsFile(*r, r->SettingsSoundText()); });
        }
    }
    CLogRecorder* rec = window->Logger();
    debug(QStringLiteral("Clean Form"));
    window->Clean();
    debug(QStringLiteral("Set Log number"));
    // The number is held in three places that must agree: the window's serves GetLogControlForm,
    // the log's serves GetLogControlFormByLogger, and the stream's appears in the messages.
    window->setLogNum(iLogNum);
    rec->Stream()->setLogNum(iLogNum);
    rec->Log()->setlogNum(iLogNum);
    rec->Stream()->setEnabled(false);
    if (!bReadFromDisk) {
        debug(QStringLiteral("Save Logpath and Name"));
        rec->Stream()->SaveToDisk(1);
        // The folder may lie on a disk that stalls: the log's writer writes the name, the loop
        // turning meanwhile.
        if (!rec->RunOnWriter([save = rec->Log()->SaveLater(rec->Stream()->LogPath(), 1)] { save(); }))
            notDone(*rec, QStringLiteral("its name was not written"));
    }
    debug(QStringLiteral("Displaying form"));
    if (bShow)
        window->ShowWindow();
    if (arrange)
        arrange(true);
    debug(QStringLiteral("Configure parent"));
    if (setRemoveLogsEnabled)
        setRemoveLogsEnabled(true);
    // The new window is counted before the dialogs run, so a cancelled add has to write the count
    // again after taking the window out.
    writeLogCount(GetLogCount());
    busy(false);

    bool startNow = false;
    bool cancelled = false;
    if (bDisplaySettings) {
        debug(QStringLiteral("Displaying Settings form"));
        bool ok = false;
        // The wizard hands back startNow itself; after the plain dialog the stream is enabled here
        // and the operator is asked about starting. With neither hook set, ok stays false and the
        // add is treated as cancelled.
        if (m_settings.UseAddLogWizard() && runAddLogWizard) {
            ok = runAddLogWizard(*rec, startNow);
        } else if (runLogSettings) {
            ok = runLogSettings(iLogNum);
            rec->Stream()->setEnabled(ok);
            if (ok && askYesNo && askYesNo(QStringLiteral("Do you want to start your new logger?")))
                startNow = true;
        } else {
            debug(QStringLiteral("No way to configure a log yet"));
        }
        if (!ok) {
            cancelled = true;
        } else {
            // The paths are copied into the work, so the writer does not read the live stream. An
            // empty result means the writer did not answer in time; otherwise the result is
            // MakeFolders' text for the loop to show.
            const auto problem = rec->RunOnWriter([folder = rec->Stream()->LogPath(), comments = rec->Stream()->AltCommentsPath] {
                return CStream::MakeFolders(folder, comments);
            });
            if (problem)
                CStream::FolderProblemShown(*problem);
            else
                notDone(*rec, QStringLiteral("its folders were not made"));
            // A newly configured log starts with the program from now on. This is saved before the
            // Load below reads the stream again.
            rec->Stream()->setAutoStart(true);
            rec->Stream()->SaveToDisk(-1);
        }
    }
    // The busy state was lifted while the dialogs were open and is taken up again for the rest.
    busy(true);
    if (cancelled) {
        debug(QStringLiteral("Add Log cancelled"));
        // Only the last window may go, or the numbers would have a gap, and log 1 stays in any
        // case. Cancelling log 4 of 4 unloads index 3; cancelling a disabled log 2 of 4 leaves its
        // window in place.
        if (iLogNum == GetLogCount() && iLogNum > 1)
            unloadWindow(m_windows.size() - 1);
        writeLogCount(GetLogCount());
        if (arrange)
            arrange(true);
        busy(false);
        debug(QStringLiteral("End AddNewLog"));
        return false;
    }
    debug(QStringLiteral("Read new log from disk"));
    // What the settings dialog stored is the log's writer's to write: read once it is written.
    if (bDisplaySettings && !rec->RunOnWriter([] {}))
        notDone(*rec, QStringLiteral("its settings were not written"));
    debug(QStringLiteral("Read Stream"));
    rec->Stream()->Load(iLogNum, QString());
    // True only for a log read from the store without a dialog. For such a log a missing settings
    // file means that its folder is away; for a new or newly configured one it is no obstacle.
    const bool known = bReadFromDisk && !bDisplaySettings;
    if (rec->Stream()->Enabled())
        loadFromFolder(*rec, known, true);
    if (updateMonitorList)
        updateMonitorList();
    // The recorder is looked up by number again, since the loop turned during the waits above; if
    // no window has the number, nothing is started.
    if (startNow) {
        if (CLogRecorder* r = GetLogRecorder(iLogNum))
            r->StartLogging();
    }
    busy(false);
    debug(QStringLiteral("End AddNewLog"));
    return true;
}

// Compares recorders by address, not by number. A null result tells the callers that the
// recorder's window is no longer in the list.
ILogWindow* LogWindowList::windowOf(const CLogRecorder& recorder) const
{
    for (const auto& w : m_windows)
        if (w->Logger() == &recorder)
            return w.get();
    return nullptr;
}

bool LogWindowList::anyLoading() const
{
    for (const auto& w : m_windows)
        if (const CLogRecorder* r = w->Logger(); r && r->Loading())
            return true;
    return false;
}

// With three logs loading, one of them on a folder whose claim is unanswered, this turns false
// once the other two are in, while anyLoading stays true until the third is in or unloaded.
bool LogWindowList::anyAwaitedLoading() const
{
    for (const auto& w : m_windows)
        if (const CLogRecorder* r = w->Logger();
            r && r->Loading() && !LogFolderClaims::Unanswered(r->Stream()->LogPath()))
            return true;
    return false;
}

// Split in two: work runs on the log's writer and uses only copied values and the shared
// FolderLoad, take runs on the loop and changes the live log. If the log ends up waiting for its
// folder, then is not called.
void LogWindowList::loadFromFolder(CLogRecorder& recorder, bool known, bool makeFolders, std::function<void()> then)
{
    const QString folder = recorder.Stream()->LogPath();
    // Shared by both halves, so work that is still running after the wait has timed out has a
    // valid place for its results; nobody takes them then.
    auto load = std::make_shared<FolderLoad>();
    load->copy = recorder.Log()->LoadCopy();
    auto work = [load, known, folder, makeFolders, comments = recorder.Stream()->AltCommentsPath] {
        // A known log without its file returns here before MakeFolders, which would otherwise
        // create folders at a path whose disk is not mounted.
        load->settingsThere = QFileInfo(CLog::SettingsFilePath(folder)).isFile();
        if (known && !load->settingsThere)
            return;
        if (makeFolders)
            load->folderProblem = CStream::MakeFolders(folder, comments);
        load->loaded = load->copy->LoadLog(folder, -1);
        load->damaged = !load->copy->LoadDamage().isEmpty();
    };
    // On the loop, once the writer has read it.
    auto take = [this, &recorder, load, known, makeFolders, folder, then = std::move(then)] {
        const std::shared_ptr<CLog> copy = std::move(load->copy);   // it goes on the loop
        // A damaged file makes a log of either kind wait; a missing one only a known log. A new
        // log without a file goes on and passes LoadLog's answer to TakeLoaded.
        if ((known && !load->settingsThere) || load->damaged) {
            // Not made anew with defaults (on the disk beneath an empty mount point, say), nor
            // taken from a damaged file: it waits.
            recorder.WaitForFolder(copy->LoadDamage());
            sayWaiting(recorder, false);
            return;
        }
        if (makeFolders) {
            debug(QStringLiteral("Setup Folders"));
            CStream::FolderProblemShown(load->folderProblem);
        }
        debug(QStringLiteral("Read Log (%1)").arg(folder));
        recorder.Log()->TakeLoaded(*copy, load->loaded);
        if (load->loaded)
            recorder.WatchSettingsFile();
        if (then)
            then();
    };
    // Outside the start's batch the answer is waited for here and taken in the same call. take
    // tells only the debug log and the window, so a damaged file is reported to the error list
    // here.
    if (!m_startLoads) {
        if (recorder.RunOnWriter(work)) {
            take();
            if (load->damaged && reportError)
                reportError(recorder.WaitingForFolderText());
            return;
        }
        // Not read in time: the log waits for its folder as one whose settings file is not there,
        // and loads it once its writer finds the file.
        notDone(recorder, QStringLiteral("its settings were not read"));
        recorder.WaitForFolder();
        if (ILogWindow* window = windowOf(recorder))
            window->SetDisplayStatus(0, recorder.WaitingForFolderText());
        return;
    }
    // Set before the work is given, so that waitForLoads and the checks on Loading count this log
    // from the start.
    recorder.SetLoading(true);
    recorder.RunOnWriterThen(std::move(work), [this, &recorder, take = std::move(take)] {
        // Cleared before the check below, so that the last awaited load does not count itself as
        // still out. m_loadsWait is set only while waitForLoads is waiting.
        recorder.SetLoading(false);
        if (m_loadsWait && !anyAwaitedLoading())
            m_loadsWait->finish();
        // This runs as a callback, outside the try block in LoadLogs, so an error has to be
        // handled here: the log is disabled and the others are left alone.
        try {
            take();
        } catch (const RaisedError& e) {
            recorder.Stream()->setEnabled(false);
            if (reportError)
                reportError(QStringLiteral("Log %1 could not be loaded: %2").arg(recorder.Stream()->logNum()).arg(e.Description));
            return;
        }
        // Until the start has gone on, LoadLogs applies the program's settings itself. After that,
        // this log has to report its own outcome.
        if (!m_startWentOn)
            return;
        if (recorder.WaitingForFolder()) {
            if (reportError)
                reportError(recorder.WaitingForFolderText());
        } else {
            loadedLate(recorder, QStringLiteral("Log %1: its folder %2 answered; the log is loaded")
                                     .arg(recorder.Stream()->logNum())
                                     .arg(recorder.Stream()->LogPath()));
        }
    });
}

// Only tells; what follows is the caller's choice. AddNewLog goes on, loadFromFolder lets the log
// wait for its folder, and DeleteLog gives up when the files were not released.
void LogWindowList::notDone(CLogRecorder& recorder, const QString& what)
{
    const QString text = QStringLiteral("%1: %2").arg(recorder.writerWaitText(), what);
    debug(LoopWait::NotDoneText(LoopWait::End::TimedOut, text, CLogRecorder::writerWaitBound()));
    if (reportError)
        reportError(QStringLiteral("Log %1: its folder %2 did not answer in time; %3")
                        .arg(recorder.Stream()->logNum())
                        .arg(recorder.Stream()->LogPath(), what));
}

void LogWindowList::waitForLoads()
{
    // Checked first because the promise is finished by a load coming in or a window being
    // unloaded: with none awaited, the wait could run its full 10000 ms for nothing.
    if (anyAwaitedLoading()) {
        QPromise<void> loaded;
        loaded.start();
        m_loadsWait = &loaded;
        const LoopWait::Bound bound{kLoadWaitMs, true};
        const QString what = QStringLiteral("Loading the logs");
        const LoopWait::End end = LoopWait::For(loaded.future(), what, bound);
        // The promise lives on this stack frame, so the pointer is cleared as soon as the wait is
        // over; a later load then finds null and does not touch it.
        m_loadsWait = nullptr;
        if (end != LoopWait::End::Done)
            debug(LoopWait::NotDoneText(end, what, bound));
    }
    // Set even when there was nothing to wait for. From here on a load that comes in goes through
    // loadedLate or reports that it is waiting.
    m_startWentOn = true;
    for (const auto& w : m_windows) {
        CLogRecorder* r = w->Logger();
        if (!r || !r->Loading())
            continue;
        const QString text = r->LoadingText();
        debug(text);
        w->SetDisplayStatus(0, text);
        if (reportError)
            reportError(text);
    }
}

// Reached from a start load that came in after the start went on, and from folderBack once the
// settings are taken.
void LogWindowList::loadedLate(CLogRecorder& recorder, const QString& text)
{
    // Without a window the log has left the list, so it is neither reported nor started.
    ILogWindow* window = windowOf(recorder);
    if (!window)
        return;
    keepProgramSettings(recorder);
    debug(text);
    recorder.AddToEventHistory(text);
    if (reportError)
        reportError(text);
    // Replaces the loading or waiting text that the window has shown until now.
    window->SetDisplayStatus(0, QStringLiteral("Has not been run yet"));
    if (updateMonitorList)
        updateMonitorList();
    // Started only if it starts with the program, is enabled and is not running already, so a log
    // under way is not started a second time.
    if (recorder.Stream()->AutoStart() && recorder.Stream()->Enabled() && !recorder.Stream()->Running && startLoadedLog)
        startLoadedLog(recorder);
}

// loadFromFolder passes false because its own paths decide what goes to the error list; the
// LogFolderDamaged signal passes true, having no other reporter here.
void LogWindowList::sayWaiting(CLogRecorder& recorder, bool toErrorList)
{
    const QString text = recorder.WaitingForFolderText();
    debug(text);
    if (ILogWindow* window = windowOf(recorder))
        window->SetDisplayStatus(0, text);
    if (toErrorList && reportError)
        reportError(text);
}

void LogWindowList::saySettingsFile(CLogRecorder& recorder, const QString& text)
{
    debug(text);
    if (ILogWindow* window = windowOf(recorder))
        window->SetDisplayStatus(0, text);
    if (reportError)
        reportError(text);
}

// The signal can find the log disabled or out of the list, and is then ignored. The load runs with
// known and makeFolders false: MakeFolders is not called, and a damaged file sends the log back to
// waiting.
void LogWindowList::folderBack(CLogRecorder& recorder)
{
    if (!windowOf(recorder) || !recorder.Stream()->Enabled())
        return;
    const QString text = QStringLiteral("Log %1: its folder %2 holds its settings again; the log is loaded")
                             .arg(recorder.Stream()->logNum())
                             .arg(recorder.Stream()->LogPath());
    loadFromFolder(recorder, false, false, [this, &recorder, text] { loadedLate(recorder, text); });
}

// Searches from the top: with logs 1 and 3 of 5 enabled the result is 3, and with none enabled it
// is 0.
int LogWindowList::highestEnabledLog() const
{
    for (int i = GetLogCount(); i >= 1; --i) {
        CLogRecorder* r = GetLogRecorder(qint16(i));
        if (r && r->Stream()->Enabled())
            return i;
    }
    return 0;
}

// Takes an index into the list, which is the log number less one. An index past the end is
// ignored.
void LogWindowList::unloadWindow(size_t index)
{
    if (index >= m_windows.size())
        return;
    // Taken out of the list before anything else, so that lookups and anyLoading no longer see it.
    // The window itself lives on until the windowUnloading hook has had it.
    std::unique_ptr<ILogWindow> w = std::move(m_windows[index]);
    m_windows.erase(m_windows.begin() + qsizetype(index));
    // A load still out is dropped with its recorder (the window taken out of the list above).
    if (w->Logger() && m_loadsWait && !anyLoading())
        m_loadsWait->finish();
    if (windowUnloading)
        windowUnloading(w.get());
    w.reset();
}

// True means the log's settings were reset and its store entry removed, even if its folder could
// not be deleted, which is reported separately. A log below the last one keeps its window as a
// disabled log, so the numbers stay without gaps.
bool LogWindowList::DeleteLog(qint16 index)
{
    ILogWindow* window = GetLogControlFormByLogger(index);
    if (!window)
        return false;
    CLogRecorder* rec = window->Logger();
    const QString name = rec->Log()->Name();
    const QString folder = rec->Stream()->LogPath();
    bool deleted = false;
    // Without the hook the answer is empty and nothing is deleted; the count, the buttons and the
    // layout at the end are still brought up to date.
    const QString first = customBox
        ? customBox(QStringLiteral("Are you sure that you want to delete log:\r\n") + name + QStringLiteral(" from path: ") + folder,
                    {QStringLiteral("DELETE"), QStringLiteral("default:Don't Delete")})
        : QString();
    if (first == QLatin1String("DELETE")) {
        const QString second = customBox(
            QStringLiteral("Are you ABSOLUTELY sure that you want to delete log:\r\n") + name + QStringLiteral(" from path: ") + folder,
            {QStringLiteral("default:No, no, no, don't do it"), QStringLiteral("DELETE")});
        if (second == QLatin1String("DELETE")) {
            busy(true);
            if (rec->Stream()->Running)
                rec->StopLogging();
            // Nothing of the program writes into the folder while it goes: the stop's files are
            // closed and the log's conversions taken back first (the event loop turns meanwhile).
            // Files not let go in time keep the log as it is.
            if (!rec->ReleaseFiles()) {
                notDone(*rec, QStringLiteral("the log was not deleted"));
                busy(false);
                return false;
            }
            // Disabled only after the files have been released, so that a deletion given up above
            // leaves the log enabled.
            rec->Stream()->setEnabled(false);
            // Everything in the folder is the log's writer's to do (deleting an hour of audio can
            // take seconds, and a disk that stalls holds up that log alone); the loop turns
            // meanwhile. The check comes first: marking the log inactive must not create a
            // settings file in a folder that had none (that would make any folder look like a log).
            struct Deletion {
                QString why;
                bool gone = false;
            };
            // Changed before SaveFolderActiveLater is called, so that the inactive state is what
            // the writer saves.
            rec->Log()->setFolderActive(false);
            const auto deletion = rec->RunOnWriter([folder, mark = rec->Log()->SaveFolderActiveLater(folder)] {
                Deletion d;
                d.why = LogFolderDeletion::Refusal(folder);
                // Runs even when Refusal gave a reason, so a folder that has to stay is still
                // marked inactive.
                mark();
                if (d.why.isEmpty())
                    d.gone = LogFolderDeletion::Delete(folder, &d.why);
                return d;
            });
            // Three outcomes: no result when the writer ran out of time, a result with a reason
            // when the folder was refused or not deleted, and gone when it was. The first two are
            // reported, and the log is removed from the program all the same.
            const bool gone = deletion && deletion->gone;
            const QString why = deletion ? deletion->why : QStringLiteral("its disk did not answer in time");
            if (!gone) {
                debug(QStringLiteral("Log folder %1 was not deleted: %2").arg(folder, why));
                if (reportError)
                    reportError(QStringLiteral("The folder of log %1 was not deleted (%2): %3").arg(name, why, folder));
            }
            const QString dirFile = systemDirectory ? systemDirectory() : m_settings.SystemDirectory();
            if (!dirFile.isEmpty())
                DirectoryFileEdits::Post(QStringLiteral("Removing log %1 from the system directory").arg(index), dirFile,
                                         DirectoryFileEdits::RemoveLog(rec->Stream()->DirLogPath));
            // The defaults come only now, after the stream's DirLogPath has been read for the
            // directory edit above.
            rec->LoadDefaults();
            rec->Stream()->LoadDefaults();
            rec->Stream()->DeleteFromDisk();
            window->SetDisplayStatus(0, QStringLiteral("Click below to enable this logger"));
            busy(false);
            deleted = true;
        }
    }
    // Runs after a declined question too. With logs 2 and 4 of 4 enabled, deleting log 4 gives 2:
    // the stored count becomes 2 and the windows of logs 4 and 3 go. Deleting log 2 gives 4 and no
    // window goes.
    const int highest = highestEnabledLog();
    if (setRemoveLogsEnabled)
        setRemoveLogsEnabled(highest >= 1);
    writeLogCount(highest);
    // Trailing windows go only when the last log was the one chosen. The loop stops at 1, so the
    // window of log 1 stays even with no log enabled.
    if (index == GetLogCount()) {
        for (int i = GetLogCount(); i > highest && i > 1; --i)
            unloadWindow(size_t(i - 1));
    }
    if (arrange)
        arrange(true);
    if (updateMonitorList)
        updateMonitorList();
    busy(false);
    return deleted;
}

// Copies just the three storage periods into the live log with the same number, and does nothing
// if there is none. No save is asked for here.
void LogWindowList::SaveLogFromPlanner(const CLog& oNewLog)
{
    if (CLogRecorder* r = GetLogRecorder(oNewLog.logNum())) {
        r->Log()->setStandardHours(oNewLog.StandardHours());
        r->Log()->setArchiveHours(oNewLog.ArchiveHours());
        r->Log()->setDeleteHours(oNewLog.DeleteHours());
    }
}

// Taking the last window each time leaves the remaining indexes and numbers matching while the
// hook runs.
void LogWindowList::UnloadAll()
{
    while (!m_windows.empty())
        unloadWindow(m_windows.size() - 1);
}
