// The wave format record: the memory format of every audio file object.
#pragma once

#include <QByteArray>
#include <QtGlobal>

struct WaveFormatRecord {
    quint16 wFormatTag = 0;        // 1 = PCM
    quint16 nChannels = 0;
    quint32 nSamplesPerSec = 0;
    quint32 nAvgBytesPerSec = 0;   // nSamplesPerSec x nBlockAlign
    quint16 nBlockAlign = 0;       // nChannels x wBitsPerSample / 8
    quint16 wBitsPerSample = 0;
    quint16 cbSize = 0;            // extra bytes after the record; unused for PCM

    static constexpr quint16 kFormatPcm = 1;
    static constexpr int kSerializedSize = 18;

    // A consistent 16-bit style PCM record for the given rate, channels and sample width.
    static WaveFormatRecord pcm(quint32 samplesPerSec, quint16 channels, quint16 bitsPerSample = 16);

    bool isPcm() const { return wFormatTag == kFormatPcm; }

    // The 18 little-endian bytes of the record, as a RIFF "fmt " chunk holds them.
    QByteArray toBytes() const;
    // Reads the first 18 bytes (little-endian); false and *out untouched when fewer are given.
    static bool fromBytes(const QByteArray& bytes, WaveFormatRecord* out);

    friend bool operator==(const WaveFormatRecord&, const WaveFormatRecord&) = default;
};

// Throws RaisedError &H80042710 (source "MemFormat", "The memory format must be PCM") when the
// record is not PCM. Every audio class checks a new memory format through this before storing it.
void RequirePcmMemFormat(const WaveFormatRecord& format);
