// The client's marks: loading the day's system and user marks, the update of the newest hour, and
// the relay of the list's events.
#include "clientlib/src/clientengine.h"
#include "clientlib/src/marklistimpl.h"

#include "platform/widgetry/datetimeutilities.h"
#include "shared/logmodel/clog.h"

#include <cmath>

namespace avclient {

// Raises LoadUnloadMarks on each call, even when the value stays the same, so one loadMarks with a
// log open raises it twice.
void CAVClient::Engine::setMarksLoaded(bool loaded)
{
    m_marksLoaded = loaded;
    ev().LoadUnloadMarks();
}

void CAVClient::Engine::AddMark(int32_t lPosition, const std::shared_ptr<CMark>& oMark)
{
    ev().AddMark(lPosition, oMark);
}

void CAVClient::Engine::RemoveMark(const std::shared_ptr<CMark>& oMark)
{
    ev().RemoveMark(oMark);
}

// Also drops the loaded flag, so a later loadDayMarks reads nothing unless automatic loading is on
// or loadMarks sets the flag again.
void CAVClient::Engine::ClearMarks()
{
    ev().ClearMarks();
    setMarksLoaded(false);
}

void CAVClient::Engine::loadMarks()
{
    // Set before the read, because loadDayMarks checks this flag and would skip the files when
    // automatic loading is off.
    setMarksLoaded(true);
    ev().BeginMarksUpdate();
    loadDayMarks();
    ev().EndMarksUpdate();
}

void CAVClient::Engine::loadDayMarks()
{
    // Without a log there is no folder to read from: nothing is loaded.
    if ((m_marksLoaded || m_autoLoadMarks) && logOpen()) {
        readDayMarks(0, false);
        readDayMarks(2, false);
        // A day read through automatic loading alone counts as loaded from here on.
        setMarksLoaded(true);
    }
    ev().CurrentOperation("");
}

void CAVClient::Engine::updateMarks()
{
    if (!logOpen() || !m_tmrUpdateMarks.isActive())
        return;
    // The update reads the newest hour only, so it is skipped while the position stands on a day
    // other than today.
    if (DateTimeUtilities::StoredToLocal(DateTimeUtilities::CurrentSDate()).Day != m_posDate)
        return;
    ev().BeginMarksUpdate();
    readDayMarks(0, true);
    ev().EndMarksUpdate();
}

// Kind 0 rereads modes 0, 1, 3 and 4 from the .smk files, other kinds mode 2 from the .umk files.
// An update ignores kind and clears nothing itself.
void CAVClient::Engine::readDayMarks(int kind, bool update)
{
    CMarkList::Impl& list = m_marks->impl();
    if (update) {
        const ::SDate latest = DateTimeUtilities::MakeSDate(m_latestDate, m_latestTime);
        // Taken before the DST adjustment: the marks get the local hour, while the file is found
        // by stored time. 49500 seconds give hour 13.
        const auto hour = int16_t(std::floor(latest.Seconds / 3600));
        if (!m_log)
            return;
        const ::SDate stored = DateTimeUtilities::AdjustForDST(latest, m_dstFallback);
        if (stored.Day < 0)
            return;
        const QString file = m_logPath + QLatin1Char('/') + m_log->GetHourFolderSD(stored) + QLatin1Char('/')
                             + m_log->GetHourFileNameSD(stored) + QStringLiteral(".smk");
        // Marks still open when the hour ended are closed in the old hour's file: read it once more
        // before moving on, so they are not lost.
        if (!list.sLastMarkFile.isEmpty() && list.sLastMarkFile != file && list.sLastMarkFile.startsWith(m_logPath))
            list.ReadMarks(list.sLastMarkFile, list.lastHour, true, list.lastDupe);
        list.ReadMarks(file, hour, true, ddhNeither);
        return;
    }
    if (kind == 0) {
        ev().CurrentOperation("Reading System Marks");
        for (int mode : {0, 1, 3, 4}) {
            m_marks->setMode(mode);
            m_marks->Clear();
        }
    } else {
        ev().CurrentOperation("Reading User Marks");
        m_marks->setMode(2);
        m_marks->Clear();
        ev().ClearMarks();
    }
    int32_t day = m_posDate;
    if (day == 0 && m_log)
        day = m_log->LastLog.DaySerial();
    // A repeated hour is read twice. If hour 1 repeats, i = 1 is read as ddhSavings; the next pass
    // steps i back from 2 to 1 and reads it as ddhStandard, then hour 2 follows.
    bool repeatedSeen = false, secondDone = false;
    for (int i = 0; i < 24; ++i) {
        ::SDate local = DateTimeUtilities::MakeSDate(day, i * 3600.0);
        int hourKind = DateTimeUtilities::HourKind(local);
        bool second = false;
        if (repeatedSeen && !secondDone) {
            --i;
            local = DateTimeUtilities::MakeSDate(day, i * 3600.0);
            hourKind = DateTimeUtilities::HourKind(local);
            secondDone = true;
            second = true;
        } else if (hourKind == DateTimeUtilities::hkRepeated && !repeatedSeen) {
            repeatedSeen = true;
        }
        // Stays 1 through the first pass of a repeated hour and is 0 from its second pass to the
        // end of the day; without a repeated hour it is 1 throughout.
        const int choice = (repeatedSeen && (second || secondDone)) ? 0 : 1;
        const ::SDate stored = DateTimeUtilities::AdjustForDST(local, choice);
        // An hour skipped by the clock change has no file to read, but its progress is still
        // reported.
        if (hourKind != DateTimeUtilities::hkSkipped && stored.Day >= 0) {
            const QString folder = m_log->GetHourFolderSD(stored);
            const QString name = m_log->GetHourFileNameSD(stored);
            enDSTDuplicateHourType dupe = ddhNeither;
            if (hourKind == DateTimeUtilities::hkRepeated)
                dupe = second ? ddhStandard : ddhSavings;
            if (kind == 0) {
                list.ReadMarks(m_logPath + QLatin1Char('/') + folder + QLatin1Char('/') + name + QStringLiteral(".smk"),
                               int16_t(i), false, dupe);
            } else {
                // Only user marks can live in the alternative location; system marks are read from
                // the log's own path.
                const QString alt = m_log->AltCommentLoc();
                const QString base = alt.isEmpty() ? m_logPath : alt;
                list.ReadMarks(base + QLatin1Char('/') + folder + QLatin1Char('/') + name + QStringLiteral(".umk"),
                               int16_t(i), false, dupe);
            }
        }
        // Hour 12 gives 50 and hour 23 gives 96, so 100 is not reported here.
        ev().CurrentOpProgress(int16_t(std::nearbyint(i / 24.0 * 100)));
    }
}

void CAVClient::Engine::setAutoLoadMarks(bool on)
{
    // An unchanged setting must not reload the day. Switching off leaves the loaded marks in
    // place.
    if (on == m_autoLoadMarks)
        return;
    m_autoLoadMarks = on;
    if (logOpen() && on)
        loadMarks();
}

// updateMarks tests this same timer, so stopping it also makes a direct call return without
// reading.
void CAVClient::Engine::setAutoUpdateMarks(bool on)
{
    if (on)
        m_tmrUpdateMarks.start();
    else
        m_tmrUpdateMarks.stop();
}

}  // namespace avclient
