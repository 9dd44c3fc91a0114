// Measures a file through the codec kit's information object.
#include "capture/engine/audiofilelength.h"

#include "shared/audiofiles/codeckit/audiofileinfo.h"
#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/convcore/wavheader.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The seconds a PCM WAV's header states, when its data chunk lies whole in the file: what the codec
// kit's decoder measures for such a file (its samples by the header's block size and rate), without
// opening one, which costs more than the rest of a segment's close. -1 for any other file.
double statedPcmSeconds(const QString& path)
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
                if (!WavHeader::ReadAt(fd, chunk.body, f, 16))
                    break;
                format = WavHeader::ParseFormat(f);
            } else if (chunk.is("data")) {
                if (format.tag == 1 && format.blockAlign > 0 && format.sampleRate > 0 && chunk.size > 0
                    && chunk.body + qint64(chunk.size) <= st.st_size)
                    seconds = double(chunk.size / format.blockAlign) / format.sampleRate;
                break;
            }
            at = chunk.next;
        }
    }
    ::close(fd);
    return seconds;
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
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    double seconds = -1;
    struct stat st {};
    unsigned char head[12];
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && WavHeader::ReadAt(fd, 0, head, 12) && WavHeader::IsRiffWave(head)) {
        quint32 bytesPerSecond = 0;
        qint64 at = 12;
        for (int guard = 0; guard < 64; ++guard) {
            WavHeader::Chunk chunk;
            if (!WavHeader::ReadChunk(fd, at, &chunk))
                break;
            if (chunk.is("fmt ") && chunk.size >= 16) {
                unsigned char f[16];
                if (WavHeader::ReadAt(fd, chunk.body, f, 16))
                    bytesPerSecond = WavHeader::ParseFormat(f).bytesPerSecond;
            } else if (chunk.is("data")) {
                qint64 bytes = std::min<qint64>(chunk.size, st.st_size - chunk.body);
                if (chunk.next < st.st_size && !WavHeader::ChunksFill(fd, chunk.next, st.st_size))
                    bytes = st.st_size - chunk.body;
                if (bytesPerSecond > 0)
                    seconds = double(std::max<qint64>(0, bytes)) / bytesPerSecond;
                break;
            }
            at = chunk.next;
        }
    }
    ::close(fd);
    return seconds;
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
