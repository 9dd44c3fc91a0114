// The capture program's start-up steps.
#include "capture/shell/core/capturestartup.h"
#include "platform/widgetry/messageboxcodes.h"

#include "capture/engine/clogrecorder.h"
#include "shared/general/settingskeys.h"
#include "capture/options/core/directoryfileedits.h"
#include "capture/shell/core/logwindowlist.h"
#include "capture/shell/core/programsettings.h"
#include "shared/logmodel/cstream.h"
#include "shared/logmodel/clog.h"
#include "platform/clock/clock.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/systeminformation.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/programthreads.h"

#include <QEventLoop>
#include <QFileInfo>

#include <cstdio>

using namespace SettingsKeys;

namespace {

// What makes a readable store a damaged one, not a first run or a station's settings: loggers
// without a numeric count of them (a first run would put a default log in place of the first
// logger's settings), an enabled logger the count leaves out (it would never be loaded, and a
// count of 0 would put a default log in place of logger 1), an enabled logger that names no
// folder (it would record with default settings into a default folder), or a logger whose folder
// is no full path (it would be a folder below wherever the program was started). Empty when sound.
QString storeDamage()
{
    const ProgramSettings::StoredCount count = ProgramSettings::StoredLogCount();
    const QList<qint32> loggers = CStream::StoredLoggerNumbers();
    if (loggers.isEmpty())
        return QString();
    if (count.kind == ProgramSettings::StoredCount::Missing)
        return QStringLiteral("it holds loggers but no LogCount");
    if (count.kind == ProgramSettings::StoredCount::NotANumber)
        return QStringLiteral("its LogCount is not a number");
    // A count no installation can have is replaced by the loggers present when the logs load.
    const qint32 n = count.number;
    const bool countHolds = count.Usable();
    for (const qint32 logger : loggers) {
        const std::optional<CStream::StoredLogger> stored = CStream::Stored(logger);
        if (stored && stored->namesFolder && !stored->logPath.startsWith(QLatin1Char('/')))
            return QStringLiteral("the LogPath \"%1\" of Logger%2 is no full path").arg(stored->logPath).arg(logger);
        if (!stored || !stored->enabled || logger > kMaxLogCount)
            continue;
        if (countHolds && logger > n)
            return QStringLiteral("its LogCount %1 leaves out the enabled Logger%2").arg(n).arg(logger);
        if (!stored->namesFolder)
            return QStringLiteral("the enabled Logger%1 names no LogPath").arg(logger);
    }
    return QString();
}

}  // namespace

CaptureStartup::CaptureStartup() : m_single(platform::RegistryStore::instance().fileName())
{
    wait = [](int seconds) {
        platform::ClockTimer timer;
        timer.setSingleShot(true);
        QEventLoop loop;
        QObject::connect(&timer, &platform::ClockTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(seconds * 1000);
        loop.exec();
    };
}

CaptureStartup::~CaptureStartup() = default;

QString CaptureStartup::noSoundcardsText()
{
    return QStringLiteral("There are no soundcards installed in this system!");
}

QString CaptureStartup::alreadyRunningText()
{
    return kProgramTitle + QStringLiteral(" is already running");
}

int CaptureStartup::box(const QString& prompt, int style, const QString& title)
{
    WriteDebugLog(QStringLiteral("Message: ") + prompt.left(200), dlProcedure);
    if (!messageBox)
        return 1;
    const SplashAside aside(*this);
    return messageBox(prompt, style, title.isEmpty() ? kProgramTitle : title);
}

CaptureStartup::SplashAside::SplashAside(CaptureStartup& startup) : m_startup(startup)
{
    if (m_startup.splashGivesWay)
        m_startup.splashGivesWay(true);
}

CaptureStartup::SplashAside::~SplashAside()
{
    if (m_startup.splashGivesWay)
        m_startup.splashGivesWay(false);
}

void CaptureStartup::say(const QString& text)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(kProgramTitle), text.toLocal8Bit().constData());
    std::fflush(stderr);
    WriteDebugLog(text, dlProcedure);
}

void CaptureStartup::action(const QString& text)
{
    if (splashAction)
        splashAction(text);
}

