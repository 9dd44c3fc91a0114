// The log processor's passes, driven by its timers.
#include "logproc/core/logprocessor.h"

#include "logproc/core/debuglogcleaner.h"
#include "logproc/core/hourfiles.h"
#include "platform/errors/guard.h"
#include "platform/clock/clock.h"
#include "platform/errors/raisederror.h"
#include "platform/profile/inifile.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/winmsg/messagewindow.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/settingskeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace {

// Works through the hour folders of a list of logs, deleting hours or handing their audio files to
// a FileReencoder, and reports to the capture window by text messages. Control passes from timer
// to timer: loading fills m_logs, preparing walks one log after another into m_items, processing
// takes the rows in turn, and waiting starts the round again in a new hour. m_state carries the
// open searches, positions and flags from one tick to the next. A conversion leaves the processing
// loop and comes back through onFileFinished. Stop requests are flags that the ticks read, and
// unload ends the work for good.
QString joinPath(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name;
}

// Action-log lines go to the current hour's folder of the log, which the recorder makes only while it
// records: the processor makes it when it is missing, so no line is lost.
void appendActionLog(const CLog& log, const QString& logPath, const QString& line)
{
    // The root folder of the log must be there already: mkpath below would otherwise create the
    // whole path of a log whose folder is missing.
    if (!HourFiles::isPlainFolder(logPath))
        return;
    const SDate now = DateTimeUtilities::Now();
    const QString hourFolder = joinPath(logPath, log.GetHourFolder(now.Day, qint16(DateTimeUtilities::HourOfDay(now))));
    if (!QFileInfo(hourFolder).isDir())
        QDir().mkpath(hourFolder);
    log.AddToServerLog(logPath, line);
}

// Zero counts as unusable like a negative value: positiveOr(0, 100) gives 100, positiveOr(250,
// 100) gives 250.
qint32 positiveOr(qint32 value, qint32 fallback)
{
    return value > 0 ? value : fallback;
}

}  // namespace

// Wires the converter, the five timers and the message window together; no work begins until
// start(). The helpers get this object as parent, which ends their lifetime with it.
LogProcessor::LogProcessor(const LogProcCommandLine& commandLine, QObject* parent)
    : QObject(parent), m_cmd(commandLine)
{
    m_reencoder = new FileReencoder(this);
    // The check reads the flag at the moment it is called, so a stop that arrives in the middle of
    // a conversion is seen by it.
    m_reencoder->setStopCheck([this] { return m_bStopRequested; });
    connect(m_reencoder, &FileReencoder::fileFinished, this, &LogProcessor::onFileFinished);
    connect(m_reencoder, &FileReencoder::fileProgress, this, &LogProcessor::fileProgressChanged);
    connect(m_reencoder, &FileReencoder::activity, this, &LogProcessor::touch);
    connect(m_reencoder, &FileReencoder::actionLog, this, &LogProcessor::actionLog);
    connect(m_reencoder, &FileReencoder::sendMessage, this, &LogProcessor::send);

    // The handler is passed as a member pointer, so the five timers share one guard around their
    // ticks.
    const auto makeTimer = [this](void (LogProcessor::*handler)(), int interval) {
        auto* t = new platform::ClockTimer(this);
        t->setInterval(interval);
        connect(t, &platform::ClockTimer::timeout, this, [this, handler] {
            // Nothing escapes a tick: a failure is logged and the work goes on at the next one.
            platform::guarded([this, handler] { (this->*handler)(); }, [](const platform::CaughtError& e) {
                WriteDebugLog(QStringLiteral("Timer failure: ") + e.description, dlProcedure);
            });
        });
        return t;
    };
    // These are the first intervals in milliseconds. start() replaces those of the prepare and
    // process timers with registry values, and RestartProcessing gives the load timer its 100
    // again.
    m_tmrLoadLogs = makeTimer(&LogProcessor::loadLogsTick, 100);
    m_tmrPrepareLists = makeTimer(&LogProcessor::prepareTick, 100);
    m_tmrProcess = makeTimer(&LogProcessor::processTick, 500);
    m_tmrWait = makeTimer(&LogProcessor::waitTick, 1000);
    m_tmrClearUpDebug = makeTimer(&LogProcessor::clearUpDebugTick, 60000);

    m_window = new platform::MessageWindow(QString::fromLatin1(kTitle), this);
    connect(m_window, &platform::MessageWindow::textReceived, this, &LogProcessor::handleMessage);
    m_dtLastActivity = platform::Clock::now();
}

LogProcessor::~LogProcessor()
{
    // Does nothing when the processor was unloaded before, since unload() tests its own flag
    // first.
    unload();
}

QString LogProcessor::processorKey()
{
    return SettingsKeys::kLogProcessorKey;
}

QString LogProcessor::DateToText(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void LogProcessor::send(const QString& text)
{
    emit messageSent(text);
    platform::sendCopyDataText(QString::fromLatin1(kCaptureWindow), text);
}

void LogProcessor::touch()
{
    m_dtLastActivity = platform::Clock::now();
}

void LogProcessor::setCurrentFile(const QString& text)
{
    m_currentFile = text;
    emit currentFileChanged(text);
}

void LogProcessor::setAllDone(const QString& text)
{
    m_allDone = text;
    emit allDoneTextChanged(text);
}

// The value is kept as well as signalled, so it can be asked for later without waiting for the
// next change.
void LogProcessor::setRestartEnabled(bool on)
{
    m_restartEnabled = on;
    emit restartEnabledChanged(on);
}

bool LogProcessor::isWaiting() const
{
    return m_tmrWait->isActive();
}

void LogProcessor::start()
{
    m_bSaveArcs = m_cmd.saveArcs;
    m_bExitWhenDone = !m_cmd.keepAlive;
    // The WMA audio class reads the profile file when a format is made: set before any log loads.
    m_prxFile = CAudioWMA::InstalledProfileFile();
    CAudioWMA::SetProgramProfileFile(m_prxFile);
    // A problem with the profile is announced but does not end the start: deleting hours does not
    // go through the converter and goes on as usual.
    if (const QString problem = CAudioWMA::ProfileFileProblem(m_prxFile); !problem.isEmpty()) {
        const QString text = QStringLiteral("Log Processor: ") + problem
                             + QStringLiteral("  No hour is converted to WMA until it is in place; its audio stays as it is.");
        WriteDebugLog(text, dlProcedure);
        emit startNotice(text);
    }
    m_reencoder->setSaveArcs(m_bSaveArcs);
    m_reencoder->setProfileFile(m_prxFile);
    // Intervals of 0 or less would spin or stall: they take their defaults.
    m_tmrPrepareLists->setInterval(positiveOr(
        RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, processorKey(), QStringLiteral("PrepareTimerInterval"), 100), 100));
    m_tmrProcess->setInterval(positiveOr(
        RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, processorKey(), QStringLiteral("ProcessTimerInterval"), 500), 500));
    // This enables restarting and shows the text for finished work; RestartProcessing, called
    // last, then sets both for loading. In the other order the display would say "complete" while
    // the logs are being loaded.
    SetProcessorActive(false);
    m_tmrClearUpDebug->start();
    touch();
    RestartProcessing();
}

