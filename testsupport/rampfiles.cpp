// Reads back what a log recorded from the virtual ramp input.
#include "testsupport/rampfiles.h"

#include "shared/audiofiles/avaudio.h"
#include "shared/logtypes/iaudiofile.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>

namespace testsupport {

// Collects a folder tree's WAV files, reads their samples one file after another into a single
// vector, and counts where neighbouring samples do not step by one. The sort fixes the order, as
// the folder iterator promises none. Because the samples are joined, the step from one file to the
// next is checked like one inside a file.
QStringList wavFilesIn(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.wav")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

RampSamples readRampSamples(const QStringList& files, int rate, int channels)
{
    RampSamples s;
    s.files = files;
    for (const QString& path : files) {
        auto file = std::dynamic_pointer_cast<IAudioFile>(ChooseAudioClassForFile(path));
        if (!file) {
            s.error = QStringLiteral("no class for ") + path;
            return s;
        }
        file->setMemFormat(WaveFormatRecord::pcm(rate, qint16(channels), 16));
        if (file->OpenAudioFile(path, fmRead) != 0) {
            s.error = path + QStringLiteral(" does not open");
            return s;
        }
        // Room for one second of 16-bit samples, for example 48000 * 2 channels * 2 bytes = 192000
        // bytes.
        QByteArray buffer(rate * channels * 2, '\0');
        for (;;) {
            const qint32 got = file->ReadAudioData(buffer.data(), 1.0f);
            if (got <= 0)
                break;
            const auto* p = reinterpret_cast<const qint16*>(buffer.constData());
            // got counts bytes, so got / 2 samples are taken.
            s.values.insert(s.values.end(), p, p + got / 2);
        }
        (void)file->CloseAudioFile();   // a reader's close loses nothing
    }
    return s;
}

qint64 rampBreaks(const std::vector<qint16>& values)
{
    qint64 n = 0;
    for (size_t i = 1; i < values.size(); ++i) {
        // The counter wraps in 16 bits: 32767 followed by -32768 is no break.
        if (quint16(values[i]) != quint16(quint16(values[i - 1]) + 1))
            ++n;
    }
    return n;
}

}  // namespace testsupport
