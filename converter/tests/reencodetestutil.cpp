// Helpers of the conversion tool's tests: tone files, running the built tool, measuring outputs.
#include "converter/tests/reencodetestutil.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cmath>
#include <sys/resource.h>
#include <memory>
#include <numbers>

#include "platform/winmsg/messagewindow.h"
#include "shared/audiofiles/codeckit/audiofileinfo.h"
#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/iaudioformat.h"
#include "shared/logtypes/waveformatrecord.h"

namespace reencodetest {

namespace {

// Makes interleaved 16-bit samples of a 440 Hz sine, the same value in each channel. One second at
// 44100 Hz stereo gives 44100 frames of 4 bytes, 176400 bytes. The peak of 12000 stays well below
// the 32767 that a sample can hold.
QByteArray toneSamples(double seconds, int sampleRate, int channels)
{
    const qint64 frames = qint64(std::llround(seconds * sampleRate));
    QByteArray bytes(frames * channels * 2, '\0');
    auto* samples = reinterpret_cast<qint16*>(bytes.data());
    for (qint64 i = 0; i < frames; ++i) {
        const double value = std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / sampleRate);
        for (int c = 0; c < channels; ++c)
            samples[i * channels + c] = qint16(std::lround(value * 12000.0));
    }
    return bytes;
}

// Set by runReencode once the tool is started and cleared when its event loop ends.
qint64 g_runningToolPid = 0;

}  // namespace

qint64 runningToolPid()
{
    return g_runningToolPid;
}

QString toolPath()
{
    // The build has to define the macro as a quoted string, since QStringLiteral works on literals
    // only.
    return QStringLiteral(REENCODE_TOOL_PATH);
}

void writeToneWav(const QString& path, double seconds, int sampleRate, int channels, double claimedSeconds)
{
    const QByteArray data = toneSamples(seconds, sampleRate, channels);
    const quint32 blockAlign = quint32(channels) * 2;
    // The header's size may exceed the data: 2 seconds claimed as 10 at 44100 Hz stereo promise
    // 1764000 bytes where 352800 follow. The default of -1 is never above seconds, so the true
    // size is used.
    const quint32 claimedBytes = claimedSeconds > seconds
                                     ? quint32(std::llround(claimedSeconds * sampleRate)) * blockAlign
                                     : quint32(data.size());
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    // QDataStream writes big endian unless told otherwise, while RIFF numbers are little endian.
    out.setByteOrder(QDataStream::LittleEndian);
    // Raw writing, because streaming a char pointer with << would put a length in front of the
    // tag.
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data chunk's header make 36.
    out << quint32(36 + claimedBytes);
    out.writeRawData("WAVE", 4);
    out.writeRawData("fmt ", 4);
    // The casts decide how many bytes go out for each field, so they must keep the widths of the
    // fmt chunk.
    out << quint32(16) << quint16(1) << quint16(channels) << quint32(sampleRate)
        << quint32(sampleRate) * blockAlign << quint16(blockAlign) << quint16(16);
    out.writeRawData("data", 4);
    out << claimedBytes;
    out.writeRawData(data.constData(), int(data.size()));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(file);
}

bool writeToneFile(const QString& path, const CommonFormat& format, double seconds)
{
    const std::shared_ptr<IAudioFormat> audioFormat = AVAudio::ChooseAudioClass(format.FormatType());
    const std::shared_ptr<IAudioFile> file = std::dynamic_pointer_cast<IAudioFile>(audioFormat);
    // Catches both a format type without a class and a class that cannot handle files, as casting
    // a null pointer gives null.
    if (!file)
        return false;
    audioFormat->setCommonFormat(format);
    // Describes the samples handed over below: the same rate and channels as the file's format, as
    // toneSamples makes them.
    file->setMemFormat(WaveFormatRecord::pcm(quint32(format.SampleRate()), quint16(format.Channels())));
    if (file->OpenAudioFile(path, fmWrite) != 0)
        return false;
    const QByteArray data = toneSamples(seconds, format.SampleRate(), format.Channels());
    // Bytes of one second, always whole frames. At 44100 Hz stereo, 2.5 seconds go out as two
    // writes of 176400 bytes and one of 88200.
    const qsizetype second = qsizetype(format.SampleRate()) * format.Channels() * 2;
    for (qsizetype offset = 0; offset < data.size(); offset += second) {
        const qint32 length = qint32(std::min(second, data.size() - offset));
        if (file->WriteAudioData(data.constData() + offset, length) < 0)
            return false;
    }
    return file->CloseAudioFile() == 0;
}