void LogProcessor::restart()
{
    if (m_unloaded)
        return;
    // Without this the wait tick could start a second round while the one asked for here is under
    // way.
    m_tmrWait->stop();
    RestartProcessing();
}

void LogProcessor::RestartProcessing()
{
    setAllDone(QStringLiteral("Loading Logs..."));
    setRestartEnabled(false);
    // One shot is enough, as the later stages have their own timers. The loading then runs from
    // the event loop and not inside the caller, which may itself be a timer tick.
    m_tmrLoadLogs->setSingleShot(true);
    m_tmrLoadLogs->start(100);
}

void LogProcessor::SetProcessorActive(bool active)
{
    m_processorActive = active;
    if (active) {
        setAllDone(QStringLiteral("Processing..."));
        setRestartEnabled(false);
    } else {
        setAllDone(QStringLiteral("Log Processing Complete"));
        setRestartEnabled(true);
    }
    emit layoutChanged(active);
}

bool LogProcessor::closeMayProceed() const
{
    // Loading and waiting do not hold up a close; preparing and processing do, and then
    // confirmClose() carries the answer.
    return !(m_tmrProcess->isActive() || m_tmrPrepareLists->isActive());
}

void LogProcessor::confirmClose(bool yes)
{
    // A yes only sets flags. The tick of whichever stage is running sees them and calls unload(),
    // so the object is not taken apart in the middle of a step. m_bUserClosed makes processTick
    // unload at once even during a conversion, while m_bStopRequested alone lets it go through
    // endOfPass().
    if (yes) {
        m_bStopRequested = true;
        m_bUserClosed = true;
    }
}

void LogProcessor::unload()
{
    if (m_unloaded)
        return;
    // The flag is set before anything else because the messages and signals sent below can lead
    // back into this object, and a second call must return at once.
    m_unloaded = true;
    for (auto* t : {m_tmrLoadLogs, m_tmrPrepareLists, m_tmrProcess, m_tmrWait, m_tmrClearUpDebug})
        t->stop();
    // The converter is stopped before the entry, the rows and the logs are released, since its job
    // was set up from them.
    m_reencoder->abandon();
    m_state.bConverting = false;
    send(QStringLiteral("IDLE"));
    FileSystem::FindClose(m_state.hDayFind);
    FileSystem::FindClose(m_state.hHourFind);
    FileSystem::FindClose(m_state.hFileFind);
    m_state.oEntry.reset();
    m_items.clear();
    m_logs.Clear();
    emit unloaded();
}

void LogProcessor::handleMessage(const QString& text)
{
    // Sets just the flag, as confirmClose() does. The prepare, process and wait ticks each test it
    // and bring the work to an end.
    if (text == QLatin1String("SHUTDOWN")) {
        m_bStopRequested = true;
    } else if (text == QLatin1String("RESPOND")) {
        // The answer carries the time of the last touch() and not the present time, so the asker
        // can tell a processor that still answers messages but has stopped moving on. Long stages
        // therefore have to call touch() as they go.
        send(QStringLiteral("RESPONSE") + DateToText(m_dtLastActivity));
    }
}

// Decides whether the log list may be acted on at all: loadLogsTick loads no log when this gives
// false. A store file that does not exist yet passes.
bool LogProcessor::settingsStoreIsPrivate() const
{
    const QString file = platform::RegistryStore::instance().fileName();
    const QFileInfo fi(file);
    if (!fi.exists())
        return true;
    if (fi.ownerId() != ::getuid()) {
        WriteDebugLog(QStringLiteral("The settings store ") + file + QStringLiteral(" belongs to another user"), dlProcedure);
        return false;
    }
    // Write permission for group or others is taken away and the rest kept: rw-rw-r-- becomes
    // rw-r--r--. If the change fails the answer is false.
    const auto shared = QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (fi.permissions() & shared) {
        // The store names the folders this program deletes in: only its owner may change it.
        WriteDebugLog(QStringLiteral("The settings store ") + file + QStringLiteral(" was writable by others: made private"), dlProcedure);
        if (!QFile::setPermissions(file, fi.permissions() & ~shared))
            return false;
    }
    return true;
}

// ---- Loading the logs ----

