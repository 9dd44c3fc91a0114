// Audio compression manager: format suggestion, format tag details and conversion streams between
// PCM and IMA ADPCM (and PCM of other rates, channels and widths), after the platform's call names.
#pragma once

#include "platform/mmsystem/mmresult.h"

#include <QString>
#include <QtGlobal>

namespace platform {

using MMRESULT = quint32;

// General result codes as this layer's unsigned type (the shared enumeration in mmresult.h has
// the same names and values; its ACMERR_* codes are used directly).
namespace mmr {
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
}  // namespace mmr

constexpr quint16 WAVE_FORMAT_PCM = 1;
constexpr quint16 WAVE_FORMAT_IMA_ADPCM = 17;

// The wave format header as stored in files: 18 bytes, then cbSize bytes of codec data.
#pragma pack(push, 1)
struct WaveFormatEx {
    quint16 wFormatTag = 0;
    quint16 nChannels = 0;
    quint32 nSamplesPerSec = 0;
    quint32 nAvgBytesPerSec = 0;
    quint16 nBlockAlign = 0;
    quint16 wBitsPerSample = 0;
    quint16 cbSize = 0;
};
struct ImaAdpcmWaveFormat {
    WaveFormatEx wfx;
    quint16 wSamplesPerBlock = 0;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18);
static_assert(sizeof(ImaAdpcmWaveFormat) == 20);

// acmFormatSuggest flags: which fields of the destination are fixed.
constexpr quint32 ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
constexpr quint32 ACM_FORMATSUGGESTF_NCHANNELS = 0x00020000;
constexpr quint32 ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x00040000;
constexpr quint32 ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x00080000;

constexpr quint32 ACM_FORMATTAGDETAILSF_FORMATTAG = 0x00000001;

constexpr quint32 ACM_STREAMSIZEF_SOURCE = 0x00000000;
constexpr quint32 ACM_STREAMSIZEF_DESTINATION = 0x00000001;

constexpr quint32 ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
constexpr quint32 ACM_STREAMCONVERTF_START = 0x00000010;
constexpr quint32 ACM_STREAMCONVERTF_END = 0x00000020;

constexpr quint32 ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
constexpr quint32 ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;

struct AcmFormatTagDetails {
    quint32 dwFormatTag = 0;
    quint32 cbFormatSize = 0;   // bytes of the tag's largest format record
    QString szFormatTag;
};

// The stream header: source and destination buffers and what a conversion used of them.
struct AcmStreamHeader {
    quint32 cbStruct = 84;
    quint32 fdwStatus = 0;
    quintptr dwUser = 0;
    quint8* pbSrc = nullptr;
    quint32 cbSrcLength = 0;
    quint32 cbSrcLengthUsed = 0;
    quintptr dwSrcUser = 0;
    quint8* pbDst = nullptr;
    quint32 cbDstLength = 0;
    quint32 cbDstLengthUsed = 0;
    quintptr dwDstUser = 0;
};

class AcmStream;
using HACMSTREAM = AcmStream*;

MMRESULT acmFormatTagDetails(AcmFormatTagDetails& details, quint32 flags = ACM_FORMATTAGDETAILSF_FORMATTAG);
// Fills dst (cbDst bytes) with a format the manager can convert src into; the fields named by
// flags are taken from dst as it is passed in.
MMRESULT acmFormatSuggest(const void* src, void* dst, quint32 cbDst, quint32 flags);

MMRESULT acmStreamOpen(HACMSTREAM* stream, const void* src, const void* dst, quint32 flags = 0);
MMRESULT acmStreamSize(HACMSTREAM stream, quint32 input, quint32* output, quint32 flags);
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, AcmStreamHeader* header, quint32 flags = 0);
// Converts whole source blocks (with BLOCKALIGN); with END and without BLOCKALIGN a final partial
// block is completed with silence (IMA ADPCM) or the resampler gives what its filter still holds
// (PCM). Unused source bytes (a partial frame or block) are left for the caller.
MMRESULT acmStreamConvert(HACMSTREAM stream, AcmStreamHeader* header, quint32 flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, AcmStreamHeader* header, quint32 flags = 0);
MMRESULT acmStreamClose(HACMSTREAM stream, quint32 flags = 0);

// Text of a multimedia result code; empty for codes without a text.
QString waveInGetErrorText(MMRESULT code);

// Block alignment the manager suggests for IMA ADPCM at this rate and channel count.
quint16 imaAdpcmBlockAlign(quint32 samplesPerSec, quint16 channels);

}  // namespace platform
