// Playback: reading the segment files a second at a time, cutting the audio into pieces of the play
// control's buffer length, moving on to the next segment (preloaded shortly before), and stopping
// at the end of the recording or at the stop marker.
#include "clientlib/src/clientengine.h"

#include "clientlib/src/channelmode.h"
#include "clientlib/src/playcontrolimpl.h"

#include "platform/wave/wavedevices.h"
#include "platform/profile/inifile.h"
#include "platform/profile/ansi.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/filesystem.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/logmodel/clog.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/iaudioformat.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>

namespace avclient {

namespace {
const QString kStart = QStringLiteral("StartPlayback");
const QString kPause = QStringLiteral("PausePlayback");
const QString kFill = QStringLiteral("CAVClient::FillBuffers");
const QString kLoadNext = QStringLiteral("CAVClient::LoadNextSegment");
// startPlayBack hands the engine's rate straight to the control, while the segment readers are
// told to deliver that same rate through m_playFormat. setSampleRate therefore checks a new rate
// against this table before either side can see it.
constexpr std::array<int32_t, 5> kPlayableRates = {8000, 11025, 22050, 44100, 48000};
}  // namespace

// The pointer leads into the object that m_playControl owns, so it holds only until the next
// setGlidewavePlay. It is null while no control is set, and callers test for that before using it.
GWavePlay* CAVClient::Engine::player() const
{
    return m_playControl ? &m_playControl->impl().control : nullptr;
}

// A null control is accepted and leaves the engine without a player, after which startPlayBack and
// seekToPosition refuse with their own error codes.
void CAVClient::Engine::setGlidewavePlay(std::shared_ptr<PlayControl> control)
{
    // The old control may live on through another owner of the shared pointer, so its signals are
    // cut before the pointer is replaced. Passing the same control again also ends up with one
    // connection per signal instead of two.
    if (GWavePlay* old = player())
        old->disconnect(this);
    m_playControl = std::move(control);
    if (GWavePlay* p = player()) {
        connect(p, &GWavePlay::BufferAvailable, this, &Engine::onBufferAvailable);
        connect(p, &StreamingControl::AudioLevelUpdate, this,
                [this](qint16 l, qint16 r) { ev().AudioLevelUpdate(l, r); });
    }
}

// Runs when the control hands a buffer back, and keeps playback going by refilling whatever is
// free. The CurrentBuffer event is raised before the stream is checked, so listeners also hear of
// buffers that come back after a stop.
void CAVClient::Engine::onBufferAvailable(qint32, qintptr address, qint32 length)
{
    // A device completion: nothing may escape into the event loop.
    try {
        ev().CurrentBuffer(intptr_t(address), length);
        if (!m_streamOpen)
            return;
        if (m_draining) {
            GWavePlay* p = player();
            if (p && p->NumberFreeBuffers() >= p->NumberWaveBuffers())
                finishDrain();
            return;
        }
        // -1 asks for every free buffer, not just the one reported here, so a fill that fell short
        // earlier is made up now.
        fillBuffers(-1);
    } catch (const std::exception& e) {
        debugLine(QStringLiteral("ERROR: feeding the play control: ") + QString::fromUtf8(e.what()));
    }
}

// Completes a stop that readBlock announced by setting m_draining, once the control holds no more
// queued audio. m_draining must have a value on entry.
void CAVClient::Engine::finishDrain()
{
    // Copied first, because the optional is emptied on the next line and stopWithReason empties it
    // again.
    const avcStopReason reason = *m_draining;
    m_draining.reset();
    // avcOther is the reason readBlock gives for the stop marker. Both markers are dropped then,
    // otherwise the next StartPlayback would jump back to the start marker and end at the same
    // place again.
    if (reason == avcOther) {
        setStart(-1, -1);
        setEnd(-1, -1);
    }
    (void)stopWithReason(reason);
}

// Timer slot that opens the following segment while the current one is still playing, so that
// readBlock finds m_next ready and need not search the folders at the moment of the change. If
// nothing is found here, readBlock searches once more when the current segment runs out.
void CAVClient::Engine::onPreLoad()
{
    try {
        // Stopping the timer makes this a single attempt per start. readBlock starts it again with
        // each block it reads near the end of a segment.
        m_tmrPreLoad.stop();
        if (!m_next) {
            // The search moves the position it is given, so it works on a copy and m_currentLog
            // keeps naming the segment being played.
            m_nextLog = m_currentLog;
            (void)loadNextSegment(m_next, *m_nextLog, m_playFormat);   // none found: the next file stays closed
        }
    } catch (const std::exception& e) {
        debugLine(QStringLiteral("ERROR: preloading: ") + QString::fromUtf8(e.what()));
    }
}

// Starts or resumes playback. The order is: refuse if something else is using the engine, move to
// the start marker, settle the format, open the stream if it is closed, queue the first pieces,
// and only then let the control run. The result is 0 or one of the avcErr codes.
int32_t CAVClient::Engine::startPlayBack()
{
    debugStart(kStart);
    if (!logOpen()) {
        debugExit(kStart, QStringLiteral("No Log"));
        return avcErrNoLog;
    }
    if (m_audioPlaying) {
        debugExit(kStart, QStringLiteral("Already Playing"));
        return avcErrAlreadyPlaying;
    }
    if (m_writingFile) {
        debugExit(kStart, QStringLiteral("Write audio file"));
        return avcErrWritingFile;
    }
    if (m_fetching) {
        debugExit(kStart, QStringLiteral("Getting buffer"));
        return avcErrFetching;
    }
    GWavePlay* p = player();
    if (!p) {
        debugExit(kStart, QStringLiteral("Player object is Nothing"));
        return avcErrNoPlayControl;
    }
    // -1 in either field means that no start marker is set. The marker is kept after use, so each
    // start returns to it until setStart(-1, -1) clears it.
    if (m_startTime > -1 && m_startDate > -1) {
        // With an open stream, seekToPosition would clear the buffers, fill them and start the
        // control by itself. This method does that work further down, so the restart is switched
        // off for this one seek and switched on again on both ways out, the exception included.
        m_restartAfterSeek = false;
        try {
            (void)seekToPosition(m_startDate, m_startTime, false);
        } catch (...) {
            m_restartAfterSeek = true;
            throw;
        }
        m_restartAfterSeek = true;
    }
    // The transfer size can still be unset although the format is ready:
    // initialisePlayerCompression works it out from the control's buffer length and leaves it
    // alone when there is no control.
    if (!m_conversionReady || m_transferSize <= 0)
        initialisePlayerCompression();
    // While this is set, fillBuffers makes no position updates for the pieces it queues, because
    // they are put in line before the control has been told to play.
    m_priming = true;
    // After a pause the stream is still open and this block is skipped, so the bytes waiting in
    // m_feed are kept and played on. A newly opened stream gets its rate and channels before
    // StartGlidewave and begins with an empty feed.
    if (!m_streamOpen) {
        p->setSampleRate(m_sampleRate);
        p->setNumberChannels(m_channels);
        p->setRaiseAudioLevelEvents(rleOnChange);
        m_streamOpen = true;   // before the start: the control reports its free buffers at once
        m_pieceCount = 0;
        m_feed.clear();
        m_draining.reset();
        p->StartGlidewave();
    }
    m_audioPlaying = true;
    fillBuffers(-1);
    m_priming = false;
    p->StartPlayback();
    ev().Playing();
    debugEnd(kStart);
    return 0;
}

// Holds the control but leaves m_streamOpen and m_feed as they are, which is what lets
// startPlayBack resume without opening the stream again. stopWithReason uses it as its first step,
// so the refusals here also decide whether a stop can happen.
int32_t CAVClient::Engine::pausePlayback()
{
    if (!logOpen()) {
        debugExit(kPause, QStringLiteral("No Log Open"));
        return avcErrNoLog;
    }
    if (!m_audioPlaying) {
        debugExit(kPause, QStringLiteral("Not Playing"));
        return avcErrNotPlaying;
    }
    if (m_writingFile) {
        debugExit(kPause, QStringLiteral("Write Audio File"));
        return avcErrWritingFile;
    }
    if (m_fetching) {
        debugExit(kPause, QStringLiteral("Getting Buffer"));
        return avcErrFetching;
    }
    if (!player())
        return avcErrNoPlayControl;
    m_audioPlaying = false;
    player()->PausePlayback();
    ev().Paused();
    return 0;
}

// Closes the stream for good, after pausing it. A refusal from pausePlayback, such as
// avcErrNotPlaying, is passed on with the stream left untouched. Listeners get Paused first and
// then Stopped with the reason.
int32_t CAVClient::Engine::stopWithReason(avcStopReason reason)
{
    const int32_t rc = pausePlayback();
    if (rc != 0)
        return rc;
    m_streamOpen = false;   // the buffers the stop hands back are not refilled
    player()->StopGlidewave();
    m_feed.clear();
    m_draining.reset();
    ev().Stopped(reason);
    m_pieceCount = 0;
    return 0;
}

// Moves audio from the segment files to the control. Each round of the loop does one of two
// things: it lets readBlock add up to a second to m_feed, or it queues one piece of m_transferSize
// bytes from it. A count of -1 means all free buffers.
void CAVClient::Engine::fillBuffers(int count)
{
    debugLine(QStringLiteral("Start ") + kFill, dlBuffer, 1);
    GWavePlay* p = player();
    if (!p) {
        debugLine(QStringLiteral("Exit ") + kFill + QStringLiteral(" (No player object set)"), dlBuffer, 2);
        return;
    }
    // A seek replaces m_current and empties m_feed, so a buffer completion arriving in the middle
    // must not read from either. seekToPosition clears the flag before it calls this method
    // itself.
    if (m_seeking) {
        debugLine(QStringLiteral("Exit ") + kFill + QStringLiteral(" (Already seeking)"), dlBuffer, 2);
        return;
    }
    // Without an open segment there can still be work: bytes left in the feed, or a drain to bring
    // to its end.
    if (m_feed.empty() && !m_draining && !m_current) {
        debugLine(QStringLiteral("Exit ") + kFill + QStringLiteral(" (AudioFile is not Open)"), dlBuffer, 2);
        return;
    }
    if (!m_conversionReady || m_transferSize <= 0)
        initialisePlayerCompression();
    if (m_transferSize <= 0)
        return;
    const int free = p->NumberFreeBuffers();
    // A request never exceeds what is free. With 5 free buffers, -1 gives 5, 3 gives 3 and 8 gives
    // 5.
    const int wanted = (count == -1 || count > free) ? free : count;
    int queued = 0;
    const double bps = m_playFormat.nAvgBytesPerSec;
    while (p->NumberFreeBuffers() > 0 && queued < wanted) {
        if (!m_draining && m_feed.size() < m_transferSize) {
            // When readBlock returns false it has set m_draining, so the loop goes round again and
            // hands out the shorter remainder in place of reading.
            if (!readBlock() && !m_draining)
                break;
            continue;
        }
        // A whole piece, or at the end what is left: never stale bytes, never a byte dropped.
        const qint64 piece = std::min<qint64>(m_transferSize, m_feed.size());
        if (piece <= 0)
            break;
        // Time of day of the first byte in the feed, worked out before that byte is consumed. Take
        // hour 10, segment 2 and 300-second segments: the segment starts at 36600. With the file
        // at 5.0 s and 88200 bytes waiting at 176400 bytes per second, the piece begins at 36600 +
        // 5.0 - 0.5 = 36604.5.
        const double segStart = m_currentLog.HourNumber * 3600.0 + m_currentLog.SegmentNo * double(segmentLength());
        const double filePos = currentFileSeconds();
        const double pieceTime = segStart + filePos - double(m_feed.size()) / bps;
        if (p->AddBuffer(m_feed.data(), qint32(piece)) != 0)
            break;
        // Consumed only after the control has accepted the piece. A refused one stays at the head
        // of the feed and is offered again by the next fill.
        m_feed.consume(piece);
        ++queued;
        // Reports the position with every fifth piece, beginning with the first; at 50 ms a piece
        // that is four times a second. Pieces queued while priming are counted but not reported.
        // The time can fall below zero just after midnight, while the feed still holds the end of
        // the previous day, and is then raised to 0.
        if (m_pieceCount++ % 5 == 0 && !m_priming)
            setPositionTime(float(std::max(0.0, pieceTime)));
    }
    // Covers a drain that begins when nothing is queued. No buffer would come back in that case,
    // so onBufferAvailable would have no occasion to finish it.
    if (m_draining && m_feed.empty() && p->NumberFreeBuffers() >= p->NumberWaveBuffers())
        finishDrain();
    debugLine(QStringLiteral("End ") + kFill, dlBuffer, 2);
}

// Appends the next block of up to a second to m_feed, changing to the next segment when the
// current one has run out. False means that nothing was added and m_draining now holds the reason;
// true can also come with m_draining set, when the block was cut at the stop marker.
bool CAVClient::Engine::readBlock()
{
    const qint16 L = segmentLength();
    // Evaluated at each call and not stored, because startNextSegment may change m_currentLog
    // before the value is needed.
    auto segmentStart = [&]() { return m_currentLog.HourNumber * 3600.0 + m_currentLog.SegmentNo * double(L); };
    // Less than 15 seconds remain in the segment, so the timer that leads to onPreLoad is started.
    // A segment shorter than that starts it with its first block.
    if (m_current && m_current->end() - m_current->position() < 15)
        m_tmrPreLoad.start();
    if (!m_nextLog)
        m_nextLog = m_currentLog;
    qint32 n = readCurrentSegment();
    if (n < 1) {
        // The change happens right here, so a preload still pending must not fire afterwards. A
        // segment already preloaded is used as it is; otherwise the search is made now, while the
        // feed waits.
        m_tmrPreLoad.stop();
        if (!m_next) {
            m_nextLog = m_currentLog;
            (void)loadNextSegment(m_next, *m_nextLog, m_playFormat);   // none found: the next file stays closed
        }
        startNextSegment(true);
        n = readCurrentSegment();
        if (n < 1) {
            // Neither the old segment nor a following one gave any data: the recording ends here.
            // Pieces already queued are still played, and finishDrain reports this reason once the
            // control has given back all its buffers.
            m_draining = avcNoLog;
            setPositionDate(m_currentLog.DaySerial());
            setPositionTime(m_currentLog.GetSDate(L).Seconds);
            debugLine(QStringLiteral("Exit ") + kFill + QStringLiteral(" (Unable to read more data. Log stopped.)"), dlBuffer, 2);
            return false;
        }
    }
    // Time of day of the block's first frame. m_blockStart comes from the read just made, so this
    // holds for a new segment and after a gap too.
    const double start = segmentStart() + m_blockStart;
    // Cuts to whole frames, so that the channels cannot change places in the feed. With 4-byte
    // frames, 1003 bytes become 1000.
    n -= n % std::max<int>(1, m_playFormat.nBlockAlign);
    // The engine counts its modes from 1 with 0 for unchanged, while SetBufferChannelMode counts
    // from 0: mode 1 is passed as 0, mode 4 as 3. Mono audio is left alone.
    if (m_channels == 2 && m_channelMode != 0)
        SetBufferChannelMode(m_conversion.data(), n, m_channelMode - 1);
    if (!m_priming) {
        setPositionDate(m_currentLog.DaySerial());
        if (m_endDate != -1 && m_endTime != -1) {
            const int32_t day = m_currentLog.DaySerial();
            // The block starts on or after the marker, so none of it is wanted and it is not
            // appended.
            const bool after = day > m_endDate || (day == m_endDate && start >= m_endTime);
            if (after) {
                m_draining = avcOther;
                debugLine(QStringLiteral("Exit ") + kFill + QStringLiteral(" (Reached Stop Marker)"), dlBuffer, 2);
                return false;
            }
            if (day == m_endDate) {
                // Nothing after the marker is queued: the block ends there and playback stops.
                const qint64 align = std::max<int>(1, m_playFormat.nBlockAlign);
                // The cast drops the part of a frame before the frame size is applied, so the cut
                // falls between frames. With a block starting at 36000, a marker at 36000.25 and
                // 44100 Hz stereo, 11025 frames or 44100 bytes remain of 176400. If the limit
                // equals the block exactly, no drain starts here, and the next block is found to
                // lie behind the marker.
                const qint64 limit = qint64((m_endTime - start) * m_playFormat.nSamplesPerSec) * align;
                if (limit < n) {
                    n = qint32(std::max<qint64>(0, limit));
                    m_draining = avcOther;
                }
            }
        }
    }
    m_feed.append(m_conversion.data(), n);
    return true;
}

// Fills m_conversion and returns the number of bytes, or -1 without a reader; readBlock takes
// anything below 1 as the end of the segment. The start frame is turned into seconds, so frame
// 22050 at 44100 Hz gives a m_blockStart of 0.5.
qint32 CAVClient::Engine::readCurrentSegment()
{
    if (!m_current)
        return -1;
    // Up to a second; playback reads on across a gap inside the segment.
    const SegmentReader::Read r = m_current->read(m_conversion.data(), 1.0, false);
    if (r.bytes > 0 && m_playFormat.nSamplesPerSec > 0)
        m_blockStart = double(r.startFrame) / m_playFormat.nSamplesPerSec;
    return r.bytes;
}

// Moves to the next segment, carrying over into the hour and the day. The count is looked up for
// the hour being left, since hours can differ. With 12 segments in the hour, segment 11 of hour 23
// is followed by segment 0 of hour 0 on the next day.
void CAVClient::Engine::advanceSegment(CLogInfo& position) const
{
    const qint16 count = segmentsInHour(m_logPath + QLatin1Char('/') + m_log->GetHourFolderLI(position) + QLatin1Char('/')
                                        + m_log->GetHourFileNameLI(position) + QStringLiteral(".inf"));
    // A SegmentNo of -1 becomes 0 here. loadNextSegment relies on this when it jumps to the start
    // of an hour or a day.
    position.SegmentNo = qint16(position.SegmentNo + 1);
    if (position.SegmentNo >= count) {
        position.SegmentNo = 0;
        position.HourNumber = qint16(position.HourNumber + 1);
        if (position.HourNumber > 23) {
            position.HourNumber = 0;
            position.setDaySerial(position.DaySerial() + 1);
        }
    }
}

// Returns null, with result -1, when no class handles the file type. A file that failed to open is
// still returned, so the caller has to look at result as well as the pointer. The target format is
// set before the file is opened.
std::shared_ptr<IAudioFile> CAVClient::Engine::openAudioObject(const QString& path, const WaveFormatRecord& memFormat,
                                                               int32_t& result)
{
    result = -1;
    auto file = std::dynamic_pointer_cast<IAudioFile>(ChooseAudioClass(GetAudioTypeFromFile(path)));
    if (!file)
        return nullptr;
    file->setParent(&m_fileSink);
    file->setMemFormat(memFormat);
    result = file->OpenAudioFile(path, fmRead);
    return file;
}

// Looks forward from position for a segment that can be opened. The reader passed in is closed and
// replaced, and position is moved along: on 0 it names the segment found, on -1 the place where
// the search gave up. Callers that still need the starting point pass a copy.
int32_t CAVClient::Engine::loadNextSegment(std::shared_ptr<SegmentReader>& reader, CLogInfo& position,
                                           const WaveFormatRecord& format, SearchFrom from, std::optional<::SDate> until)
{
    debugStart(kLoadNext);
    if (!checkLogAvailable(true, 0)) {
        debugExit(kLoadNext, QStringLiteral("No Log Available"));
        return -1;
    }
    const qint16 L = segmentLength();
    // A position without a day is taken from the current playback position. With 300-second
    // segments, 36725.4 seconds rounds to 36725, which is hour 10 with 725 seconds left, and so
    // segment 2.
    if (position.DaySerial() <= 0) {
        const qint64 whole = qint64(std::nearbyint(m_posTime));
        position.setDaySerial(m_posDate);
        position.HourNumber = qint16(whole / 3600);
        position.SegmentNo = qint16((whole % 3600) / L);
    }
    // The search looks no further than one o'clock of the day after the one it starts from.
    ::SDate limit = DateTimeUtilities::MakeSDate(position.DaySerial() + 1, 3600);
    // An end given by the caller counts only if it lies beyond that limit, in which case the
    // search runs on to it. An earlier one does not shorten the search.
    if (until && DateTimeUtilities::IsLater(*until, limit))
        limit = *until;
    // A format with no byte rate means that none was given. The playback format takes its place,
    // or 44100 Hz stereo if playback has not been set up yet.
    WaveFormatRecord mem = format;
    if (mem.nAvgBytesPerSec == 0)
        mem = m_playFormat.nAvgBytesPerSec ? m_playFormat : WaveFormatRecord::pcm(44100, 2);
    if (reader)
        reader->close();   // a reader's close loses nothing
    reader.reset();
    for (int guard = 0; guard < 100000 && !reader; ++guard) {
        // Unless the search is for the next segment, the first round examines the given position
        // itself. All later rounds step on first.
        if (guard > 0 || from == SearchFrom::Next)
            advanceSegment(position);
        const ::SDate stored = toStored(position.DaySerial(), position.GetTime(L));
        if (stored.Day == -1) {
            debugLine(QStringLiteral("Seg time is invalid"));
        } else {
            const QString dayFolder = m_logPath + QLatin1Char('/') + m_log->GetDateFolder(stored.Day);
            const QString hourFolder = m_logPath + QLatin1Char('/') + m_log->GetHourFolderSD(stored);
            if (!QFileInfo(platform::findPathNoCase(dayFolder)).isDir()) {
                debugLine(QStringLiteral("Advanced time to tomorrow at 00:00"));
                position.setDaySerial(position.DaySerial() + 1);
                position.HourNumber = 0;
                // Together with the advance at the top of the next round this gives segment 0, so
                // the first segment of the new day is not skipped. The jump to the next hour below
                // uses the same step.
                position.SegmentNo = -1;
            } else if (!QFileInfo(platform::findPathNoCase(hourFolder)).isDir()) {
                debugLine(QStringLiteral("Advanced time by 1 hour"));
                position.HourNumber = qint16(position.HourNumber + 1);
                if (position.HourNumber > 23) {
                    position.HourNumber = 0;
                    position.setDaySerial(position.DaySerial() + 1);
                }
                position.SegmentNo = -1;
            } else if (const std::vector<SegmentFile> files = segmentFiles(stored); !files.empty()) {
                debugLine(QStringLiteral("Found a file to play.  Alloc an object for it"));
                // A segment none of whose files can be read is passed over: what comes after it is
                // recorded audio all the same.
                reader = SegmentReader::open(files, segmentSpan(position), mem, fileOpener());
                if (!reader)
                    debugLine(QStringLiteral("No file of the segment can be read: passed over"));
            }
        }
        if (reader)
            break;
        // A jump to midnight leaves SegmentNo at -1, and the time worked out from it would be
        // negative. It is raised to 0 before being compared with the limit.
        const ::SDate at = DateTimeUtilities::MakeSDate(position.DaySerial(), std::max(0.0f, position.GetTime(L)));
        if (DateTimeUtilities::IsLater(at, limit))
            break;
    }
    const int32_t result = reader ? 0 : -1;
    debugEnd(kLoadNext + QStringLiteral(" (return = %1)").arg(result));
    return result;
}

// Makes the preloaded segment the current one. If there is none, the old reader is closed all the
// same, and the following read in readBlock then decides that playback ends.
void CAVClient::Engine::startNextSegment(bool checkFormat)
{
    debugStart(QStringLiteral("CAVClient::StartNextSegment"));
    if (m_current)
        m_current->close();   // a reader's close loses nothing
    if (!m_next || !m_nextLog) {
        debugExit(QStringLiteral("CAVClient::StartNextSegment"), QStringLiteral("Next Log is Nothing"));
        return;
    }
    const qint16 L = segmentLength();
    // The new segment is the last one known or a later one, so the range is brought up to date
    // first. setPositionTime holds the time down to m_latestTime, and an old limit would stop the
    // position from following the audio.
    if (m_nextLog->DaySerial() == m_latestDate
        && m_nextLog->HourNumber * 3600.0 + m_nextLog->SegmentNo * double(L) >= m_latestTime)
        updateLogRange(false);
    if (checkFormat) {
        // The formats have to be compared before m_next is moved into m_current. The closed reader
        // is kept until then for this purpose.
        auto nextFormat = std::dynamic_pointer_cast<IAudioFormat>(m_next->file());
        auto currentFormat = std::dynamic_pointer_cast<IAudioFormat>(m_current ? m_current->file() : nullptr);
        if (nextFormat && !nextFormat->IsSameFormat(currentFormat.get()))
            ev().LogQualityChanged(nextFormat->SampleRate(), nextFormat->Channels());
    }
    const int32_t oldDay = m_currentLog.DaySerial();
    m_current = std::move(m_next);
    m_next.reset();
    m_currentLog = *m_nextLog;
    // The offset of the last block belonged to the old segment. The date is set before the time
    // below because setPositionTime chooses its limits by m_posDate.
    m_blockStart = 0;
    setPositionDate(m_currentLog.DaySerial());
    setPositionTime(float(m_currentLog.HourNumber * 3600.0 + m_currentLog.SegmentNo * double(L)));
    if (m_currentLog.DaySerial() != oldDay)
        ev().OpenDay();
    debugEnd(QStringLiteral("CAVClient::StartNextSegment"));
}

// Settles the format in which audio passes from the files to the control, 16-bit PCM at the
// current rate and channel count, and works out everything that depends on it. It has to run again
// after a change of rate, channels or buffer length.
bool CAVClient::Engine::initialisePlayerCompression()
{
    m_playFormat = WaveFormatRecord::pcm(quint32(m_sampleRate), quint16(m_channels), 16);
    terminatePlayerCompression();
    // Two seconds and some spare: a read of one second may hand out a little more. The block is
    // kept between set-ups of the same size, so an export's fetches do not allocate it again.
    const size_t need = size_t(m_playFormat.nAvgBytesPerSec) * 2 + 65536;
    if (m_conversion.size() != need)
        m_conversion.assign(need, 0);
    m_conversionReady = true;
    if (GWavePlay* p = player()) {
        const qint64 align = std::max<int>(1, m_playFormat.nBlockAlign);
        // The buffer length is rounded to whole frames before it becomes bytes, so no piece can
        // split a frame. At 44100 Hz stereo, 50 ms is 2205 frames or 8820 bytes; at 11025 Hz mono
        // it is 551.25, so 551 frames or 1102 bytes. At least one frame is kept.
        const qint64 frames = qint64(std::llround(p->WaveBufferLengthms() / 1000.0 * m_playFormat.nSamplesPerSec));
        m_transferSize = qint32(std::max<qint64>(1, frames) * align);
    }
    // Readers that are already open go over to the new format too, the preloaded one included,
    // otherwise they would go on delivering the format they were opened with.
    if (m_current)
        m_current->setMemFormat(m_playFormat);
    if (m_next)
        m_next->setMemFormat(m_playFormat);
    return true;
}

void CAVClient::Engine::terminatePlayerCompression()
{
    m_conversionReady = false;
}

void CAVClient::Engine::setSampleRate(int32_t rate)
{
    if (!logOpen())
        return;
    // Only rates the play control can play: the device would keep its old rate while the files
    // delivered the new one.
    if (std::find(kPlayableRates.begin(), kPlayableRates.end(), rate) == kPlayableRates.end()) {
        debugLine(QStringLiteral("Unsupported samplerate"));
        return;
    }
    if (rate == m_sampleRate) {
        debugLine(QStringLiteral("SampleRate is not changing"));
        return;
    }
    const int32_t old = m_sampleRate;
    // initialisePlayerCompression reads the rate from this member, so it is changed before the
    // call.
    m_sampleRate = rate;
    if (!initialisePlayerCompression()) {
        debugLine(QStringLiteral("InitialiseCompression failed.  Restore old settings and re-initialise"));
        m_sampleRate = old;
        initialisePlayerCompression();
    }
}

// Takes 1 or 2 and ignores other values. The frame size changes with it, 2 bytes for mono and 4
// for stereo, so the transfer size has to be worked out again even though the buffer length in
// milliseconds stays the same.
void CAVClient::Engine::setNumberChannels(int16_t channels)
{
    if (!logOpen())
        return;
    if (channels != 1 && channels != 2) {
        debugLine(QStringLiteral("Unsupported number of channels"));
        return;
    }
    if (channels == m_channels)
        return;
    m_channels = channels;
    initialisePlayerCompression();
}

// Modes run from 0, which leaves the audio unchanged, to 4; others are ignored. The mode is kept
// for mono too and takes effect in readBlock once the engine delivers two channels.
void CAVClient::Engine::setChannelMode(int16_t mode)
{
    if (!logOpen() || mode < 0 || mode > 4)
        return;
    m_channelMode = mode;
    if (m_channels == 2 && mode != 0 && m_conversionReady)
        SetBufferChannelMode(m_conversion.data(), m_playFormat.nAvgBytesPerSec, mode - 1);
}

void CAVClient::Engine::setPlaybackWaveDevice(int32_t device)
{
    GWavePlay* p = player();
    if (!p || device < 0 || device > platform::WaveDevices::outputCount())
        return;
    m_waveDevice = device;
    p->setWaveDeviceNumber(device);
}

void CAVClient::Engine::setPlaybackVolume(int16_t volume)
{
    GWavePlay* p = player();
    if (!p)
        return;
    // Listeners are told the limited value, not the one asked for: 130 is set and reported as 100.
    const int16_t v = std::clamp<int16_t>(volume, 0, 100);
    p->setPlayVolume(float(v));
    ev().UpdateVolume(v);
}

int16_t CAVClient::Engine::playbackVolume() const
{
    GWavePlay* p = player();
    return p ? int16_t(std::lround(p->PlayVolume())) : int16_t(0);
}

void CAVClient::Engine::setPlaybackBufferLengthMS(int32_t ms)
{
    GWavePlay* p = player();
    // Below 5 ms the control would need more than 100 buffers; above 500 ms none.
    if (!p || ms < 5 || ms > 500)
        return;
    p->setWaveBufferLengthms(ms);
    // The buffers together hold at most half a second: 50 ms gives 10 buffers, 5 ms gives 100, and
    // 150 ms gives 3, which is 450 ms. The piece size follows the buffer length, so it is worked
    // out again afterwards.
    p->setNumberWaveBuffers(500 / ms);
    initialisePlayerCompression();
}

int32_t CAVClient::Engine::playbackBufferLengthMS() const
{
    GWavePlay* p = player();
    return p ? p->WaveBufferLengthms() : 0;
}

}  // namespace avclient
