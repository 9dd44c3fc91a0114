// Fuzz target: arbitrary bytes as a WAV file, opened, read, sought and read again by CAudioACM.
#include "shared/audiofiles/caudioacm.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

QString g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Keep every file the run touches (registry store, debug log) inside one private folder.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/arvo-fuzz-XXXXXX"));
    if (!dir.isValid())
        std::abort();
    const QByteArray root = QFile::encodeName(dir.path());
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_STATE_HOME", root + "/state");
    qputenv("ARVO_REGISTRY_FILE", root + "/registry.ini");
    g_path = dir.path() + QStringLiteral("/input.wav");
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
    CAudioACM a;
    // The memory format comes from the last input byte, so rate and channel conversion is fuzzed too.
    const quint8 pick = size ? data[size - 1] : 0;
    static const quint32 rates[] = {8000, 11025, 22050, 44100, 48000};
    const WaveFormatRecord mem = WaveFormatRecord::pcm(rates[pick % 5], quint16(1 + (pick >> 7)));
    if (a.OpenAudioFile(g_path, fmRead) != 0 || !a.AudioOpen())
        return 0;
    a.setMemFormat(mem);
    a.InitialiseCompression();
    QByteArray buf(int(mem.nAvgBytesPerSec) + 64, '\0');
    const float lengths[] = {0.25f, 1.0f, 0.01f};
    for (int i = 0; i < 64; ++i) {
        if (a.ReadAudioData(buf.data(), lengths[i % 3]) <= 0)
            break;
    }
    (void)a.AudioLength();
    (void)a.CurrentPosition();
    a.SeekFraction(float(pick) / 255.0f);
    (void)a.ReadAudioData(buf.data(), 1.0f);
    const QByteArray left = a.GetLeftOverBuffer();
    a.SetLeftOverBuffer(left.constData(), qint32(left.size()));
    (void)a.ReadAudioData(buf.data(), 0.5f);
    (void)a.CloseAudioFile();   // a reader's close loses nothing
    return 0;
}
