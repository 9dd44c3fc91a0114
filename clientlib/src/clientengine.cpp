// The client's frame: creation and release, opening and closing a log folder, the recorded range
// and the availability check, outputs and formats.
#include "clientlib/src/clientengine.h"
#include "shared/audiofiles/audioformattable.h"
#include "shared/general/settingskeys.h"
#include "shared/logmodel/logsettingsgroups.h"

#include "clientlib/src/formatconversion.h"
#include "clientlib/src/playcontrolimpl.h"

#include "platform/errors/raisederror.h"
#include "platform/profile/ansi.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/general/bdgeneral.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logmodel/segmentfilename.h"
#include "shared/audiofiles/multimediaapi.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/iaudioformat.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace avclient {

void debugLine(const QString& text, int level, int nesting)
{
    WriteDebugLog(text, level, nesting);
}

// The length is passed along, so the text may hold null characters; the bytes are read as UTF-8,
// which is also what toStd gives back.
QString toQ(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string toStd(const QString& text)
{
    return text.toStdString();
}

// The once flag makes the choice for the whole process. A file already set when the first call
// comes is kept, and since later calls do nothing, a file set afterwards is never overwritten from
// here.
void useInstalledWmaProfilesByDefault()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!AVAudio::WMAProfileFile().isEmpty())
            return;
        const QString profiles = CAudioWMA::InstalledProfileFile();
        AVAudio::SetWMAProfileFile(profiles);
        debugLine(QStringLiteral("WMA profile file: ") + profiles, dlProcedure);
        // A profile file with a problem is still set; the problem only reaches the debug log, so
        // creating a client does not fail over it.
        if (const QString problem = CAudioWMA::ProfileFileProblem(profiles); !problem.isEmpty())
            debugLine(problem, dlProcedure);
    });
}

CAVClient::Engine::Engine(CAVClient& owner, bool installCrashHandler)
    : m_owner(owner), m_crashHandler(installCrashHandler)
{
    const int before = GeneralUtilities::DebugLevel();
    if (RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, SettingsKeys::kProductKey,
                                 QStringLiteral("DebugInitialise"), 0) == 1)
        GeneralUtilities::SetDebugLevel(5);
    debugStart(QStringLiteral("CAVClient::Initialise"));
    // The crash filter is the host's to choose: a player keeps its own handlers unless it asks.
    if (m_crashHandler)
        InstallExceptionFilter();
    // Before any format object is made: a WMA format reads the profile file when it is created.
    useInstalledWmaProfilesByDefault();
    // An empty settings object stands in until a log is opened, so there is one to ask from the
    // start.
    m_log = std::make_unique<CLog>();
    m_marks = std::make_unique<CMarkList>();
    // The engine is the list's IMarkListEvents: AddMark, RemoveMark and ClearMarks are its side of
    // this link.
    m_marks->impl().relay = this;
    setMarksLoaded(false);
    // Only the intervals are set here. Range polling starts when setArvoPath has opened a log and
    // stops in closeArvo. The preload timer is single shot, so each start gives one call of
    // onPreLoad.
    m_tmrUpdateLogs.setInterval(15000);
    m_tmrUpdateMarks.setInterval(30000);
    m_tmrPreLoad.setInterval(100);
    m_tmrPreLoad.setSingleShot(true);
    // updateLogRange catches a failed range search itself; this catches whatever escapes from the
    // rest of it, so that one bad tick is logged and does not leave the timer's handler.
    connect(&m_tmrUpdateLogs, &platform::ClockTimer::timeout, this, [this] {
        try {
            updateLogRange(false);
        } catch (const std::exception& e) {
            debugLine(QStringLiteral("ERROR: range update: ") + QString::fromUtf8(e.what()));
        }
    });
    connect(&m_tmrUpdateMarks, &platform::ClockTimer::timeout, this, [this] {
        try {
            if (m_marksLoaded)
                updateMarks();
        } catch (const std::exception& e) {
            debugLine(QStringLiteral("ERROR: marks update: ") + QString::fromUtf8(e.what()));
        }
    });
    connect(&m_tmrPreLoad, &platform::ClockTimer::timeout, this, &Engine::onPreLoad);
    initialisePlayerCompression();
    debugEnd(QStringLiteral("CAVClient::Initialise"));
    Q_UNUSED(before);
    GeneralUtilities::SetDebugLevel(0);
}

