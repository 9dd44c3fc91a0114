// The multimedia module: wave format comparison and text, multimedia error texts, conversion
// streams of the compression manager, empty RIFF WAVE files and format type <-> extension mapping.
#pragma once

#include "platform/acm/acm.h"
#include "shared/logtypes/waveformatrecord.h"

#include <QByteArray>
#include <QString>
#include <functional>

// One conversion stream between two wave formats, owned by one audio object.
struct ConversionStream {
    ConversionStream() = default;
    ~ConversionStream();
    ConversionStream(const ConversionStream&) = delete;
    ConversionStream& operator=(const ConversionStream&) = delete;

    platform::HACMSTREAM StreamHandle = nullptr;
    qint32 SrcLength = 0;     // nominal source length before the open, doubled by it
    qint32 SrcLeftOver = 0;   // source bytes kept from the last conversion at the buffer's start
    QByteArray SrcBuffer;
    qint32 DstLength = 0;
    QByteArray DstBuffer;
    platform::AcmStreamHeader ConversionHeader;
    QByteArray SrcFormat;     // the stream's copies of the two format records
    QByteArray DstFormat;
};

// True when channels, bits per sample, format tag or sample rate differ.
bool WaveFormatsDiffer(const WaveFormatRecord& a, const WaveFormatRecord& b);

// Reports a non-zero code: always to the debug log, and to the program's reporter when bShow is
// set and one is installed (audio code never shows a window itself). Returns the code.
qint32 ReportMMError(qint32& lResult, bool& bShow, const QString& sTitle);
// Where a program with a user interface shows multimedia errors (title, text); none by default.
void SetMMErrorReporter(std::function<void(const QString& title, const QString& text)> reporter);
// False for 0 (text untouched); otherwise true with the error text.
bool GetMMErrorText(qint32 lResult, QString& sText);

// 0, 11 for a null format, 664 when a copy cannot be made, else the compression manager's code.
qint32 OpenConversionStream(ConversionStream& stream, const void* ptrwfmtxSource, const void* ptrwfmtxDest);
qint32 CloseConversionStream(ConversionStream& stream);
// Converts lCount bytes at pBuffer in place; lCount becomes the converted count. The result must
// fit lCapacity bytes of the caller's buffer (-1: the caller vouches for DstLength bytes); a
// buffer that would not fit, or more bytes than the source buffer takes, is refused with 11.
qint32 ConvertBuffer(ConversionStream& stream, void* pBuffer, qint32& lCount, qint32 lCapacity = -1,
                     quint32 flags = platform::ACM_STREAMCONVERTF_BLOCKALIGN);

bool CreateAudioFile(const QString& sFile, qint32 lSampleRate, qint16 iChannels, qint16 iFormatTag);
// "cbSize=0; nAvgBytesPerSec=176400; ..." with "; CodecData=<hex>" for extra bytes.
QString DescribeWaveFormat(const void* pFormat);
// Bytes of a format record in memory: 18, plus its extra size unless it is PCM.
int WaveFormatSize(const void* pFormat);

QString GetFormatExtension(qint32 lFormatType);
qint32 GetFormatTypeOfFile(const QString& sFile);
bool IsAudioFile(const QString& sFile);