void LogProcessor::loadLogsTick()
{
    m_tmrLoadLogs->stop();
    // The list is emptied before the checks, so a store that is refused leaves Count() at 0 and
    // the round takes the "no logs" path below instead of working on the previous list.
    m_logs.Clear();
    // A damaged store (a doubled value, a line that does not parse) reads as far as it parses:
    // which folder a logger names cannot be trusted then, and nothing is done to its audio.
    const QString damage = platform::RegistryStore::instance().readProblem();
    if (!damage.isEmpty()) {
        const QString text = QStringLiteral("The settings store %1 cannot be read (%2); no log is processed")
                                 .arg(platform::RegistryStore::instance().fileName(), damage);
        WriteDebugLog(text, dlProcedure);
        send(QStringLiteral("PrepareListError:") + text);
    } else if (settingsStoreIsPrivate()) {
        const qint32 count = CLogList::LogCount(m_cmd.key);
        // Log numbers start at 1. The loop tests m_unloaded each time round because
        // processEvents() below can run code that unloads the processor.
        for (qint32 n = 1; n <= count && !m_unloaded; ++n) {
            touch();
            // A logger that cannot be processed is said where the operator looks, not only here.
            if (const QString skipped = m_logs.LoadLog(m_cmd.key, n); !skipped.isEmpty())
                send(QStringLiteral("PrepareListError:") + skipped);
            // Keeps messages and other timers served during a long load; user input is held back
            // until the loop is over.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    } else {
        send(QStringLiteral("PrepareListError:The settings store can be changed by other users; no log is processed"));
    }
    // After an unload inside the loop the logs and timers must be left alone, or a finished
    // processor would be started again.
    if (m_unloaded)
        return;
    // The hour is noted when the round begins, not when it ends. A round that starts at 13:50 and
    // ends at 14:20 therefore leaves 13 here, and waitTick sees a new hour straight away.
    m_iLastProcessedHour = platform::Clock::now().time().hour();
    if (m_logs.Count() > 0) {
        SetProcessorActive(true);
        m_tmrPrepareLists->start();
    } else {
        setAllDone(QStringLiteral("NO LOGS FOUND!"));
        setRestartEnabled(true);
        touch();
        // A key that names no log list (a stray word on the command line is taken as the key) will
        // not gain logs by waiting; nor, unless asked to stay, does a list without a log: the program
        // ends and says why, instead of waiting for an hour that changes nothing.
        // (The key itself may exist: this program keeps LastProcessID under it.)
        const bool isList = platform::RegistryStore::instance().value(m_cmd.key, QStringLiteral("LogCount")).has_value();
        // Two cases end the program: the key is no log list, or it is one without a usable log and
        // /KEEPALIVE was not given. An empty list with /KEEPALIVE goes on to wait.
        if (!isList || m_bExitWhenDone) {
            // The hint about the key's word only where a word was given: a station never configured
            // has the default key missing, and no word to blame.
            const QString text = isList
                ? QStringLiteral("No log to process under HKEY_LOCAL_MACHINE\\%1: the Log Processor ends").arg(m_cmd.key)
                : QStringLiteral("The log list key HKEY_LOCAL_MACHINE\\%1 does not exist (it has no LogCount): the Log "
                                 "Processor ends").arg(m_cmd.key)
                      + (m_cmd.key == LogProcCommandLine::defaultKey()
                             ? QString()
                             : QStringLiteral(" (the word after the last switch of its command line is taken as the key)"));
            WriteDebugLog(text, dlProcedure);
            emit endNotice(text);
            unload();
            return;
        }
        m_tmrWait->start();
    }
    touch();
}

// ---- Preparing the action list ----

void LogProcessor::startDaySearch()
{
    // Both searches are closed first, because this also runs when the walk moves on to the next
    // log and an hour search left open would belong to a day of the former one.
    FileSystem::FindClose(m_state.hDayFind);
    FileSystem::FindClose(m_state.hHourFind);
    // An empty day name is the sign for "no more days". If the log has no stream it stays empty,
    // and the next prepareStep ends this log at once.
    m_state.sDayFolder.clear();
    const auto stream = m_logs.Stream(m_state.iLogIndex);
    if (!stream)
        return;
    m_state.sDayFolder = FileSystem::FindFirst(joinPath(stream->LogPath(), QStringLiteral("*.*")), 16, m_state.hDayFind);
}

// Does a limited number of steps each tick so that the event loop stays served. The walk through
// logs, days and hours is kept in m_state between ticks; when the days of a log run out it goes to
// the next log, and after the last one to finishList().
void LogProcessor::prepareTick()
{
    if (m_bStopRequested) {
        m_tmrPrepareLists->stop();
        unload();
        return;
    }
    // True for the first tick of a round only. finishList() clears the flag, so the next round
    // starts again at log 1 with an empty list.
    if (!m_state.bListsStarted) {
        setCurrentFile(QStringLiteral("Preparing Lists ..."));
        emit fileProgressChanged(0);
        emit hourProgressChanged(0);
        m_state.iLogIndex = 1;
        m_items.clear();
        emit itemsChanged();
        startDaySearch();
        m_state.bListsStarted = true;
    }
    // A value below 1 would never move the walk on.
    const qint32 steps = positiveOr(
        RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, processorKey(), QStringLiteral("PrepareHoursPerPing"), 6), 1);
    m_state.bDaySearchEnded = false;
    for (qint32 i = 0; i < steps; ++i) {
        // An error costs one step. The hour search has already moved to the failing entry when it
        // is examined, so the next step asks for the one after it and the walk does not stick.
        try {
            prepareStep();
        } catch (const RaisedError& e) {
            reportPrepareError(e.Description, e.Number, m_currentHourEntry);
        } catch (const std::exception& e) {
            reportPrepareError(QString::fromUtf8(e.what()), 0, m_currentHourEntry);
        }
        if (m_state.bDaySearchEnded)
            break;
    }
    if (m_state.bDaySearchEnded) {
        // The index counts from 1, so with two logs the end of log 1 moves on to log 2 and the end
        // of log 2 finishes the list.
        if (m_state.iLogIndex >= m_logs.Count()) {
            finishList();
        } else {
            ++m_state.iLogIndex;
            startDaySearch();
        }
    }
}

