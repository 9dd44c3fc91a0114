// Fuzz target: arbitrary bytes as a compressed audio file (MP3, MP2, Ogg, WMA, WAV), opened, read,
// sought and read again by the codec kit, in an array format picked by the input's last byte.
#include "shared/audiofiles/codeckit/audiofileinfo.h"
#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "shared/audiofiles/codeckit/codeckiterror.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

QString g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Keep every file the run touches inside one private folder.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/arvo-fuzz-XXXXXX"));
    if (!dir.isValid())
        std::abort();
    g_path = dir.path() + QStringLiteral("/input.bin");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile f(g_path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const quint8 pick = size ? data[size - 1] : 0;
    static const qint32 rates[] = {8000, 11025, 22050, 44100, 48000};
    try {
        AudioFileInfo info;
        info.Open(g_path);
        (void)info.Duration();
    } catch (const CodecKitError&) {
    }
    CodecFileObject f;
    try {
        f.SetArrayFormat(rates[pick % 5], 1 + (pick >> 7));
        f.OpenForReading(g_path, 0, 1);
        const qint64 lengths[] = {f.ArraySampleRate() / 4, f.ArraySampleRate(), 100};
        for (int i = 0; i < 48; ++i) {
            if (f.ReadSamples(lengths[i % 3]).isEmpty())
                break;
        }
        (void)f.LengthMs();
        (void)f.Position();
        f.Seek(qint64(double(pick) / 255.0 * double(f.TotalSamples())), CodecFileObject::seekFromStart);
        (void)f.ReadSamples(f.ArraySampleRate() / 2);
        // Another array format in the middle of the file, then from the end.
        f.SetArrayFormat(rates[(pick / 5) % 5], 1 + ((pick >> 6) & 1));
        (void)f.ReadSamples(f.ArraySampleRate() / 2);
        f.Seek(pick % 7, CodecFileObject::seekFromEnd);
        (void)f.ReadSamples(f.ArraySampleRate());
        f.CloseFile();
    } catch (const CodecKitError&) {
        // Refusing a damaged file is fine; crashing, hanging or leaking is not.
    }
    return 0;
}
