// Byte form of the wave format record and the PCM check of memory formats.
#include "shared/logtypes/waveformatrecord.h"

#include <QtEndian>

#include "platform/errors/raisederror.h"
#include "shared/logtypes/logtypesenums.h"

// Builds PCM wave format records, converts them to and from 18 little-endian bytes, and rejects
// formats that are not PCM. Writing and reading use the same fixed offsets, so the two must be
// changed together.
WaveFormatRecord WaveFormatRecord::pcm(quint32 samplesPerSec, quint16 channels, quint16 bitsPerSample)
{
    WaveFormatRecord r;
    r.wFormatTag = kFormatPcm;
    r.nChannels = channels;
    r.nSamplesPerSec = samplesPerSec;
    r.wBitsPerSample = bitsPerSample;
    // Bits are rounded up to whole bytes per sample: 12 bits take (12 + 7) / 8 = 2 bytes, so two
    // channels give a block of 4.
    r.nBlockAlign = quint16(channels * ((bitsPerSample + 7) / 8));
    // Needs nBlockAlign from the line before: 44100 samples of 4 bytes give 176400.
    r.nAvgBytesPerSec = samplesPerSec * r.nBlockAlign;
    r.cbSize = 0;
    return r;
}

QByteArray WaveFormatRecord::toBytes() const
{
    // Fields are placed one by one because the struct in memory may carry padding after cbSize,
    // which must not get into the bytes.
    QByteArray out(kSerializedSize, '\0');
    uchar* p = reinterpret_cast<uchar*>(out.data());
    qToLittleEndian<quint16>(wFormatTag, p + 0);
    qToLittleEndian<quint16>(nChannels, p + 2);
    qToLittleEndian<quint32>(nSamplesPerSec, p + 4);
    qToLittleEndian<quint32>(nAvgBytesPerSec, p + 8);
    qToLittleEndian<quint16>(nBlockAlign, p + 12);
    qToLittleEndian<quint16>(wBitsPerSample, p + 14);
    qToLittleEndian<quint16>(cbSize, p + 16);
    return out;
}

bool WaveFormatRecord::fromBytes(const QByteArray& bytes, WaveFormatRecord* out)
{
    if (!out || bytes.size() < kSerializedSize)
        return false;
    const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
    // Filled apart from *out, which is written only once the length check has passed.
    WaveFormatRecord r;
    r.wFormatTag = qFromLittleEndian<quint16>(p + 0);
    r.nChannels = qFromLittleEndian<quint16>(p + 2);
    r.nSamplesPerSec = qFromLittleEndian<quint32>(p + 4);
    r.nAvgBytesPerSec = qFromLittleEndian<quint32>(p + 8);
    r.nBlockAlign = qFromLittleEndian<quint16>(p + 12);
    r.wBitsPerSample = qFromLittleEndian<quint16>(p + 14);
    r.cbSize = qFromLittleEndian<quint16>(p + 16);
    *out = r;
    return true;
}

void RequirePcmMemFormat(const WaveFormatRecord& format)
{
    if (!format.isPcm())
        throw RaisedError(errAllocMem, QStringLiteral("MemFormat"), QStringLiteral("The memory format must be PCM"));
}