// Takes one entry of the walk: it examines one hour entry, or moves on to the next day. A day with
// three entries in its hour search takes four steps, three for the entries and one that finds the
// end and advances the day.
void LogProcessor::prepareStep()
{
    if (m_state.sDayFolder.isEmpty()) {
        FileSystem::FindClose(m_state.hDayFind);
        m_state.bDaySearchEnded = true;
        return;
    }
    const auto stream = m_logs.Stream(m_state.iLogIndex);
    const QString logPath = stream ? stream->LogPath() : QString();
    const QString& day = m_state.sDayFolder;
    // Stays true unless an hour entry is found below, so "." and "..", foreign names and days that
    // are used up all move the day search on.
    bool advanceDay = true;
    if (day == QLatin1String(".") || day == QLatin1String("..")) {
        FileSystem::FindClose(m_state.hHourFind);
    } else {
        touch();
        const QString dayPath = joinPath(logPath, day);
        // Only eight-digit date names reached without a symbolic link are day folders.
        if (HourFiles::isDayFolderName(day) && HourFiles::isPlainFolder(dayPath)) {
            // A handle of 0 means that no hour search is open: this is the first visit to the day,
            // and the search begins here. Later steps continue it.
            const QString hour = m_state.hHourFind != 0
                ? FileSystem::FindNext(m_state.hHourFind)
                : FileSystem::FindFirst(joinPath(dayPath, QStringLiteral("*.*")), 16, m_state.hHourFind);
            if (hour.isEmpty()) {
                FileSystem::FindClose(m_state.hHourFind);
            } else {
                advanceDay = false;
                // Kept as a member so that prepareTick can name the hour if the examination
                // throws.
                m_currentHourEntry = hour;
                const QString hourPath = joinPath(dayPath, hour);
                if (HourFiles::isHourFolderName(hour) && HourFiles::isPlainFolder(hourPath)) {
                    // The folder name plus "00.inf" gives the file name: folder "1300" holds
                    // "130000.inf".
                    const QString inf = platform::findPathNoCase(joinPath(hourPath, hour + QStringLiteral("00.inf")));
                    // A link whose target is gone still counts as an information file that is
                    // there. The hour then goes to examineHour() and is not taken for one that has
                    // lost its file.
                    if (QFileInfo::exists(inf) || QFileInfo(inf).isSymLink())
                        examineHour(inf);
                    else
                        examineHourWithoutInf(inf);
                }
            }
        }
    }
    // The day may move only when its hour search is closed; otherwise the remaining hours would be
    // looked up under the next day's name.
    if (advanceDay && m_state.hDayFind != 0 && m_state.hHourFind == 0) {
        m_state.sDayFolder = FileSystem::FindNext(m_state.hDayFind);
        if (m_state.sDayFolder.isEmpty())
            m_state.hDayFind = 0;
    } else if (advanceDay && m_state.hDayFind == 0) {
        // No day search is open to ask for another name, so the name is cleared and the next step
        // ends this log.
        m_state.sDayFolder.clear();
    }
}

// Sends the same detail to the debug log and to the capture window. An hour entry "1300" with
// number 13 reads "... (13).  Current info: File = 1300; Folder = " and the day.
void LogProcessor::reportPrepareError(const QString& text, qint32 number, const QString& hourEntry)
{
    const QString detail = text + QStringLiteral(" (") + QString::number(number) + QStringLiteral(").  Current info: File = ")
        + hourEntry + QStringLiteral("; Folder = ") + m_state.sDayFolder;
    WriteDebugLog(QStringLiteral("tmrPrepareLists_Timer: ERROR: ") + detail, dlProcedure);
    send(QStringLiteral("PrepareListError:") + detail);
}

void LogProcessor::examineHour(const QString& infPath)
{
    const auto log = m_logs.Log(m_state.iLogIndex);
    if (!log)
        return;
    const auto li = log->GetLIFromFileName(infPath);
    // The time serves the display only. When the name gives none, the hour is still opened and
    // judged below.
    if (li) {
        const QDateTime start = DateTimeUtilities::ToDate(li->GetSDate(log->LogSegmentLength()));
        setCurrentFile(QStringLiteral("Preparing Lists... ") + QLocale().toString(start.date(), QLocale::LongFormat)
                       + QLatin1Char(' ') + QLocale().toString(start.time(), QLocale::LongFormat));
    }
    // The entry is shared: the row in m_items holds it, and m_state.oEntry holds it too while the
    // hour is processed, so it outlives the removal of its row.
    auto entry = std::make_shared<CLogProcessEntry>();
    QString why;
    if (!entry->OpenInf(log, infPath, &why)) {
        // Never acted on: an hour whose information file cannot be trusted keeps its audio.
        reportPrepareError(QStringLiteral("The information file cannot be used: ") + why, 13, m_currentHourEntry);
        return;
    }
    entry->setAction(entry->DecideAction(DateTimeUtilities::FromDate(platform::Clock::nowUtc())));
    // An hour with nothing due is dropped here and looked at afresh in the next round.
    if (entry->Action() == CLogProcessEntry::None)
        return;
    addRow(entry);
}

void LogProcessor::examineHourWithoutInf(const QString& infPath)
{
    // An hour whose information file is gone (an earlier version deleted the hour but left its
    // segments' later recordings) is deleted when the log's delete period has passed since it,
    // as the capture program would have noted; without its file, nothing marks a conversion done,
    // so it is not converted. Only an hour that still holds audio is listed.
    const auto log = m_logs.Log(m_state.iLogIndex);
    if (!log)
        return;
    const QString hourPath = FileSystem::ParentFolder(infPath);
    const auto li = log->GetLIFromFileName(infPath);
    if (!li)
        return;
    // Hidden and system entries are listed too, which brings in broken links; the isPlainFile()
    // test below sorts those out.
    const QStringList names = QDir(hourPath).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const bool holdsAudio = std::any_of(names.begin(), names.end(), [&](const QString& name) {
        return HourFiles::isSegmentNameOfHour(name, li->HourNumber) && HourFiles::isPlainFile(joinPath(hourPath, name));
    });
    if (!holdsAudio)
        return;
    auto entry = std::make_shared<CLogProcessEntry>();
    if (!entry->OpenWithoutInf(log, infPath))
        return;
    entry->setAction(entry->DecideAction(DateTimeUtilities::FromDate(platform::Clock::nowUtc())));
    // Whatever else would be decided is refused, because a conversion could not be recorded as
    // done and would come up again in later rounds.
    if (entry->Action() != CLogProcessEntry::Delete)
        return;
    addRow(entry);
}

// Builds the display texts once, while the list is prepared, and keeps the entry itself in the row
// for processLoop().
void LogProcessor::addRow(const std::shared_ptr<CLogProcessEntry>& entry)
{
    const auto log = entry->Log();
    ActionRow row;
    row.key = entry->Reference();
    row.logName = log->Name();
    row.logTime = CHourlyInf::FormatActionPoint(entry->loginf());
    row.actionTime = entry->ActionDateString();
    row.action = CLogProcessEntry::ActionText(entry->Action());
    row.efficiency = CLogProcessEntry::EfficiencyText(entry->GetEfficiency());
    row.logTimeSerial = QString::number(double(entry->loginf()->GetTime(log->LogSegmentLength())));
    row.entry = entry;
    // The reference must be unique in the list. A second hour with the same one is reported and
    // left out, and the walk goes on.
    if (!m_items.add(std::move(row)))
        reportPrepareError(QStringLiteral("Key is not unique in collection"), 35602, m_currentHourEntry);
}

