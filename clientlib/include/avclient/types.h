// Plain types the client playback library exchanges with its host: moments, formats, enumerations,
// the progress receiver and the raised error. Standard C++ only.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace avclient {

// A moment: day serial (day 0 = 30 December 1899) and seconds of that day.
struct SDate {
    int32_t Day = 0;
    float Seconds = 0;
    friend bool operator==(const SDate&, const SDate&) = default;
};

// A stretch of time without recorded audio: from From up to To.
struct AudioGap {
    SDate From;
    SDate To;
    friend bool operator==(const AudioGap&, const AudioGap&) = default;
};

// An audio format as the system serialises it (2 WAV, 4 MP3, 8 OGG, 16 WMA, 32 MP2).
struct CommonFormat {
    int32_t FormatType = 0;
    int32_t SampleRate = 0;
    int16_t Channels = 0;
    int32_t BitRate = 0;         // kilobits per second
    int32_t BitsPerSample = 0;
    int32_t FormatTag = 0;       // WAVE format tag: 1 PCM, 17 IMA ADPCM
    int32_t ProfileNum = 0;      // WMA profile
    std::string ProfileFile;

    // The one-line text form the system stores; fromFormatText gives nothing for other text.
    std::string FormatText() const;
    static std::optional<CommonFormat> fromFormatText(const std::string& text);
    friend bool operator==(const CommonFormat&, const CommonFormat&) = default;
};

// Why playback stopped.
enum avcStopReason : int32_t {
    avcFunction = 0,           // StopPlayback
    avcNoLog = 1,              // no more audio could be read
    avcBufferGeneration = 2,   // an export stopped playback
    avcArvoClosing = 3,        // the log was closed
    avcOther = 4,              // the stop marker was reached
};

enum enChannelMode : int16_t {
    avcChMdStereo = 0,
    avcChMdLeftOnly = 1,
    avcChMdRightOnly = 2,
    avcChMdLeftDup = 3,
    avcChMdRightDup = 4,
};

// What the client's members return. 0 is success; a refusal keeps the number its member gives it,
// and where members give one number different meanings, each meaning has a name of its own.
enum avcResultCode : int32_t {
    avcOK = 0,
    avcErrNoLog = -1,               // no log open
    avcErrNotPlaying = -2,          // PausePlayback: not playing
    avcErrAlreadyPlaying = -2,      // StartPlayBack: already playing
    avcErrNullBuffer = -2,          // GetAudioBuffer: no buffer to copy into
    avcErrFormat = -2,              // CreateWavFile: no usable format, or a block could not be fetched or written
    avcErrWritingFile = -3,         // CreateWavFile is writing a file
    avcErrFetching = -4,            // GetAudioBuffer is running
    avcErrNoPlayControl = -5,       // playback members: no play control
    avcErrOutOfRange = -5,          // seeks: outside the recorded range
    avcErrProductionFormat = -5,    // CreateWavFile: the log's production format could not be copied
    avcErrNoPlayControlSeek = -6,   // seeks: no play control
    avcErrDestination = -8,         // CreateWavFile: the destination exists (not to be replaced), is no
                                    // regular file, or could not be removed or opened
    avcErrStartMarker = -10,        // CreateWavFile: the start marker is unset or before the recorded range
    avcErrEndMarker = -11,          // CreateWavFile: the stop marker lies after the recorded range
    avcErrNoAudio = -12,            // no audio where the span or range begins (nothing was exported)
    avcErrCancelled = -99,          // the host cancelled in a progress event
    avcLogUnavailable = 99,         // the log's settings or its recorded range cannot be read
};

enum avcDSTAdjustType : int32_t { avcDSTtoSTD = -1, avcNoAdjust = 0, avcSTDtoDST = 1 };
enum enAVAudioType : int32_t { patRecord = 0, patArchive = 1 };

// Which copy of the local hour repeated in autumn a local time addresses.
enum enDSTFallback : int32_t {
    dstStandard = 0,   // the second visit, standard time
    dstDaylight = 1,   // the first visit, daylight-saving time
};

enum enMarkListType : int32_t { mltHardware = 0, mltSilence = 1, mltUser = 2, mltDLS = 3, mltSerial = 4 };
enum enDSTDuplicateHourType : int32_t { ddhStandard = 0, ddhSavings = 1, ddhNeither = 2 };
enum enBDDateTimeRounding : int32_t { dtrRoundNormal = 0, dtrRoundUp = 1, dtrRoundDown = 2 };
enum enHWMarkListErrors : int32_t { hmlErrIndexOutOfRange = int32_t(0x80040001) };

// A receiver of progress reports.
class IProgress {
public:
    virtual ~IProgress() = default;
    virtual int32_t Max() const = 0;
    virtual void setMax(int32_t value) = 0;
    virtual int32_t Min() const = 0;
    virtual void setMin(int32_t value) = 0;
    virtual int32_t Value() const = 0;
    virtual void setValue(int32_t value) = 0;
};

// A raised error: number, source ("Class.Member") and description.
class AVError : public std::runtime_error {
public:
    AVError(int32_t number, std::string source, const std::string& description)
        : std::runtime_error(description), Number(number), Source(std::move(source)), Description(description)
    {
    }
    int32_t Number;
    std::string Source;
    std::string Description;
};

}  // namespace avclient