bool CaptureStartup::Preflight(const QStringList& arguments)
{
    // The usage needs nothing of the station: it claims no folder, so a log's share that does not
    // answer cannot hold it.
    m_cmd = CaptureCommandLine::parse(arguments);
    if (m_cmd.showUsage) {
        box(CaptureCommandLine::usageText(), vbInformation, CaptureCommandLine::usageTitle());
        return false;
    }
    if (platform::WaveDevices::inputCount() < 1) {
        box(noSoundcardsText(), vbCritical);
        return false;
    }
    const SingleInstance::Result single = m_single.acquire();
    if (single == SingleInstance::Result::AlreadyRunning) {
        box(alreadyRunningText(), 0);
        // Which copy: one started with another environment shares no per-user lock with this one.
        say(alreadyRunningText() + QStringLiteral(" (") + m_single.problem() + QLatin1Char(')'));
        return false;
    }
    if (single != SingleInstance::Result::Acquired) {
        // The test itself failed: nothing can tell whether another copy records. Say why, also in
        // the debug log when the command line asks for one.
        if (m_cmd.debugLevel > 0)
            GeneralUtilities::SetDebugLevel(m_cmd.debugLevel);
        const QString text = QStringLiteral("cannot start: the single-copy test failed: ") + m_single.problem();
        say(text);
        if (!unattended)
            box(kProgramTitle + QLatin1Char(' ') + text, vbCritical);
        return false;
    }
    // Nobody could choose the backup without a display, and a restore puts other settings in place
    // of these: refused (said once the debug log is set up).
    const bool refuseRestore = m_cmd.restoreBackup && unattended;
    if (m_cmd.restoreBackup && !refuseRestore && restoreBackup) {
        restoreBackup();
        if (m_stopping)
            return false;   // its chooser was closed: nothing restored
    }
    if (m_cmd.debugLevel > 0)
        GeneralUtilities::SetDebugLevel(m_cmd.debugLevel);
    if (refuseRestore)
        say(QStringLiteral("/RESTOREBACKUP refused: nobody can choose the backup to restore (no display); the "
                           "settings are kept"));
    WriteDebugLog(QString(), dlProcedure);
    WriteDebugLog(QStringLiteral("START ARVO"), dlProcedure);
    WriteDebugLog(QString(), dlProcedure);
    // A store that exists but cannot be read is left alone. Without it no log can be loaded and no
    // setting saved (not even the first log's): the program does not start, and says why.
    const platform::RegistryStore& store = platform::RegistryStore::instance();
    QString problem = store.readProblem();
    if (problem.isEmpty())
        problem = storeDamage();
    if (!problem.isEmpty()) {
        const QString text = QStringLiteral("cannot start: the settings store %1 cannot be read (%2); it is left as it "
                                            "is: make it readable, then start again")
                                 .arg(store.fileName(), problem);
        say(text);
        if (!unattended)
            box(kProgramTitle + QLatin1Char(' ') + text, vbCritical);
        return false;
    }
    if (!m_single.note().isEmpty())
        say(m_single.note());
    return true;
}

void CaptureStartup::LogsStarted()
{
    m_single.releaseLogFolders();
}

void CaptureStartup::SetWMAProfile()
{
    const QString profiles = CAudioWMA::InstalledProfileFile();
    CAudioWMA::SetProgramProfileFile(profiles);
    WriteDebugLog(QStringLiteral("WMA profile file: ") + profiles, dlProcedure);
    if (const QString problem = CAudioWMA::ProfileFileProblem(profiles); !problem.isEmpty())
        say(problem + QStringLiteral("  Audio meant for WMA stays in WAV files until it is in place."));
}