// Nothing may be thrown out of a destructor, as that would end the process, so a failure while
// closing is only logged.
CAVClient::Engine::~Engine()
{
    debugStart(QStringLiteral("CAVClient::Terminate"));
    try {
        closeArvo();
    } catch (const std::exception& e) {
        debugLine(QStringLiteral("ERROR: closing: ") + QString::fromUtf8(e.what()));
    }
    // QObject would drop the connections itself, but only in its base destructor, after the
    // members here are gone. Disconnecting first keeps a late player signal from reaching a
    // half-destroyed engine.
    if (GWavePlay* p = player())
        p->disconnect(this);
    terminatePlayerCompression();
    if (m_crashHandler)
        RemoveExceptionFilter();
    debugEnd(QStringLiteral("CAVClient::Terminate"));
}

// Falls back to 60 without a settings object or when the length is zero or negative, so callers
// can pass the result on unchecked.
qint16 CAVClient::Engine::segmentLength() const
{
    const qint16 length = m_log ? m_log->LogSegmentLength() : 60;
    return length > 0 ? length : 60;
}

// An empty path closes the log; otherwise an open log is closed before the new one is tried, so a
// failed open does not bring the old one back. Nothing is returned or thrown for a failed load:
// m_logPath is set only once the settings have given a name, and logOpen() tells the outcome.
void CAVClient::Engine::setArvoPath(const QString& pathIn)
{
    QString path = pathIn;
    if (path.isEmpty()) {
        closeArvo();
    } else {
        if (logOpen())
            closeArvo();
        try {
            bool namedFile = false;
            const QFileInfo info(path);
            // A path to a file stands for the folder it lies in. Naming one also lets the load be
            // tried where the settings file is not found; a bare folder without that file is
            // passed over without an error.
            if (info.exists() && info.isFile()) {
                path = FileSystem::ParentFolder(path);
                namedFile = true;
            }
            const bool hasSettings = QFileInfo(CLog::SettingsFilePath(path)).isFile();
            if (hasSettings || namedFile) {
                m_log = std::make_unique<CLog>();
                ev().CurrentOperation("Loading Log Settings");
                m_log->LoadLog(path, LogSettings::All & ~LogSettings::DefaultsFirst);
                // This operation text carries a value for the host: the caption is appended
                // directly to the keyword, as in SET_SILENCE_CAPTIONAudio when silences are
                // inverted.
                ev().CurrentOperation(std::string("SET_SILENCE_CAPTION") + (m_log->InvertSilences() ? "Audio" : "Silences"));
                // Done while m_logPath is still empty, so it searches no range and its seek is
                // refused. The range is found once, below, when the path is in place.
                setCurrentOutput(1);
                ev().CurrentOperation("Reading Log Settings");
                // An empty name counts as no log loaded: the path stays empty and the timer is
                // stopped below.
                if (!m_log->Name().isEmpty()) {
                    m_logPath = path;
                    // Segment counts kept from a log opened earlier must not be used for this one.
                    m_cacheValid = false;
                    ev().CurrentOperation("Update Log Range");
                    updateLogRange(false);
                    // Mode 2 tells the host the availability even when it equals the last known
                    // state, which the update just above would keep to itself.
                    checkLogAvailable(true, 2);
                    m_tmrUpdateLogs.start();
                    (void)seekToPosition(m_log->LastLog.DaySerial(), m_log->LastLog.GetTime(segmentLength()), false);
                }
            }
        } catch (const std::exception& e) {
            debugLine(QStringLiteral("ERROR: opening ") + pathIn + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    }
    // Also reached after a failed open: the range is polled only while a log is open.
    if (!logOpen())
        m_tmrUpdateLogs.stop();
    ev().CurrentOperation("");
}

// May be called with nothing open: the state is cleared all the same and only the result differs.
// Playback is stopped first, while the path and the segment readers are still in place for it.
int32_t CAVClient::Engine::closeArvo()
{
    const bool wasOpen = logOpen();
    if (wasOpen)
        (void)stopWithReason(avcArvoClosing);
    closeGetAudioBuffer();
    // Clear is given no kind, so each one is selected before it is emptied.
    for (int mode : {mltHardware, mltSilence, mltDLS, mltUser, mltSerial}) {
        m_marks->setMode(mode);
        m_marks->Clear();
    }
    setMarksLoaded(false);
    m_logPath.clear();
    m_posDate = -1;
    m_posTime = -1;
    if (m_current)
        m_current->close();   // a reader's close loses nothing
    m_current.reset();
    m_currentLog = CLogInfo();
    if (m_next)
        m_next->close();
    m_next.reset();
    m_nextLog.reset();
    // Audio read ahead and a pending stop belong to the closed log and must not carry over to the
    // next one.
    m_feed.clear();
    m_draining.reset();
    m_tmrUpdateLogs.stop();
    m_tmrPreLoad.stop();
    // An empty settings object stays, so the pass-through getters answer with defaults.
    m_log = std::make_unique<CLog>();
    // A latest date or time of -1 is what checkLogAvailable takes as no recorded range.
    m_earliestDate = m_latestDate = m_recordedEndDate = -1;
    m_earliestTime = m_latestTime = m_recordedEndTime = -1;
    return wasOpen ? avcOK : avcErrNoLog;
}

// Runs on the timer, on opening and on a change of output. The old range is kept for comparison,
// and the members are assigned only after the whole search has returned, so a search that throws
// leaves the former range standing. Such a failure is logged, and the result is still 0.
int32_t CAVClient::Engine::updateLogRange(bool forceEvents)
{
    if (!logOpen())
        return avcErrNoLog;
    const int32_t ed = m_earliestDate, ld = m_latestDate;
    const float et = m_earliestTime, lt = m_latestTime;
    try {
        const RecordedRange range = findRecordedRange();
        m_earliestDate = range.earliestDate;
        m_earliestTime = range.earliestTime;
        m_latestDate = range.latestDate;
        m_latestTime = range.latestTime;
        m_recordedEndDate = range.endDate;
        m_recordedEndTime = range.endTime;
    } catch (const std::exception& e) {
        debugLine(QStringLiteral("ERROR: UpdateLogRange: ") + QString::fromUtf8(e.what()));
    }
    // The recorded end is left out of the comparison: audio growing from 10.2 to 10.7 seconds of a
    // segment moves the end but not the latest whole second, and raises no event.
    if (ed != m_earliestDate || et != m_earliestTime || ld != m_latestDate || lt != m_latestTime)
        ev().LogRangeUpdated();
    checkLogAvailable(true, forceEvents ? 2 : 1);
    return 0;
}

namespace {

// A log folder's day folders ("yyyyMMdd") as stored day serials, in order.
std::vector<int32_t> dayFoldersOf(const QString& logPath)
{
    std::vector<int32_t> days;
    for (const QString& name : QDir(logPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The length is checked before parsing, and a name that is no real date, such as 20240230,
        // is skipped, so other folders in the log do no harm.
        const QDate date = name.size() == 8 ? QDate::fromString(name, QStringLiteral("yyyyMMdd")) : QDate();
        if (date.isValid())
            days.push_back(DateTimeUtilities::DaySerial(date));
    }
    std::sort(days.begin(), days.end());
    return days;
}

// A day folder's hour folders ("HH00") as hours, in order.
std::vector<int> hourFoldersOf(const QString& dayFolder)
{
    std::vector<int> hours;
    for (const QString& name : QDir(dayFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int hour = name.left(2).toInt(&ok);
        // "0900" gives 9; "0930" fails on its ending and "2400" on the range.
        if (ok && name.size() == 4 && name.endsWith(QLatin1String("00")) && hour >= 0 && hour < 24)
            hours.push_back(hour);
    }
    std::sort(hours.begin(), hours.end());
    return hours;
}

}  // namespace

// Walks days, then hours, from the end the direction starts at, and takes the nearest matching
// file of the first hour that has one. Only names and sizes are looked at; no audio file is
// opened.
std::optional<::SDate> CAVClient::Engine::segmentOnDisk(int direction, std::optional<::SDate> bound) const
{
    // Nearest the end looked from first; nothing past the bound.
    const auto beyond = [&](int32_t day, int second) {
        if (!bound)
            return false;
        // Computed in double because a day serial in the tens of thousands times 86400 no longer
        // fits 32 bits. A segment exactly at the bound counts as beyond it, so the bound itself is
        // never returned.
        const double at = day * 86400.0 + second, limit = bound->Day * 86400.0 + bound->Seconds;
        return direction > 0 ? at >= limit : at <= limit;
    };
    // Output 1 gives code 65, the letter A; output 2 gives B.
    const QChar letter = QChar(char16_t(64 + m_output));
    std::vector<int32_t> days = dayFoldersOf(m_logPath);
    if (direction < 0)
        std::reverse(days.begin(), days.end());
    for (const int32_t day : days) {
        // A day is judged by its edge nearest the start of the search, its first second going
        // forward and its last going back. If even that is beyond the bound, so are all the days
        // after it in the walk.
        if (beyond(day, direction > 0 ? 0 : 86399))
            break;
        const QString dayFolder = m_logPath + QLatin1Char('/') + m_log->GetDateFolder(day);
        std::vector<int> hours = hourFoldersOf(dayFolder);
        if (direction < 0)
            std::reverse(hours.begin(), hours.end());
        for (const int hour : hours) {
            // The same test for an hour: going forward with a bound at 09:30, hour 9 starts at
            // 32400, before 34200, and is searched; hour 10 ends the search.
            if (beyond(day, hour * 3600 + (direction > 0 ? 0 : 3599)))
                return std::nullopt;
            std::optional<int> found;
            const QDir folder(m_logPath + QLatin1Char('/') + m_log->GetHourFolder(day, qint16(hour)));
            for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
                const auto parsed = SegmentFileName::parse(name);
                // The hour in the name must agree with the folder, and empty files do not count as
                // recorded audio.
                if (!parsed || parsed->hour != hour || parsed->output.toUpper() != letter || !IsAudioFile(name)
                    || QFileInfo(folder.filePath(name)).size() <= 0)
                    continue;
                const int second = parsed->secondOfHour();
                // Keeps the earliest second going forward and the latest going back, so the order
                // of the directory listing does not matter.
                if (!found || (direction > 0 ? second < *found : second > *found))
                    found = second;
            }
            // Later hours in the walk lie farther off, so this one settles the answer. With a
            // bound at 09:30 and only a 09:40 file in hour 9, the result is nothing.
            if (found)
                return beyond(day, hour * 3600 + *found) ? std::nullopt
                                                         : std::optional(DateTimeUtilities::MakeSDate(day, hour * 3600.0 + *found));
        }
    }
    return std::nullopt;
}

// Starts from the first and last segments the settings name, corrects both by the files on disk,
// then measures the last one's audio. It changes no range member itself; updateLogRange takes over
// the result.
CAVClient::Engine::RecordedRange CAVClient::Engine::findRecordedRange()
{
    RecordedRange range;
    m_log->LoadFirstLastLog(m_logPath);
    const qint16 length = segmentLength();
    // The range is kept in stored time; positions are local, so it is turned to local time here.
    auto local = [](const ::SDate& stored, double after, int32_t& day, float& time) {
        const ::SDate s = DateTimeUtilities::StoredToLocal(DateTimeUtilities::MakeSDate(stored.Day, stored.Seconds));
        day = s.Day;
        time = std::floor(s.Seconds + after);
    };
    // Without a last segment only the start can be given. The latest position stays at -1, so the
    // log counts as not available.
    if (m_log->LastLog.DaySerial() < 0) {
        if (m_log->FirstLog.DaySerial() >= 0)
            local(m_log->FirstLog.GetSDate(length), 0, range.earliestDate, range.earliestTime);
        return range;
    }
    // The settings name the first segment recorded and the one closed last. A clock set back
    // records before the first or beside what it recorded, and the segment closed last is then not
    // the latest; an output may lack the last segment another has: what the output's files hold
    // counts too (a file is named only once whole).
    const auto earlier = [](const ::SDate& a, const ::SDate& b) { return a.Day < b.Day || (a.Day == b.Day && a.Seconds < b.Seconds); };
    std::optional<::SDate> first;
    ::SDate last = m_log->LastLog.GetSDate(length);
    if (m_log->FirstLog.DaySerial() >= 0) {
        first = m_log->FirstLog.GetSDate(length);
        if (earlier(last, *first))
            std::swap(*first, last);
        // Looks strictly before the first segment known, so nothing found means that segment
        // stands.
        if (const auto onDisk = segmentOnDisk(+1, *first))
            first = onDisk;
    }
    // Searched without a bound, so the result may also be earlier than the segment the settings
    // name, as when this output lacks the last one.
    if (const auto onDisk = segmentOnDisk(-1, std::nullopt))
        last = *onDisk;
    if (first)
        local(*first, 0, range.earliestDate, range.earliestTime);
    // The last segment's files may end short of its span (a stop, a failure, a start in the
    // middle of it). The latest position is the start of the last second holding any of its
    // audio; the recorded audio itself ends with its last frame.
    const double audio = segmentAudioEnd(last);
    // With 60 segments in the hour the span is 60 seconds.
    const double span = 3600.0 / segmentsInHour(hourInfoPath(last));
    // When the audio cannot be measured, the segment is taken to be full.
    const double held = audio >= 0 ? audio : span;
    // 42.3 seconds held give 43 - 1 = 42, and a full 60 give 59, not the next segment's first
    // second. The small allowance keeps a rounding excess such as 60.0000001 at 59, and the clamp
    // holds the result within the span.
    const int lastSecond = std::clamp(int(std::ceil(held - 1e-6)) - 1, 0, std::max(0, int(std::ceil(span - 1e-6)) - 1));
    local(last, lastSecond, range.latestDate, range.latestTime);
    float startTime = 0;
    // Only the start is converted to local time; the length is added afterwards in double. A
    // segment starting at 86340 with 60 seconds held reaches 86400, which the loop turns into
    // second 0 of the next day.
    local(last, 0, range.endDate, startTime);
    double end = double(startTime) + held;
    for (; end >= 86400.0; end -= 86400.0)
        ++range.endDate;
    range.endTime = float(end);
    // Late in the day a float moves in steps of about 0.008 seconds, so the conversion may round
    // down to before the last frame's end. One step up keeps the end at or after it.
    if (double(range.endTime) < end)
        range.endTime = std::nextafter(range.endTime, 86400.0f);
    return range;
}

// Keeps the measurement of one segment, the last one asked for, so that the regular range update
// does not reopen unchanged files.
double CAVClient::Engine::segmentAudioEnd(const ::SDate& stored)
{
    // Its files are opened again only when they have changed.
    const std::vector<SegmentFile> files = segmentFiles(stored);
    if (files.empty())
        return -1;
    QString signature;
    for (const SegmentFile& f : files) {
        const QFileInfo info(f.path);
        // Size and modification time show a file that has grown or been replaced; the noted runs
        // are included because they can change while the audio file does not.
        signature += f.path + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|')
                     + QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char('|')
                     + (f.noted ? RecordedRuns::format(*f.noted) : QString()) + QLatin1Char('\n');
    }
    if (signature != m_lastSegment.signature) {
        // Stored as -1 before the files are opened, so a failure is remembered too and not tried
        // again until the signature changes.
        m_lastSegment = MeasuredSegment{signature, -1};
        try {
            // The PCM format is only what the reader needs to open; nothing but its end position
            // is used.
            const auto reader = SegmentReader::open(files, 3600.0 / segmentsInHour(hourInfoPath(stored)),
                                                    WaveFormatRecord::pcm(44100, 2, 16), fileOpener());
            if (reader)
                m_lastSegment.seconds = reader->end();
        } catch (const std::exception& e) {
            debugLine(QStringLiteral("ERROR: the length of ") + files.front().path + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    }
    return m_lastSegment.seconds;
}

// Available means a settings file that is not empty and, with checkRange, a known latest position.
// Event mode 0 stays silent, 1 reports a change only and 2 always reports. Without an open log no
// event is sent.
bool CAVClient::Engine::checkLogAvailable(bool checkRange, int eventMode)
{
    if (!logOpen())
        return false;
    bool available = QFileInfo(CLog::SettingsFilePath(m_logPath)).isFile()
                     && FileSystem::FileLength(CLog::SettingsFilePath(m_logPath)) > 0;
    if (checkRange && (m_latestDate == -1 || m_latestTime == -1))
        available = false;
    const bool was = m_logsAvailable;
    m_logsAvailable = available;
    if (eventMode != 0 && (eventMode == 2 || was != available)) {
        if (available)
            ev().LogsAvailable();
        else
            ev().LogsNotAvailable();
    }
    return available;
}

void CAVClient::Engine::setCurrentOutput(int32_t output)
{
    // Set before the range update, which picks the segment files by the letter of m_output.
    m_output = output;
    // The range is the output's: another output may lack a segment the first one has.
    if (logOpen())
        updateLogRange(false);
    (void)seekToPosition(m_posDate, m_posTime, true);   // refused without a log: the output is kept all the same
    ev().OutputFormatChange();
}

// The index counts from 0, and the format given is that of period 0.
std::shared_ptr<IAudioFormat> CAVClient::Engine::productionFormat(int index) const
{
    // A settings object that loaded no log (a new client, after a close or a failed open) may
    // count outputs it holds no periods for: such an output has no format.
    if (!m_log || index < 0 || index >= m_log->OutputFormatCount())
        return nullptr;
    try {
        const auto periods = m_log->AudioFormat(index);
        return periods ? periods->Period(0) : nullptr;
    } catch (const RaisedError&) {
        return nullptr;
    }
}

int32_t CAVClient::Engine::outputFormatCount() const
{
    int32_t count = 0;
    for (int i = 0; m_log && i < m_log->OutputFormatCount(); ++i) {
        const auto f = productionFormat(i);
        if (f && f->FormatType() > 0)
            ++count;
    }
    return count;
}

// Numbers only the outputs that have a format, as outputFormatCount counts them. If the first
// output has none and the next two do, number 1 gives the name of the second.
std::string CAVClient::Engine::outputFormatName(int32_t outputNum) const
{
    int32_t seen = 0;
    for (int i = 0; m_log && i < m_log->OutputFormatCount(); ++i) {
        const auto f = productionFormat(i);
        if (f && f->FormatType() > 0 && ++seen == outputNum)
            return toStd(m_log->OutputFormatName(i + 1));
    }
    return {};
}

// Here outputNum is the place among all the outputs of the log, so 1 is index 0. Periods run from
// 0 to 2; anything else, or a failure to get the format, gives nothing.
std::optional<CommonFormat> CAVClient::Engine::outputFormat(int32_t outputNum, int32_t period) const
{
    if (!m_log || outputNum < 1 || outputNum > m_log->OutputFormatCount() || period < 0 || period > 2)
        return std::nullopt;
    std::shared_ptr<IAudioFormat> f;
    try {
        const auto periods = m_log->AudioFormat(outputNum - 1);
        f = periods ? periods->Period(period) : nullptr;
    } catch (const RaisedError&) {
        return std::nullopt;
    }
    if (!f || f->FormatType() < aftNotAudio)
        return std::nullopt;
    return toPublic(f->Copy()->CommonFormat());
}

// Describes the file being played, not the output's settings, so the text is empty while no
// segment is open or its file offers no format.
std::string CAVClient::Engine::currentAudioFormatDesc(bool shortDesc) const
{
    const auto format = std::dynamic_pointer_cast<IAudioFormat>(m_current ? m_current->file() : nullptr);
    if (!format)
        return {};
    return toStd(shortDesc ? GetAVFormatDescription(format, true) : format->Description());
}

bool CAVClient::Engine::audioAvailable() const
{
    return m_current && m_current->hasAudio();
}

}  // namespace avclient
