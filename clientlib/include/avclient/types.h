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