bool CaptureStartup::DelayAndWizard()
{
    if (m_cmd.delayStart != -1) {
        WriteDebugLog(QStringLiteral("Waiting for Driver Startup"), dlProcedure);
        action(QStringLiteral("Waiting for Driver Startup"));
        if (wait)
            wait(m_cmd.delayStart);
    }
    // The crash handler is on unless the switch turns it off.
    if (!m_cmd.disableExceptionHandler && !m_crashHandler) {
        InstallExceptionFilter();
        m_crashHandler = true;
    }
    WriteDebugLog(QStringLiteral("Starting Setup Wizard"), dlProcedure);
    if (m_cmd.forceWizard && unattended) {
        // Nobody can answer the box that would remove every log's settings: its safe answer holds.
        say(QStringLiteral("/FORCEWIZARD refused: nobody can confirm the removal of the existing configuration "
                           "(no display); the settings are kept"));
    } else if (m_cmd.forceWizard) {
        const int answer = box(QStringLiteral("You have chosen to force the Arvo Setup Wizard to run again.  Doing this will "
                                              "result in all of your existing configurations being lost.\r\n"
                                              "However, your existing log data will not be deleted\r\n\r\n"
                                              "Are you sure you want to completely re-configure Arvo Capture?"),
                               vbYesNo | vbQuestion);
        if (m_stopping)
            return false;
        if (answer == vbYes)
            RegistryAccess::DeleteKey(HKEY_LOCAL_MACHINE, kCaptureKey);
    }
    action(QStringLiteral("Arvo Setup Wizard"));
    auto keyExists = [] { return platform::RegistryStore::instance().keyExists(kCaptureKey); };
    if (!keyExists() && runFirstRunWizard) {
        {
            const SplashAside aside(*this);
            runFirstRunWizard();
        }
        if (m_stopping) {
            // Closed unfinished, or finished with its settings whole: the program ends either way.
            WriteDebugLog(QStringLiteral("Setup Wizard ended: the program is stopping"), dlProcedure);
            return false;
        }
        if (!keyExists()) {
            WriteDebugLog(QStringLiteral("Setup Wizard Cancelled"), dlProcedure);
            if (box(QStringLiteral("Do you wish to continue loading ") + kProgramTitle + QLatin1Char('?'), vbYesNo | vbQuestion)
                != vbYes) {
                WriteDebugLog(QStringLiteral("Exiting App"), dlProcedure);
                return false;
            }
        } else {
            WriteDebugLog(QStringLiteral("Setup Wizard Complete"), dlProcedure);
        }
    }
    return true;
}

void CaptureStartup::CheckUpdateNotice(const QString& programFolder)
{
    WriteDebugLog(QStringLiteral("Checking Last update Notice"), dlProcedure);
    action(QStringLiteral("Display Update Notice"));
    const QString file = programFolder + QStringLiteral("/Updates.rtf");
    const QFileInfo fi(file);
    if (!fi.isFile())
        return;
    const QDateTime modified = fi.lastModified().toTimeZone(platform::Clock::timeZone());
    const QDateTime modifiedSecs = modified.addMSecs(-modified.time().msec());
    if (modifiedSecs.toSecsSinceEpoch() <= ProgramSettings::StoredLastUpdateNotice().toSecsSinceEpoch())
        return;
    if (showUpdateNotice) {
        const SplashAside aside(*this);
        showUpdateNotice(file, QStringLiteral("Update Information"));
    }
    ProgramSettings::StoreLastUpdateNotice(modifiedSecs);
}

void CaptureStartup::CheckServerName(const LogWindowList& logs)
{
    action(QStringLiteral("Checking for Server Name Change"));
    const QString current = SystemInformation::ComputerName();
    const QString stored = ProgramSettings::StoredServerName(current);
    if (stored != current && !stored.isEmpty()) {
        const QString dirFile = logs.Settings().SystemDirectory();
        for (int i = 1; i <= logs.GetLogCount(); ++i) {
            CLogRecorder* r = logs.GetLogRecorder(qint16(i));
            if (!r || !r->Stream() || !r->Log())
                continue;
            // The log's entry in the system directory follows its folder path to the new name
            // (a log with no folder for the players has no entry); the file, which may lie on a
            // share, is changed by a worker.
            const QString before = r->Stream()->DirLogPath;
            r->ChangeServerName(stored, current);
            if (!dirFile.isEmpty() && !before.isEmpty())
                DirectoryFileEdits::Post(QStringLiteral("Moving log %1's entry in the system directory to %2").arg(i).arg(current),
                                         dirFile, DirectoryFileEdits::MoveLog(before, r->Stream()->DirLogPath, r->Log()->Name()));
        }
    }
    ProgramSettings::StoreServerName(current);
}

void CaptureStartup::Finish()
{
    if (m_crashHandler) {
        RemoveExceptionFilter();
        m_crashHandler = false;
    }
    // Off the main thread, waited for a moment: the store's folder and the lock's may lie on a home
    // share that no longer answers (the kernel lets them go as the process ends).
    if (!m_single.releaseOffLoop(ProgramThreads::BoundByStop(ProgramThreads::kShortWorkMs)))
        WriteDebugLog(QStringLiteral("The single-copy lock and the settings store's claim were not let go in time: "
                                     "their disk does not answer, and the program ends without waiting for it"),
                      dlFailure);
}
