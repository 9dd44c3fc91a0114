// Ogg Vorbis chains for the tests, and what oggdec reads from them.
#include "testsupport/oggchain.h"

#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "testsupport/outsidereaders.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace testsupport {

// Builds Ogg Vorbis chains and turns audio files back into plain samples that can be compared.
// Each link gets a writer of its own, which is opened, filled and closed before the next one
// continues the same file. Reading back goes through oggdec for the chain itself or through a WAV
// copy, and both give interleaved 16-bit vectors, the form largestDifference takes.
qint64 writeOggChain(const QString& path, int rate, int channels, int kbps, const std::vector<OggLink>& links,
                     bool continueFile)
{
    qint64 written = 0;
    for (size_t i = 0; i < links.size(); ++i) {
        CodecFileObject f;
        f.SetFormatOGG(rate, channels, kbps);
        f.SetArrayFormat(rate, channels);
        if (i == 0 && !continueFile)
            f.CreateForWriting(path, CodecFileObject::codecOGG);
        else
            f.ContinueWriting(path, CodecFileObject::codecOGG);
        // The cast drops a part frame: 0.25 s at 11025 Hz is 2756.25, so 2756 frames are written
        // and counted.
        const qint64 silence = qint64(links[i].silenceSeconds * rate);
        // If the writer does not take the silence as such, the same number of frames goes in as
        // zero samples, so the returned count stays the same either way.
        if (silence > 0 && !f.WriteSilence(silence))
            f.WriteSamples(QList<qint16>(silence * channels, 0));
        const qint64 frames = qint64(links[i].toneSeconds * rate);
        QList<qint16> tone(frames * channels);
        for (qint64 n = 0; n < frames; ++n)
            for (int c = 0; c < channels; ++c)
                tone[n * channels + c] = qint16(9000 * std::sin(2 * M_PI * links[i].hz * double(n) / rate + c));
        f.WriteSamples(tone);
        f.CloseFile();
        written += silence + frames;
    }
    return written;
}

std::vector<qint16> oggdecSamples(const QString& path, QString* problem)
{
    const OutsideRun run = oggdecDecode(path);
    if (!run.ran || run.exitCode != 0) {
        if (problem)
            *problem = run.ran ? QStringLiteral("oggdec exit code %1: %2").arg(run.exitCode).arg(QString::fromUtf8(run.err))
                               : run.problem;
        return {};
    }
    // Two bytes make a sample whatever the channel count, and oggdecDecode asks for signed 16-bit
    // output.
    std::vector<qint16> samples(size_t(run.out.size() / 2));
    std::memcpy(samples.data(), run.out.constData(), samples.size() * 2);
    return samples;
}

std::vector<qint16> pcmWavSamples(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    const qsizetype data = all.indexOf("data");
    if (data < 0)
        return {};
    // Eight bytes, the chunk's name and its size field, lie between the match and the samples.
    // With "data" at byte 36 of a 52-byte file, (52 - 36 - 8) / 2 gives 4 samples. The size field
    // is not read: the samples run to the end of the file.
    std::vector<qint16> samples(size_t(all.size() - data - 8) / 2);
    std::memcpy(samples.data(), all.constData() + data + 8, samples.size() * 2);
    return samples;
}

int largestDifference(const std::vector<qint16>& a, const std::vector<qint16>& b)
{
    // Stays 0 when either run is empty, so a caller has to check the lengths separately.
    int most = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

}  // namespace testsupport
