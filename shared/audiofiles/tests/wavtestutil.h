// Helpers of the WAV tests: RIFF bytes built from the documented layout, files, test tones.
#pragma once

#include "shared/general/cbderr.h"
#include "shared/logtypes/iaudiofileeventsink.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QVector>
#include <cmath>

namespace wavtest {

inline QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    b[0] = char(v);
    b[1] = char(v >> 8);
    return b;
}

inline QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

inline QByteArray chunk(const char* id, const QByteArray& body)
{
    QByteArray c = QByteArray(id, 4) + le32(quint32(body.size())) + body;
    if (body.size() & 1)
        c.append('\0');
    return c;
}

// The 16 bytes of a wave format header up to the bits per sample.
inline QByteArray fmtBody(quint16 tag, quint16 channels, quint32 rate, quint32 avg, quint16 align, quint16 bits)
{
    return le16(tag) + le16(channels) + le32(rate) + le32(avg) + le16(align) + le16(bits);
}

inline QByteArray pcmFmt20(quint16 channels, quint32 rate)
{
    return fmtBody(1, channels, rate, rate * channels * 2, quint16(channels * 2), 16) + QByteArray(4, '\0');
}

inline QByteArray riffWave(const QByteArray& chunks)
{
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

// The little-endian 32-bit value at offset at.
inline quint32 u32At(const QByteArray& bytes, qsizetype at)
{
    return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 | quint32(quint8(bytes[at + 2])) << 16
        | quint32(quint8(bytes[at + 3])) << 24;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Interleaved 16-bit samples: a distinct tone per channel plus a slow ramp, so offsets show.
inline QVector<qint16> tone(int frames, int channels, int rate, int startFrame = 0)
{
    QVector<qint16> v(frames * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double t = double(startFrame + i) / rate;
            v[i * channels + c] = qint16(std::lround(7000 * std::sin(2 * M_PI * (330.0 + 110 * c) * t)
                                                     + 50 * std::sin(2 * M_PI * 0.5 * t)));
        }
    return v;
}

inline QByteArray bytesOf(const QVector<qint16>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.constData()), v.size() * 2);
}

// Signal to error ratio in dB of b against a over their common length.
inline double snr(const QByteArray& a, const QByteArray& b)
{
    const auto* x = reinterpret_cast<const qint16*>(a.constData());
    const auto* y = reinterpret_cast<const qint16*>(b.constData());
    const int n = int(qMin(a.size(), b.size()) / 2);
    double sig = 0;
    double err = 0;
    for (int i = 0; i < n; ++i) {
        sig += double(x[i]) * x[i];
        err += double(x[i] - y[i]) * (x[i] - y[i]);
    }
    return err == 0 ? 200.0 : 10 * std::log10(sig / err);
}

// A sink that keeps the warnings it receives.
class RecordingSink : public IAudioFileEventSink {
public:
    void NonFatalError(const CBDErr& oWarning) override { warnings.append(oWarning); }
    QList<CBDErr> warnings;
};

}  // namespace wavtest
