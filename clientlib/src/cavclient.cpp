// The public client: forwards each member to the engine, turning the system's types into the
// public ones.
#include "clientlib/src/clientengine.h"
#include "shared/logmodel/logsettingsgroups.h"

#include "clientlib/src/supportfilelist.h"
#include "clientlib/src/playcontrolimpl.h"

#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/logmodel/clog.h"
#include "shared/logtypes/ccomment.h"
#include "shared/logtypes/chardwareline.h"

#include <cmath>

namespace avclient {

// The engine is handed a reference to this object while m_engine is still being initialised, so
// the Engine constructor must not call client members that go through m_engine. The engine is tied
// to this one address, which fits the deleted copy operations.
CAVClient::CAVClient(bool installCrashHandler) : m_engine(std::make_unique<Engine>(*this, installCrashHandler)) {}
// Defined here because the header only forward-declares Engine, and unique_ptr needs the complete
// type to delete it.
CAVClient::~CAVClient() = default;

void CAVClient::setEventSink(IAVClientEvents* sink) { m_engine->setEventSink(sink); }
enDSTFallback CAVClient::DSTFallback() const { return enDSTFallback(m_engine->m_dstFallback); }
void CAVClient::setDSTFallback(enDSTFallback value) { m_engine->setDSTFallback(value); }
std::shared_ptr<PlayControl> CAVClient::GlidewavePlay() const { return m_engine->m_playControl; }
// The control is taken by value and moved on, which saves a second reference count change. Host
// and client share ownership, so the host may drop its own pointer afterwards.
void CAVClient::setGlidewavePlay(std::shared_ptr<PlayControl> control) { m_engine->setGlidewavePlay(std::move(control)); }
int32_t CAVClient::CurrentOutput() const { return m_engine->currentOutput(); }
void CAVClient::setCurrentOutput(int32_t output) { m_engine->setCurrentOutput(output); }
int32_t CAVClient::OutputFormatCount() const { return m_engine->outputFormatCount(); }
std::string CAVClient::OutputFormatName(int32_t n) const { return m_engine->outputFormatName(n); }
std::optional<CommonFormat> CAVClient::OutputFormat(int32_t n, int32_t p) const { return m_engine->outputFormat(n, p); }
std::string CAVClient::CurrentAudioFormatDesc(bool s) const { return m_engine->currentAudioFormatDesc(s); }
// An empty name stands for no log, so a host can ask before it opens one.
std::string CAVClient::LogName() const { return m_engine->log() ? toStd(m_engine->log()->Name()) : std::string(); }
std::string CAVClient::ArvoPath() const { return toStd(m_engine->logPath()); }
void CAVClient::setArvoPath(const std::string& path) { m_engine->setArvoPath(toQ(path)); }

// While no log is open, the position, marker and range getters give -1 in place of the engine's
// stored value. Test for -1 before using the result as a day serial or a time.
int32_t CAVClient::CurrentPositionDate() const { return m_engine->logOpen() ? m_engine->m_posDate : -1; }
float CAVClient::CurrentPositionTime() const { return m_engine->logOpen() ? m_engine->m_posTime : -1; }
int16_t CAVClient::CurrentPositionHourNo() const
{
    // Zero-based hour of the day: 5400 s / 3600 = 1.5, which floor turns into hour 1.
    return m_engine->logOpen() ? int16_t(std::floor(m_engine->m_posTime / 3600)) : int16_t(-1);
}
int16_t CAVClient::CurrentPositionSegNo() const
{
    if (!m_engine->logOpen())
        return -1;
    // One-based segment within the hour. The position is rounded to a whole second first, because
    // the remainder needs an integer. With 600-second segments, 4210.4 s becomes 4210, leaves 610
    // s into the hour, and 610 / 600 + 1 gives segment 2.
    return int16_t((int64_t(std::nearbyint(m_engine->m_posTime)) % 3600) / m_engine->segmentLength() + 1);
}
int32_t CAVClient::StartPositionDate() const { return m_engine->logOpen() ? m_engine->m_startDate : -1; }
float CAVClient::StartPositionTime() const { return m_engine->logOpen() ? m_engine->m_startTime : -1; }
int32_t CAVClient::EndPositionDate() const { return m_engine->logOpen() ? m_engine->m_endDate : -1; }
float CAVClient::EndPositionTime() const { return m_engine->logOpen() ? m_engine->m_endTime : -1; }

// Answers without an open log, unlike the getters above. The number counts as in WaveDeviceName: 0
// is the system's choice and n is device n - 1.
int32_t CAVClient::PlaybackWaveDevice() const { return m_engine->m_waveDevice; }
void CAVClient::setPlaybackWaveDevice(int32_t d) { m_engine->setPlaybackWaveDevice(d); }
int32_t CAVClient::SampleRate() const { return m_engine->logOpen() ? m_engine->m_sampleRate : -1; }
void CAVClient::setSampleRate(int32_t r) { m_engine->setSampleRate(r); }
int16_t CAVClient::NumberChannels() const { return m_engine->logOpen() ? m_engine->m_channels : int16_t(-1); }
void CAVClient::setNumberChannels(int16_t c) { m_engine->setNumberChannels(c); }
// The player is tested first, so without one the answer is false rather than a call through a null
// pointer.
bool CAVClient::CanSetPlayVolume() const { return m_engine->player() && m_engine->player()->CanSetPlayVolume(); }
int16_t CAVClient::ChannelMode() const { return m_engine->logOpen() ? m_engine->m_channelMode : int16_t(-1); }
void CAVClient::setChannelMode(int16_t m) { m_engine->setChannelMode(m); }
int32_t CAVClient::EarliestPositionDate() const { return m_engine->logOpen() ? m_engine->m_earliestDate : -1; }
float CAVClient::EarliestPositionTime() const { return m_engine->logOpen() ? m_engine->m_earliestTime : -1; }
int32_t CAVClient::LatestPositionDate() const { return m_engine->logOpen() ? m_engine->m_latestDate : -1; }
// This getter returns whole seconds where its siblings return float. The cast drops the fraction,
// so 3599.9 is reported as 3599 and the result never lies after the engine's own value.
int32_t CAVClient::LatestPositionTime() const { return m_engine->logOpen() ? int32_t(m_engine->m_latestTime) : -1; }
bool CAVClient::AudioAvailable() const { return m_engine->audioAvailable(); }

std::string CAVClient::WaveDeviceName(int16_t Index) const
{
    const int count = platform::WaveDevices::outputCount();
    // Index equal to count is valid because entry 0 is not a device. With two devices the accepted
    // values are 0, 1 and 2, and 2 names the device the platform numbers 1. Other values give an
    // empty name.
    if (Index < 0 || Index > count)
        return {};
    if (Index == 0)
        return "Let Windows Decide";
    return toStd(platform::WaveDevices::outputName(Index - 1));
}
// Entry 0 of WaveDeviceName is not counted, so a host listing the choices runs from 0 up to and
// including this number.
int32_t CAVClient::WaveNumDevices() const { return platform::WaveDevices::outputCount(); }
int16_t CAVClient::PlaybackVolume() const { return m_engine->playbackVolume(); }
void CAVClient::setPlaybackVolume(int16_t v) { m_engine->setPlaybackVolume(v); }
int32_t CAVClient::PlaybackBufferLengthMS() const { return m_engine->playbackBufferLengthMS(); }
void CAVClient::setPlaybackBufferLengthMS(int32_t ms) { m_engine->setPlaybackBufferLengthMS(ms); }
std::string CAVClient::WMAPrxFile()
{
    // Called before the read so that a host that has set no path gets the installed profile file.
    useInstalledWmaProfilesByDefault();
    return toStd(AVAudio::WMAProfileFile());
}
void CAVClient::setWMAPrxFile(const std::string& path)
{
    // The default is settled before the host's path is stored; in the reverse order it could
    // replace that path.
    useInstalledWmaProfilesByDefault();
    AVAudio::SetWMAProfileFile(toQ(path));
}

int32_t CAVClient::StartPlayBack() { return m_engine->startPlayBack(); }
int32_t CAVClient::PausePlayback() { return m_engine->pausePlayback(); }
// Passes avcFunction as the reason, which marks a stop the host asked for. The engine's result is
// dropped, so the caller gets 0 in every case.
int32_t CAVClient::StopPlayback()
{
    (void)m_engine->stopWithReason(avcFunction);   // stopping while paused or idle is no failure
    return 0;
}
int32_t CAVClient::SeekAbsolute(int32_t d, float t) { return m_engine->seekToPosition(d, t, false); }
int32_t CAVClient::SeekRelative(float c) { return m_engine->seekRelative(c); }
int32_t CAVClient::SetStart(int32_t d, float t) { return m_engine->setStart(d, t); }
int32_t CAVClient::SetEnd(int32_t d, float t) { return m_engine->setEnd(d, t); }
int32_t CAVClient::CreateWavFile(const std::string& f, std::optional<CommonFormat>& fmt, int16_t rate)
{
    // The form without a replace argument passes false, so an existing file is refused. The format
    // goes through by reference, which lets the engine hand back the one it chose.
    return m_engine->createWavFile(toQ(f), fmt, rate, false);
}
int32_t CAVClient::CreateWavFile(const std::string& f, std::optional<CommonFormat>& fmt, int16_t rate, bool replace)
{
    return m_engine->createWavFile(toQ(f), fmt, rate, replace);
}
std::vector<AudioGap> CAVClient::ExportGaps() const
{
    // Turns an offset in seconds from midnight of the start marker's day into a day and a time of
    // day. An offset of 90000 is one day and 3600 s, so it falls on m_startDate + 1. The
    // arithmetic stays in double and narrows to float last, since a float loses precision as
    // offsets grow over several days.
    const auto at = [this](double seconds) {
        const double days = std::floor(seconds / 86400.0);
        return SDate{int32_t(m_engine->m_startDate + days), float(seconds - days * 86400.0)};
    };
    std::vector<AudioGap> gaps;
    // Each end is converted separately, so a gap across midnight gets two different days: 86000 to
    // 87000 becomes 86000 s on the first day and 600 s on the next. The engine's order is kept.
    for (const auto& [from, to] : m_engine->m_exportGaps)
        gaps.push_back({at(from), at(to)});
    return gaps;
}
int64_t CAVClient::GetAudioBuffer(std::span<std::byte> b, int32_t d, float t, float s)
{
    return m_engine->getAudioBuffer(b, d, t, s);
}
int32_t CAVClient::CloseGetAudioBuffer() { return m_engine->closeGetAudioBuffer(); }
int32_t CAVClient::UpdateLogRange(bool force) { return m_engine->updateLogRange(force); }
int16_t CAVClient::HWLineSequence(int16_t, int16_t) const { return 0; }
int16_t CAVClient::NumLogSegmentsPerHour() const { return m_engine->log()->NumLogSegmentsPerHour(); }
int32_t CAVClient::LogSegmentLength() const { return m_engine->log()->LogSegmentLength(); }
std::string CAVClient::SchedulerLogFileName() const { return toStd(m_engine->log()->SchedulerLogFileName); }
bool CAVClient::ZIREnabled() const { return m_engine->log()->ZIREnabled(); }
bool CAVClient::SilenceDetect() const { return m_engine->log()->SilenceDetect(); }
// Hands out the engine's own list, not a copy, so changes made through the reference act on the
// list the engine uses.
CMarkList& CAVClient::Marks() { return *m_engine->m_marks; }

std::optional<HardwareLineInfo> CAVClient::HardwareLines(int16_t iLine) const
{
    const auto line = m_engine->log()->HardwareLines(iLine);
    if (!line)
        return std::nullopt;
    // The values are filled in by position and must follow the field order of HardwareLineInfo.
    // The result is a copy, so later changes to the log's settings do not show in it.
    return HardwareLineInfo{toStd(line->Description()), line->Colour(), line->IsLogged(), line->SequenceNo(),
                            line->MomentaryHardware()};
}

std::optional<CommentInfo> CAVClient::Comments(int16_t iComNo) const
{
    const auto c = m_engine->log()->Comments(iComNo);
    if (!c)
        return std::nullopt;
    // A std::string can carry NUL characters inside it, and anything left after one would make a
    // comparison with a typed password fail. The description and both passwords therefore take the
    // same cut.
    auto cut = [](const QString& s) { return toStd(GeneralUtilities::CutAtNul(s)); };
    return CommentInfo{cut(c->Description()), cut(c->EditPassword()), cut(c->ViewPassword()), c->CanChangePassword};
}

int32_t CAVClient::ArchiveHours() const { return m_engine->log()->ArchiveHours(); }
int32_t CAVClient::StandardHours() const { return m_engine->log()->StandardHours(); }
int32_t CAVClient::DeleteHours() const { return m_engine->log()->DeleteHours(); }
void CAVClient::UpdateMarks() { m_engine->updateMarks(); }
// There is no separate flag: the setting reads as on exactly while the update timer is active.
bool CAVClient::AutoUpdateMarks() const { return m_engine->m_tmrUpdateMarks.isActive(); }
void CAVClient::setAutoUpdateMarks(bool on) { m_engine->setAutoUpdateMarks(on); }
// Both directions share one engine routine and differ only in the day step, -1 here and 1 for the
// next day.
bool CAVClient::SeekToPreviousDay() { return m_engine->seekToAnotherDay(-1); }
bool CAVClient::SeekToNextDay() { return m_engine->seekToAnotherDay(1); }
void CAVClient::GetActionDates(SDate& a, SDate& s, SDate& d) { m_engine->getActionDates(a, s, d); }
std::string CAVClient::GetFileList(const SDate& StartAt, const SDate& EndAt, bool NoAudio, IProgress* prg)
{
    // The public flag excludes audio while the builder's flag includes it, hence the negation. The
    // patterns are separated by NUL characters, so callers must use the string's full length;
    // reading it as a C string would stop after the first pattern.
    return buildSupportFileListLocal(m_engine->logPath(), StartAt, EndAt, !NoAudio, prg).toStdString();
}
void CAVClient::GetLastBuffer() {}
void CAVClient::LoadLogDefaults() { m_engine->log()->LoadDefaults(LogSettings::All); }
// The level is static and belongs to the process, so a change through one client applies to all of
// them.
int32_t CAVClient::DebugMode() { return GeneralUtilities::DebugLevel(); }
void CAVClient::setDebugMode(int32_t level) { GeneralUtilities::SetDebugLevel(level); }
bool CAVClient::AudioPlaying() const { return m_engine->m_audioPlaying; }
bool CAVClient::WMAWriteIndirect() { return AVAudio::WriteIndirect(); }
void CAVClient::setWMAWriteIndirect(bool on) { AVAudio::SetWriteIndirect(on); }
bool CAVClient::AutoLoadMarks() const { return m_engine->m_autoLoadMarks; }
void CAVClient::setAutoLoadMarks(bool on) { m_engine->setAutoLoadMarks(on); }
bool CAVClient::MarksLoaded() const { return m_engine->m_marksLoaded; }
void CAVClient::LoadMarks() { m_engine->loadMarks(); }

}  // namespace avclient