// Hands over from preparing to processing. The line in the action log goes to the last log of the
// list alone, while endOfPass() writes its line to each of them.
void LogProcessor::finishList()
{
    const qint32 last = m_logs.Count();
    if (const auto log = m_logs.Log(last))
        appendActionLog(*log, m_logs.Stream(last)->LogPath(), QStringLiteral("Finished Preparing Delete/Archive lists"));
    // Must come before the process timer starts: processLoop() finds rows by position, and a later
    // sort would make it skip some and repeat others.
    m_items.sortByEfficiency();
    emit itemsChanged();
    m_tmrPrepareLists->stop();
    m_state.bListsStarted = false;
    m_tmrProcess->start();
}

// ---- Processing the list ----

void LogProcessor::actionLog(const QString& line)
{
    // A line belongs to the log of the hour in hand. Before the first hour is taken there is no
    // such log and the line is dropped.
    if (!m_state.oEntry)
        return;
    const auto log = m_state.oEntry->Log();
    for (qint32 i = 1; i <= m_logs.Count(); ++i) {
        // The entry knows its log but not the folder, so the position of the log in m_logs is
        // looked up to get the path from the stream at the same position.
        if (m_logs.Log(i) == log) {
            appendActionLog(*log, m_logs.Stream(i)->LogPath(), line);
            return;
        }
    }
}

// While a file is converting this only watches for a stop; otherwise it runs the loop. It also
// closes the pass when the list is done or a stop was asked for.
void LogProcessor::processTick()
{
    if (m_state.bConverting) {
        if (m_bUserClosed) {
            unload();
            return;
        }
        // The converter has already ended by itself, so there is nothing to abandon and clearing
        // the flag is enough to reach endOfPass() below.
        if (m_bStopRequested && !m_reencoder->converting()) {
            m_state.bConverting = false;
        } else if (m_bStopRequested) {
            // The slices see the stop themselves; a running tool is stopped here.
            m_reencoder->abandon();
            m_state.bConverting = false;
        }
    } else if (!m_loopQueued) {
        processLoop();
    }
    if (m_unloaded)
        return;
    // endOfPass() stops the process timer, so the isActive() test keeps a pass from being ended
    // twice, once here and once from the queued call.
    if ((m_state.bListDone || m_bStopRequested) && !m_state.bConverting && m_tmrProcess->isActive())
        endOfPass();
}

// Takes rows until the list is done, a conversion starts, a stop comes or an hour has been
// deleted. It is entered from processTick() and from the call queued by onFileFinished(), and
// picks up from m_state where it left off.
void LogProcessor::processLoop()
{
    m_loopQueued = false;
    // A queued call can arrive after the pass has ended or the processor was unloaded; it must
    // then do nothing.
    if (m_unloaded || !m_tmrProcess->isActive())
        return;
    if (!m_state.bProcessStarted) {
        // lItemCount is fixed at the start while rows are removed along the way, so lItemsDone
        // counts rows handled and lItemIndex is the position of the next one. With three rows, a
        // failed deletion of row 1 gives index 2, done 2. Success with row 2 removes it: index 2,
        // done 3, and the old row 3 now stands at position 2. After that one done is 4, more than
        // 3, and the list ends.
        m_state.lItemCount = m_items.count();
        m_state.lItemsDone = 1;
        m_state.lItemIndex = 1;
        m_state.bProcessStarted = true;
    }
    while (!m_state.bListDone && !m_state.bConverting) {
        if (m_bUserClosed) {
            unload();
            return;
        }
        if (m_bStopRequested)
            return;
        // With a group open, the file before this one is finished and the next of the same hour is
        // wanted. A new row is taken only when the group has ended.
        if (m_state.bGroupActive) {
            nextGroupFile();
        } else {
            const ActionRow* row = m_items.row(m_state.lItemIndex);
            if (m_state.lItemsDone > m_state.lItemCount || !row || !row->entry) {
                m_state.bListDone = true;
                break;
            }
            m_state.oEntry = row->entry;
            touch();
            const qint32 action = m_state.oEntry->Action();
            if (action == CLogProcessEntry::Delete) {
                deleteHour();
                break;   // one hour deleted a tick
            }
            if (action == CLogProcessEntry::Standardise || action == CLogProcessEntry::Archive)
                startGroup();
        }
        // A file that needs no conversion, or whose setup fails, leaves bConverting false, and the
        // loop goes straight on to the next file of the hour.
        if (m_state.bGroupActive) {
            setUpFile();
            if (m_state.bConverting)
                break;
        }
        // Reached when the files of an hour have run out, and also when startGroup() opened no
        // group. Either way the row must be finished, or the loop would take it again.
        if (!m_state.bGroupActive)
            finishGroup();
    }
}

// Opens the hour of the current entry: checks the folders, tidies leftover converted files and
// finds the first audio file. The caller goes by bGroupActive and bGroupError, which are set
// before each return.
bool LogProcessor::startGroup()
{
    const auto entry = m_state.oEntry;
    const auto log = entry->Log();
    QString logPath;
    for (qint32 i = 1; i <= m_logs.Count(); ++i)
        if (m_logs.Log(i) == log)
            logPath = m_logs.Stream(i)->LogPath();
    const QString pattern = log->GetHourFileNameLI(*entry->loginf()).left(2) + QStringLiteral("?????");
    m_state.sHourPath = joinPath(logPath, log->GetHourFolderLI(*entry->loginf()));
    m_state.bGroupActive = false;
    m_state.bGroupError = false;
    m_state.lFilesDone = 0;
    FileSystem::FindClose(m_state.hFileFind);

    const QString dayPath = FileSystem::ParentFolder(m_state.sHourPath);
    if (!HourFiles::isPlainFolder(dayPath) || !HourFiles::isPlainFolder(m_state.sHourPath)
        || !QFileInfo(m_state.sHourPath).isReadable()) {
        // The point stays: an hour that cannot be searched has not been done.
        actionLog(QStringLiteral("Cannot find Audio Files ") + pattern + QStringLiteral(" Path not found"));
        m_state.bGroupError = true;
        return false;
    }
    // Done before the search starts, so that a file which gets its segment name back here can be
    // found as audio of the hour.
    recoverTemporaries(m_state.sHourPath);
    // Every audio file of the hour: a segment's own and its later recordings ("103000a_2.wav").
    QString name = FileSystem::FindFirst(joinPath(m_state.sHourPath, pattern.left(2) + QStringLiteral("*")), 0,
                                         m_state.hFileFind);
    while (!name.isEmpty() && !isGroupFile(name))
        name = FileSystem::FindNext(m_state.hFileFind);
    // An hour without audio files is no error: bGroupError stays false, and finishGroup() marks
    // the hour as done.
    if (name.isEmpty()) {
        m_state.hFileFind = 0;
        return false;
    }
    m_state.sFile = name;
    m_state.bGroupActive = true;
    actionLog(QStringLiteral("Start Processing Hour ")
              + DateTimeUtilities::FormatSDate(entry->loginf()->GetSDate(log->LogSegmentLength()), 4));
    send(QStringLiteral("ACTIVE") + QString::number(log->logNum()));
    return true;
}