RunResult runReencode(const QStringList& arguments, bool withProgressWindow,
                      const std::function<void(const QString&)>& onText, qint64 fileSizeLimit)
{
    // Counts over all runs in this process, so that each window gets a title of its own.
    static int windowCount = 0;
    RunResult result;
    QStringList args = arguments;
    std::unique_ptr<platform::MessageWindow> window;
    if (withProgressWindow) {
        window = std::make_unique<platform::MessageWindow>(QStringLiteral("Reencode Progress %1").arg(++windowCount));
        QObject::connect(window.get(), &platform::MessageWindow::textReceived,
                         [&result, &onText](const QString& text) {
                             result.texts.append(text);
                             if (onText)
                                 onText(text);
                         });
        // Goes last, and the reader counts the first occurrence of a switch, so a /PRGHWND among
        // the caller's arguments would win over this one.
        args.append(QStringLiteral("/PRGHWND=") + QString::number(window->handle()));
    }

    QProcess process;
    process.setProgram(toolPath());
    process.setArguments(args);
    if (fileSizeLimit > 0) {
        // Runs in the child before the tool is loaded, so the limit binds the tool and not the
        // test process.
        process.setChildProcessModifier([fileSizeLimit] {
            const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A process that fails to start never emits finished, so the loop has to be ended here. Other
    // errors are left to finished or the time limit.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    process.start();
    g_runningToolPid = process.processId();
    // The event loop runs while the tool works: each progress text waits for this window's answer.
    loop.exec();
    g_runningToolPid = 0;
    // Still running means that the 60 seconds ran out. The result keeps the texts received so far,
    // with finished false and exitCode -1.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    // A crash counts as finished too; exitStatus tells it apart.
    result.finished = process.error() != QProcess::FailedToStart;
    result.exitStatus = process.exitStatus();
    result.exitCode = process.exitCode();
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.errorOutput = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

QString formatArgument(const CommonFormat& format)
{
    // The value is wrapped in double quotes, so those inside it have to go: T="4" is sent as
    // T='4', which the command line reader turns back.
    QString text = format.FormatText();
    text.replace(QLatin1Char('"'), QLatin1Char('\''));
    return QStringLiteral("/DSTFORMAT=\"") + text + QLatin1Char('"');
}

CommonFormat makeFormat(qint32 formatType, qint32 sampleRate, qint16 channels, qint32 bitRate, qint32 formatTag)
{
    CommonFormat format;
    format.setFormatType(formatType);
    format.setSampleRate(sampleRate);
    format.setChannels(channels);
    format.setBitRate(bitRate);
    format.setBitsPerSample(16);
    format.setFormatTag(formatTag);
    return format;
}

Decoded decodeFile(const QString& path)
{
    Decoded decoded;
    const std::shared_ptr<IAudioFormat> audioFormat = AVAudio::ChooseAudioClass(AVAudio::GetAudioTypeFromFile(path));
    const std::shared_ptr<IAudioFile> file = std::dynamic_pointer_cast<IAudioFile>(audioFormat);
    if (!file)
        return decoded;
    // One fixed format for decoding, whatever the file holds, so that lengths of different files
    // compare directly.
    const WaveFormatRecord mem = WaveFormatRecord::pcm(44100, 2);
    file->setMemFormat(mem);
    if (file->OpenAudioFile(path, fmRead) != 0 || !file->AudioOpen())
        return decoded;
    file->InitialiseCompression();
    decoded.opened = true;
    decoded.reportedLength = file->AudioLength();
    decoded.format = audioFormat->CommonFormat();
    // Opens the file a second time to get its own rate and channels. If that throws, both stay 0
    // and decoding goes on.
    try {
        AudioFileInfo info;
        info.Open(path);
        decoded.sampleRate = info.SampleRate();
        decoded.channels = info.Channels();
    } catch (const CodecKitError&) {
    }
    QByteArray buffer(qsizetype(mem.nAvgBytesPerSec) * 2, '\0');
    qint64 bytes = 0;
    // Bounds the loop if a reader never reports the end; a file needing more than 100 reads would
    // be measured short.
    for (int guard = 0; guard < 100; ++guard) {
        const qint32 read = file->ReadAudioData(buffer.data(), 1.0f);
        // An error ends the loop like the end of the audio does, so it shows only as a short
        // length.
        if (read <= 0)
            break;
        bytes += read;
    }
    // Counted from the bytes really decoded, so it can differ from reportedLength when a header
    // promises too much.
    decoded.seconds = double(bytes) / mem.nAvgBytesPerSec;
    (void)file->CloseAudioFile();   // a reader's close loses nothing
    return decoded;
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

QString debugLogText()
{
    const QString folder = qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/arvo/debug");
    QString text;
    // The logs are joined in order of their names, which need not be the order of writing.
    for (const QString& name : QDir(folder).entryList({QStringLiteral("reencode.*.log")}, QDir::Files)) {
        QFile file(folder + QLatin1Char('/') + name);
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(file.readAll());
    }
    return text;
}

}  // namespace reencodetest
