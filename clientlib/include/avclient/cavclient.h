// The client of one recorded log: open a log folder, move through it by local date and time, play
// it through a play control, fetch or export ranges, read the marks of a day.
//
// A client lives on the thread of the host's Qt event loop (see eventloop.h for hosts without Qt):
// its timers and the play control's completions run there. Members refuse with the return codes
// of avcResultCode (types.h): 0 success, -1 no log open, -2 not playing / already playing, -3 an
// export is writing, -4 a fetch is running, -5 no play control or a position outside the recorded
// range, -6 no play control (seeks); the export adds -8, -10, -11, -12, -99 (cancelled) and 99
// (log unavailable).
#pragma once

#include "avclient/cmarklist.h"
#include "avclient/types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace avclient {

class PlayControl;

// Events of a client; every member has an empty default, so a host overrides what it needs.
class IAVClientEvents {
public:
    virtual ~IAVClientEvents() = default;
    virtual void Playing() {}
    virtual void Paused() {}
    virtual void Stopped(avcStopReason Reason) {}
    virtual void CurrentPositionChange(int32_t NewPositionDate, float NewPositionTime) {}
    virtual void CreateWavFileProgress(int16_t ProgressPercentage, bool& Cancel) {}
    virtual void GetAudioBufferProgress(int16_t ProgressPercentage, bool& Cancel) {}
    virtual void LogRangeUpdated() {}
    virtual void UpdateVolume(int16_t newVol) {}
    virtual void LogQualityChanged(int32_t SampleRate, int16_t Channels) {}
    virtual void LogsAvailable() {}
    virtual void LogsNotAvailable() {}
    virtual void useDaylightSaving(bool& hourIsStandard) {}
    virtual void CurrentOperation(const std::string& sOp) {}
    virtual void CurrentOpProgress(int16_t iPercentage) {}
    virtual void BeginMarksUpdate() {}
    virtual void EndMarksUpdate() {}
    virtual void AddMark(int32_t lPosition, const std::shared_ptr<CMark>& oMark) {}
    virtual void RemoveMark(const std::shared_ptr<CMark>& oMark) {}
    virtual void ClearMarks() {}
    virtual void AudioLevelUpdate(int16_t LeftVol, int16_t RightVol) {}
    virtual void CurrentBuffer(intptr_t pBuf, int32_t sBuf) {}
    virtual void OpenDay() {}
    virtual void OutputFormatChange() {}
    virtual void LoadUnloadMarks() {}
};

// A logic line's description as the log's settings hold it.
struct HardwareLineInfo {
    std::string Description;
    uint32_t Colour = 0;
    bool IsLogged = false;
    int16_t SequenceNo = 0;
    bool MomentaryHardware = false;
};

// A user-comment access setting as the log's settings hold it. The passwords are what a player
// checks against; the library never logs them.
struct CommentInfo {
    std::string Description;
    std::string EditPassword;
    std::string ViewPassword;
    bool CanChangePassword = false;
};

class CAVClient {
public:
    // installCrashHandler: also install the general module's crash filter in this process (off by
    // default: a host keeps its own signal handling).
    explicit CAVClient(bool installCrashHandler = false);
    ~CAVClient();
    CAVClient(const CAVClient&) = delete;
    CAVClient& operator=(const CAVClient&) = delete;

    // Not owned; nullptr for none. Events are raised synchronously on the client's thread.
    void setEventSink(IAVClientEvents* sink);

