// Measures a recorded file: a WAV by its chunk headers where they tell all, any other through the
// codec kit's information object.
#include "capture/engine/audiofilelength.h"

#include "shared/audiofiles/codeckit/audiofileinfo.h"
#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/convcore/wavheader.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A RIFF WAVE file (a regular file, never a link) walked by its chunk headers up to its first data
// chunk: measure is handed the open file, its size, the format read before that chunk and the
// chunk. -1 for any other file.
double measureWav(const QString& path,
                  const std::function<double(int fd, qint64 size, const WavHeader::Format&, const WavHeader::Chunk&)>& measure)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    double seconds = -1;
    struct stat st {};
    unsigned char head[12];
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && WavHeader::ReadAt(fd, 0, head, 12) && WavHeader::IsRiffWave(head)) {
        WavHeader::Format format;
        qint64 at = 12;
        for (int guard = 0; guard < 64; ++guard) {
            WavHeader::Chunk chunk;
            if (!WavHeader::ReadChunk(fd, at, &chunk))
                break;
            if (chunk.is("fmt ") && chunk.size >= 16) {
                unsigned char f[16];
                if (WavHeader::ReadAt(fd, chunk.body, f, 16))
                    format = WavHeader::ParseFormat(f);
            } else if (chunk.is("data")) {
                seconds = measure(fd, qint64(st.st_size), format, chunk);
                break;
            }
            at = chunk.next;
        }
    }
    ::close(fd);
    return seconds;
}

// The seconds a PCM WAV's header states, when its data chunk lies whole in the file: what the codec
// kit's decoder measures for such a file (its samples by the header's block size and rate), without
// opening one, which costs more than the rest of a segment's close. -1 for any other file.
double statedPcmSeconds(const QString& path)
{
    return measureWav(path, [](int, qint64 size, const WavHeader::Format& format, const WavHeader::Chunk& data) {
        if (format.tag != 1 || format.blockAlign == 0 || format.sampleRate == 0 || data.size == 0
            || data.body + qint64(data.size) > size)
            return -1.0;
        return double(data.size / format.blockAlign) / format.sampleRate;
    });
}

}  // namespace

namespace AVAudio {

bool CheckAudioFileLength(const QString& sFileName, float fExpectedLength, float fTolerance)
{
    try {
        if (!QFileInfo(sFileName).isFile())
            return false;
        double measured = statedPcmSeconds(sFileName);
        if (measured < 0) {
            AudioFileInfo info;
            info.Open(sFileName);
            if (!info.IsOpen())
                return false;
            measured = double(info.Duration()) / 1000.0;
        }
        const float difference = float(std::fabs(double(fExpectedLength) - measured));
        return difference <= fTolerance;
    } catch (const std::exception&) {
        return false;
    } catch (...) {
        return false;
    }
}

double WavHeldSeconds(const QString& path)
{
    return measureWav(path, [](int fd, qint64 size, const WavHeader::Format& format, const WavHeader::Chunk& data) {
        qint64 bytes = std::min<qint64>(data.size, size - data.body);
        if (data.next < size && !WavHeader::ChunksFill(fd, data.next, size))
            bytes = size - data.body;
        return format.bytesPerSecond > 0 ? double(std::max<qint64>(0, bytes)) / format.bytesPerSecond : -1.0;
    });
}

double RecordedSeconds(const QString& path)
{
    const double wav = WavHeldSeconds(path);
    if (wav >= 0)
        return wav;
    try {
        AudioFileInfo info;
        info.Open(path);
        return info.LengthMs() / 1000.0;
    } catch (const CodecKitError&) {
        return 0;
    }
}

}  // namespace AVAudio