// Moves sFile to the next audio file of the hour. When there is none it closes the group, which
// lets processLoop() go on to finishGroup().
bool LogProcessor::nextGroupFile()
{
    QString name;
    if (m_state.hFileFind != 0) {
        name = FileSystem::FindNext(m_state.hFileFind);
        while (!name.isEmpty() && !isGroupFile(name))
            name = FileSystem::FindNext(m_state.hFileFind);
    }
    if (name.isEmpty()) {
        m_state.hFileFind = 0;
        m_state.bGroupActive = false;
        return false;
    }
    m_state.sFile = name;
    return true;
}

// The name is tested before the disk, so files that do not belong to the hour are passed over
// silently and only an entry with a fitting name is reported as no regular file.
bool LogProcessor::isGroupFile(const QString& name)
{
    if (!m_state.oEntry || !HourFiles::isSegmentNameOfHour(name, m_state.oEntry->loginf()->HourNumber))
        return false;
    const QString path = joinPath(m_state.sHourPath, name);
    if (HourFiles::isPlainFile(path))
        return true;
    actionLog(QStringLiteral("Not a regular file, left alone: ") + path);
    return false;
}

// Gives true when a conversion is now running; its end arrives later in onFileFinished(). False
// means the file is over and done with already, whether by success or by failure.
bool LogProcessor::setUpFile()
{
    const auto entry = m_state.oEntry;
    const auto log = entry->Log();
    setCurrentFile(m_state.sFile + QStringLiteral(" - ")
                   + QLocale().toString(DateTimeUtilities::ToDate(entry->loginf()->GetSDate(log->LogSegmentLength())),
                                        QLocale::ShortFormat));
    emit fileProgressChanged(0);
    ReencodeJob job;
    job.log = log;
    job.action = entry->Action();
    job.hourPath = m_state.sHourPath;
    job.file = m_state.sFile;
    // Without an information object the hour is taken as 60 segments, the same figure
    // onFileFinished() uses for its progress.
    job.segmentsInHour = entry->HourInf() ? entry->HourInf()->SegmentsInHour() : 60;
    if (m_reencoder->setUp(job) == FileReencoder::Setup::Converting) {
        m_state.bConverting = true;
        return true;
    }
    // The error is remembered for the whole hour, but its other files are still tried.
    if (m_reencoder->groupError())
        m_state.bGroupError = true;
    return false;
}

void LogProcessor::onFileFinished(bool groupError)
{
    m_state.bConverting = false;
    if (groupError)
        m_state.bGroupError = true;
    ++m_state.lFilesDone;
    const qint32 segs = m_state.oEntry && m_state.oEntry->HourInf() ? m_state.oEntry->HourInf()->SegmentsInHour() : 60;
    // Three files of 60 give 5 percent. Later recordings can make more files than segments, and 62
    // of 60 would give 103, so the value is held at 100.
    emit hourProgressChanged(int(qBound(0.0, std::round(double(m_state.lFilesDone) / double(segs) * 100.0), 100.0)));
    // The next file follows at once through the event loop, not a whole tick later.
    if (!m_loopQueued && !m_unloaded) {
        // Set before queueing, so a tick that comes in between does not run the loop as well.
        // processLoop() clears it first thing.
        m_loopQueued = true;
        // Queued, not called directly: this runs inside the converter's own signal, and the next
        // setUp() should not begin before that call has returned.
        QMetaObject::invokeMethod(this, [this] {
            // This call does not pass through the guard around the timer ticks, and an exception
            // must not travel out into the Qt event loop.
            try {
                processLoop();
                if (!m_unloaded && (m_state.bListDone || m_bStopRequested) && !m_state.bConverting
                    && m_tmrProcess->isActive())
                    endOfPass();
            } catch (const std::exception& e) {
                WriteDebugLog(QStringLiteral("Processing failure: ") + QString::fromUtf8(e.what()), dlProcedure);
            }
        }, Qt::QueuedConnection);
    }
}

void LogProcessor::finishGroup()
{
    const auto entry = m_state.oEntry;
    FileSystem::FindClose(m_state.hFileFind);
    // After an error the point is left as it is, so the hour is not recorded as done and a later
    // round can decide on it again.
    if (m_state.bGroupError) {
        m_state.bGroupError = false;
    } else if (entry && entry->HourInf()) {
        const auto inf = entry->HourInf();
        const auto point = entry->Action() == CLogProcessEntry::Archive ? inf->ArchivePoint()
            : entry->Action() == CLogProcessEntry::Standardise      ? inf->StandardPoint()
                                                                     : nullptr;
        // An hour whose information file is gone has no file to record the result in; saving here
        // would be wrong for it.
        if (point && !entry->InfGone()) {
            // The serial -1 is the mark for "done" and lasts only once Save() has written it to
            // the information file.
            point->setDaySerial(-1);
            if (!inf->Save())
                WriteDebugLog(QStringLiteral("Could not mark the hour as done in ") + inf->Filename(), dlProcedure);
        }
    }
    // The row goes whether the hour succeeded or not. lItemIndex stays, because the next row moves
    // up into this position.
    m_items.remove(m_state.lItemIndex);
    emit itemsChanged();
    ++m_state.lItemsDone;
    m_state.lFilesDone = 0;
}