    enDSTFallback DSTFallback() const;
    void setDSTFallback(enDSTFallback value);
    std::shared_ptr<PlayControl> GlidewavePlay() const;
    void setGlidewavePlay(std::shared_ptr<PlayControl> control);
    int32_t CurrentOutput() const;
    void setCurrentOutput(int32_t output);
    int32_t OutputFormatCount() const;
    std::string OutputFormatName(int32_t OutputNum) const;
    std::optional<CommonFormat> OutputFormat(int32_t OutputNum, int32_t Period) const;
    std::string CurrentAudioFormatDesc(bool bShortDesc) const;
    std::string LogName() const;
    std::string ArvoPath() const;
    void setArvoPath(const std::string& path);
    int32_t CurrentPositionDate() const;
    float CurrentPositionTime() const;
    int16_t CurrentPositionHourNo() const;
    int16_t CurrentPositionSegNo() const;
    int32_t StartPositionDate() const;
    float StartPositionTime() const;
    int32_t EndPositionDate() const;
    float EndPositionTime() const;
    int32_t PlaybackWaveDevice() const;
    void setPlaybackWaveDevice(int32_t device);
    int32_t SampleRate() const;
    void setSampleRate(int32_t rate);
    int16_t NumberChannels() const;
    void setNumberChannels(int16_t channels);
    bool CanSetPlayVolume() const;
    int16_t ChannelMode() const;
    void setChannelMode(int16_t mode);
    int32_t EarliestPositionDate() const;
    float EarliestPositionTime() const;
    int32_t LatestPositionDate() const;
    int32_t LatestPositionTime() const;
    bool AudioAvailable() const;
    std::string WaveDeviceName(int16_t Index) const;
    int32_t WaveNumDevices() const;
    int16_t PlaybackVolume() const;
    void setPlaybackVolume(int16_t volume);
    int32_t PlaybackBufferLengthMS() const;
    // Refused (nothing changes) outside 5..500 ms.
    void setPlaybackBufferLengthMS(int32_t ms);
    // The WMA profile file of the whole library, read by every WMA format made afterwards: the
    // installed one until a host sets another.
    static std::string WMAPrxFile();
    static void setWMAPrxFile(const std::string& path);
    [[nodiscard]] int32_t StartPlayBack();
    [[nodiscard]] int32_t PausePlayback();
    int32_t StopPlayback();
    [[nodiscard]] int32_t SeekAbsolute(int32_t NewPosDate, float NewPosTime);
    [[nodiscard]] int32_t SeekRelative(float PositionChange);
    [[nodiscard]] int32_t SetStart(int32_t NewPosDate, float NewPosTime);
    [[nodiscard]] int32_t SetEnd(int32_t NewPosDate, float NewPosTime);
    // Writes the range from the start to the stop marker into a new file. oFormat empty: the log's
    // production format, handed back in oFormat. A name that exists is refused (avcErrDestination)
    // unless ReplaceExisting is given and it is a file or a link (the link is replaced, not what it
    // points to); a folder, device, FIFO or socket is always refused. Every recorded second of the
    // range stands at its place in the file, and a stretch without recorded audio is silence there
    // (ExportGaps says where). A range without recorded audio makes no file and gives avcErrNoAudio;
    // a cancel makes none and gives 0; a range whose recorded audio ends before its stop marker
    // keeps what there is and gives avcErrEndMarker.
    [[nodiscard]] int32_t CreateWavFile(const std::string& Filename, std::optional<CommonFormat>& oFormat,
                                        int16_t ProcessRate = 0);
    [[nodiscard]] int32_t CreateWavFile(const std::string& Filename, std::optional<CommonFormat>& oFormat,
                                        int16_t ProcessRate, bool ReplaceExisting);
    // The stretches of the range the last CreateWavFile wrote in which the output holds no recorded
    // audio (the log stopped and started again, the clock was set forward, a segment is missing):
    // the file holds silence there, so that everything after keeps its time. Local moments, in
    // order; empty when the range was recorded throughout or no file was written.
    std::vector<AudioGap> ExportGaps() const;
    // Copies the PCM of a span into buffer (at most buffer.size() bytes): the byte count, or a
    // negative code, or 99 (log unavailable).
    [[nodiscard]] int64_t GetAudioBuffer(std::span<std::byte> buffer, int32_t StartDate, float StartTime,
                                         float NumberSeconds);
    int32_t CloseGetAudioBuffer();
    int32_t UpdateLogRange(bool forceEvents);
    int16_t HWLineSequence(int16_t iCard, int16_t iLine) const;
    int16_t NumLogSegmentsPerHour() const;
    int32_t LogSegmentLength() const;
    std::string SchedulerLogFileName() const;
    bool ZIREnabled() const;
    bool SilenceDetect() const;
    CMarkList& Marks();
    std::optional<HardwareLineInfo> HardwareLines(int16_t iLine) const;
    std::optional<CommentInfo> Comments(int16_t iComNo) const;
    int32_t ArchiveHours() const;
    int32_t StandardHours() const;
    int32_t DeleteHours() const;
    void UpdateMarks();
    bool AutoUpdateMarks() const;
    void setAutoUpdateMarks(bool on);
    bool SeekToPreviousDay();
    bool SeekToNextDay();
    void GetActionDates(SDate& ArchivePoint, SDate& StandardPoint, SDate& DeletePoint);
    // The support file list of the open log (CUtilities::GetSupportFileList) for the local moments
    // StartAt to EndAt.
    std::string GetFileList(const SDate& StartAt, const SDate& EndAt, bool NoAudio, IProgress* prg);
    void GetLastBuffer();
    void LoadLogDefaults();
    static int32_t DebugMode();
    static void setDebugMode(int32_t level);
    bool AudioPlaying() const;
    static bool WMAWriteIndirect();
    static void setWMAWriteIndirect(bool on);
    bool AutoLoadMarks() const;
    void setAutoLoadMarks(bool on);
    bool MarksLoaded() const;
    void LoadMarks();

    class Engine;
    Engine& engine() { return *m_engine; }

private:
    std::unique_ptr<Engine> m_engine;
};

}  // namespace avclient