// Removes the files of one hour by name form, the information file last, then the folder if it is
// empty. Success takes the row out of the list; an error is written to the action log and leaves
// the row standing.
void LogProcessor::deleteHour()
{
    const auto entry = m_state.oEntry;
    const auto log = entry->Log();
    const auto li = entry->loginf();
    setCurrentFile(QStringLiteral("Deleting Hour - ")
                   + QLocale().toString(DateTimeUtilities::ToDate(li->GetSDate(log->LogSegmentLength())), QLocale::ShortFormat));
    const QString infPath = entry->HourInf()->Filename();
    const QString folder = FileSystem::ParentFolder(infPath);
    const int hour = li->HourNumber;

    qint32 errNumber = 0;
    QString errText;
    int deleted = 0;
    QStringList gone;
    // Keeps the first error and goes on with the other files, so one file that cannot be removed
    // does not save the rest.
    const auto remove = [&](const QString& path) {
        QString why;
        if (HourFiles::removePlainFile(path, &why)) {
            ++deleted;
            gone << FileSystem::FileNameOf(path);
        } else if (errNumber == 0) {
            errNumber = 75;
            errText = why;
        }
    };
    // Both the hour folder and the day folder above it must be real folders, as a link at either
    // level would lead the deletion to another place.
    if (!HourFiles::isPlainFolder(folder) || !HourFiles::isPlainFolder(FileSystem::ParentFolder(folder))) {
        errNumber = 76;
        errText = QStringLiteral("Path not found");
    } else {
        const QString infName = FileSystem::FileNameOf(infPath);
        bool infThere = false;
        // Folders and links are listed too, so that an entry which bears a name of the hour but is
        // no regular file gets reported below.
        const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            if (!HourFiles::isHourFileName(name, hour))
                continue;
            const QString path = joinPath(folder, name);
            if (!HourFiles::isPlainFile(path)) {
                WriteDebugLog(QStringLiteral("Not a regular file, left alone: ") + path, dlProcedure);
                actionLog(QStringLiteral("Not a regular file, left alone: ") + path);
                // Such an entry is not counted as an error. It stays, and with it the folder,
                // since rmdir() does not remove a folder that still has something in it.
                continue;
            }
            if (name == infName) {
                infThere = true;
                continue;
            }
            remove(path);
        }
        // The information file goes last: while anything of the hour is left, a later pass finds
        // the hour by it and tries again.
        if (infThere && errNumber == 0)
            remove(infPath);
        // Nothing removed and nothing failed means there was nothing to delete; this counts as an
        // error so that the action log does not claim a deletion.
        if (deleted == 0 && errNumber == 0) {
            errNumber = 53;
            errText = QStringLiteral("File not found");
        }
    }
    if (errNumber != 0) {
        actionLog(QStringLiteral("ERROR deleting hour ") + CHourlyInf::FormatActionPoint(li) + QLatin1Char('(')
                  + QString::number(errNumber) + QLatin1Char(':') + errText + QLatin1Char(')'));
        // The failed row stays in the list, so the index has to step over it; after a success the
        // next row moves up instead.
        ++m_state.lItemIndex;
    } else {
        if (entry->InfGone())
            actionLog(QStringLiteral("Deleted hour ") + CHourlyInf::FormatActionPoint(li)
                      + QStringLiteral(", left without its information file: ") + gone.join(QStringLiteral(", ")));
        QDir().rmdir(folder);   // only when nothing else is left in it
        m_items.remove(m_state.lItemIndex);
        emit itemsChanged();
    }
    ++m_state.lItemsDone;
}

// Clears up converted files left in an hour folder by work that was broken off. With "130000A.wav"
// present, "arc130000A.mp3" is a leftover copy and is removed; with the source gone, it is the one
// recording left and becomes "130000A.mp3".
void LogProcessor::recoverTemporaries(const QString& hourPath)
{
    const QStringList names = QDir(hourPath).entryList(QDir::Files | QDir::NoDotAndDotDot);
    // The base names are gathered first, because a converted file can be listed before the source
    // it has to be compared with.
    QStringList segments;
    for (const QString& n : names)
        if (HourFiles::isSegmentName(n))
            segments << FileSystem::BaseName(n);
    for (const QString& name : names) {
        QString prefix, base;
        if (!HourFiles::splitTempName(name, &prefix, &base))
            continue;
        const QString path = joinPath(hourPath, name);
        if (!HourFiles::isPlainFile(path))
            continue;
        if (segments.contains(base)) {
            // The source is still there: this copy was never checked; it is made again.
            if (!m_bSaveArcs) {
                QString why;
                HourFiles::removePlainFile(path, &why);
                WriteDebugLog(QStringLiteral("Removed an unchecked converted file ") + path, dlProcedure);
            }
            continue;
        }
        // The source went but its replacement kept the converted name: give it the segment's name.
        const QString finalPath = joinPath(hourPath, base + QLatin1Char('.') + FileSystem::Extension(name));
        QString why;
        // The length is read before the rename, so a file that gives no playing time does not take
        // the segment's name. It stays under its converted name, and why is then empty in the
        // message.
        if (FileReencoder::GetAudioFileSeconds(path) > 0 && HourFiles::replaceFile(path, finalPath, &why))
            actionLog(QStringLiteral("Recovered audio file ") + base + QLatin1Char('.') + FileSystem::Extension(name));
        else
            WriteDebugLog(QStringLiteral("Could not recover ") + path + QStringLiteral(" ") + why, dlProcedure);
    }
}

// ---- End of a pass, waiting, tidy-up ----

void LogProcessor::endOfPass()
{
    // Stopped first: an active process timer is what processTick() and the queued call take as the
    // sign that the pass is still open.
    m_tmrProcess->stop();
    emit fileProgressChanged(100);
    emit hourProgressChanged(100);
    // A stopped pass skips the finishing lines, the folder tidy-up and the "complete" display, as
    // its work was not carried through.
    if (!m_bStopRequested) {
        m_state.bGroupError = false;
        for (qint32 i = 1; i <= m_logs.Count(); ++i)
            appendActionLog(*m_logs.Log(i), m_logs.Stream(i)->LogPath(), QStringLiteral("Finished Archiving Audio"));
        setCurrentFile(QStringLiteral("Removing empty folders"));
        PerformFolderTidyup();
        setCurrentFile(QStringLiteral("Processing Complete"));
        setCurrentFile(QString());
        SetProcessorActive(false);
        emit minimiseRequested();
    }
    send(QStringLiteral("IDLE"));
    // Both flags are cleared so that the next pass counts its rows afresh; with bListDone left
    // set, processLoop() would take no row at all.
    m_state.bProcessStarted = false;
    m_state.bListDone = false;
    if (m_bExitWhenDone || m_bStopRequested)
        unload();
    else
        m_tmrWait->start();
}

// Starts the next round once the clock shows another hour than the last round's and the minute has
// reached LogProcStart. With the default 5 and a last hour of 13, nothing happens until 14:05.
void LogProcessor::waitTick()
{
    if (m_bUserClosed) {
        unload();
        return;
    }
    touch();
    const QDateTime now = platform::Clock::now();
    if (now.time().hour() != m_iLastProcessedHour) {
        // Read at each tick in the new hour, so a changed setting takes effect without restarting
        // the program.
        m_state.iLogProcStart = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, m_cmd.key, QStringLiteral("LogProcStart"), 5);
        if (now.time().minute() >= m_state.iLogProcStart && !m_bStopRequested) {
            m_tmrWait->stop();
            RestartProcessing();
        }
    }
    // This is where a SHUTDOWN message received while waiting takes effect.
    if (!m_tmrProcess->isActive() && m_bStopRequested)
        unload();
}

// Runs beside the other stages from start() until unload(), whichever of them is active. The free
// space source is optional; without one the cleaner keeps its own.
void LogProcessor::clearUpDebugTick()
{
    DebugLogCleaner cleaner(DebugLog::currentFolder());
    if (m_freeSpaceSource)
        cleaner.setFreeSpaceSource(m_freeSpaceSource);
    const QStringList gone = cleaner.run(platform::Clock::now().date());
    for (const QString& name : gone)
        WriteDebugLog(QStringLiteral("Deleted the old debug log ") + name + QStringLiteral(" to free disk space"), dlProcedure);
}

// Removes day folders in two passes: the first marks the days in which nothing needs keeping, the
// second empties and removes them. Today's folder is left out. One entry that must stay keeps its
// whole day, so an hour without its information file is not removed here while another hour of
// that day still has one.
void LogProcessor::PerformFolderTidyup()
{
    struct Marked {
        qint32 logIndex;
        QString logPath;
        QString day;
    };
    QList<Marked> marked;
    const SDate now = DateTimeUtilities::Now();
    for (qint32 i = 1; i <= m_logs.Count(); ++i) {
        const auto log = m_logs.Log(i);
        const QString logPath = m_logs.Stream(i)->LogPath();
        const QString today = log->GetDateFolder(now.Day);
        const QStringList days = QDir(logPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
        for (const QString& day : days) {
            const QString dayPath = joinPath(logPath, day);
            if (!HourFiles::isDayFolderName(day) || !HourFiles::isPlainFolder(dayPath) || day == today)
                continue;
            // A day folder with no entries keeps this false and is marked, so empty days go too.
            bool keep = false;
            const QStringList entries = QDir(dayPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
            for (const QString& entry : entries) {
                const QString entryPath = joinPath(dayPath, entry);
                if (!HourFiles::isHourFolderName(entry) || !HourFiles::isPlainFolder(entryPath)) {
                    keep = true;   // something that is not ours: the day stays
                    break;
                }
                const QString inf = platform::findPathNoCase(joinPath(entryPath, entry + QStringLiteral("00.inf")));
                // An hour that still has its information file belongs to the normal deletion in
                // deleteHour(), and its day must wait for that.
                if (QFileInfo::exists(inf) || QFileInfo(inf).isSymLink()) {
                    keep = true;
                    break;
                }
                try {
                    const auto li = log->GetLIFromFileName(inf);
                    if (!li) {
                        keep = true;
                        break;
                    }
                    // With a delete period of 48 hours, an hour of 13:00 is due at 13:00 two days
                    // later, and until then its day is kept.
                    const SDate due = li->AddHours(log->DeleteHours()).GetSDate(log->LogSegmentLength());
                    if (DateTimeUtilities::IsLater(due, now)) {
                        keep = true;
                        break;
                    }
                } catch (const std::exception& e) {
                    WriteDebugLog(QStringLiteral("RT ERROR: ") + QString::fromUtf8(e.what()), dlProcedure);
                    // When the age of an hour cannot be worked out, its day is kept.
                    keep = true;
                    break;
                }
            }
            if (!keep)
                marked.append({i, logPath, day});
        }
    }
    for (const Marked& m : marked) {
        const QString dayPath = joinPath(m.logPath, m.day);
        const QStringList hours = QDir(dayPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
        for (const QString& hour : hours) {
            const QString hourPath = joinPath(dayPath, hour);
            // Checked again because the folders may have changed since the day was marked.
            if (!HourFiles::isHourFolderName(hour) || !HourFiles::isPlainFolder(hourPath))
                continue;
            const int hh = hour.left(2).toInt();
            QStringList audio;
            for (const QString& name : QDir(hourPath).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                QString why;
                // The order matters: the file is removed in the middle test, so a name reaches the
                // list only after its removal worked, and only if it is audio. Other files of the
                // hour go without being named.
                if (HourFiles::isHourFileName(name, hh) && HourFiles::removePlainFile(joinPath(hourPath, name), &why)
                    && HourFiles::isSegmentName(name))
                    audio << name;
            }
            // Audio of an hour without its information file goes with its day: said where the log's
            // other deletions are.
            if (!audio.isEmpty())
                appendActionLog(*m_logs.Log(m.logIndex), m.logPath,
                                QStringLiteral("Deleted audio files of ") + m.day + QLatin1Char('/') + hour
                                    + QStringLiteral(", left without its information file: ") + audio.join(QStringLiteral(", ")));
            // Removes an empty folder only. A file with a foreign name keeps the hour folder, then
            // the day folder too, and that is logged below.
            QDir().rmdir(hourPath);
        }
        if (!QDir().rmdir(dayPath))
            WriteDebugLog(QStringLiteral("Could not remove the day folder ") + dayPath, dlProcedure);
    }
}
