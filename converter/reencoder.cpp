// Copies one audio file into another format, one second at a time, reporting progress to a window.
#include "converter/reencoder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/audiofiles/convcore/durablefile.h"
#include "converter/mp3append.h"
#include "converter/reencodeformatcheck.h"
#include "platform/mediacore/commonformat.h"
#include "platform/profile/localnames.h"
#include "platform/winmsg/messagewindow.h"
#include "shared/audiofiles/audioformattable.h"
#include "shared/audiofiles/audiorecovery.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/codeckit/audiofileinfo.h"
#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/convcore/partname.h"
#include "shared/general/bdgeneral.h"
#include "platform/errors/raisederror.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/iaudioformat.h"
#include "shared/logtypes/waveformatrecord.h"

namespace {

bool isConvertibleType(qint32 type)
{
    const AudioFormatEntry* entry = AudioFormatTable::ForType(type);
    return entry && *entry->extension;
}

// The copy is written beside the destination under a hidden name that tells which file it becomes,
// ".<name>.part" (".<name>.<n>.part" while an earlier one is still there), and renamed over the
// destination once it is complete. A name too long for that gets a shortened hidden ".tmp" name.
QString partFileName(const QString& destination)
{
    const QFileInfo info(destination);
    const std::string target = QFile::encodeName(info.absoluteFilePath()).toStdString();
    const auto isFree = [](const QString& path) { return !QFileInfo::exists(path) && !QFileInfo(path).isSymLink(); };
    for (int n = 1; n < 100; ++n) {
        const std::string part = PartName::Candidate(target, n);
        if (part.empty())
            break;
        const QString path = QFile::decodeName(QByteArray::fromStdString(part));
        if (isFree(path))
            return path;
    }
    const QString folder = info.absolutePath() + QLatin1Char('/');
    const std::string base = QFile::encodeName(info.completeBaseName()).toStdString();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString tail = QStringLiteral(".reencode-%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const std::string shortBase = PartName::ShortenUtf8(base, PartName::kMaxNameBytes - 1 - size_t(tail.size()));
        const QString path = folder + QLatin1Char('.') + QFile::decodeName(QByteArray::fromStdString(shortBase)) + tail;
        if (isFree(path))
            return path;
    }
    return {};
}

// Why a source the reader would not open cannot be read: the system's own reason where there is one.
QString sourceOpenFailure(const QString& source)
{
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    if (file.size() == 0)
        return QStringLiteral("the file is empty");
    file.close();
    try {
        AudioFileInfo info;
        info.Open(source);
    } catch (const CodecKitError& error) {
        return error.Description;
    }
    return QStringLiteral("the audio class cannot read this file");
}

namespace LocalNames = platform::LocalNames;

// A destination that exists as something other than a file (a FIFO, a device, a socket) is not
// ours to replace: renaming over it would take its place.
bool isSpecialFile(const QString& path)
{
    struct stat st {};
    if (::lstat(LocalNames::encode(path).constData(), &st) != 0)
        return false;
    return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode);
}

bool isFolder(const QString& path)
{
    struct stat st {};
    return ::stat(LocalNames::encode(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void removeIfPresent(const QString& path)
{
    if (!path.isEmpty() && QFileInfo::exists(path))
        QFile::remove(path);
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Syncs the file the writer made and closed (an fsync through any descriptor of a file writes all of it).
bool syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = DurableFile::Sync(fd);
    const int savedErrno = errno;
    ::close(fd);
    errno = savedErrno;
    return synced;
}


// Holds what a conversion made, so that every way out releases it the same way.
struct Session {
    std::shared_ptr<IAudioFormat> readerFormat;
    std::shared_ptr<IAudioFile> reader;
    std::shared_ptr<IAudioFormat> writerFormat;
    std::shared_ptr<IAudioFile> writer;
    QString partName;
    QString writerTemporary;
    bool writerOpen = false;
    bool complete = false;

    ~Session()
    {
        try {
            if (reader && reader->AudioOpen())
                (void)reader->CloseAudioFile();   // a reader's close loses nothing
            if (writer && writerOpen && !complete) {
                writerTemporary = writer->RecordedFileName();
                (void)writer->CloseAudioFile();   // a failed conversion: its copy is removed
            }
        } catch (...) {
        }
        reader.reset();
        readerFormat.reset();
        writer.reset();
        writerFormat.reset();
        if (!complete) {
            // A half-made copy never stays behind: neither the writer's own temporary file nor ours.
            removeIfPresent(partName);
            removeIfPresent(writerTemporary);
        }
    }
};

}  // namespace

Reencoder::Reencoder(const ReencodeCommandLine& commandLine)
    : m_commandLine(commandLine)
{
}

void Reencoder::recoverLeftovers(const QString& folder)
{
    // Temporaries killed writers left here are finished as the recorder finishes its own: a copy
    // that was complete (the copy's own ".<name>.part") takes its name, a copy cut short (its
    // writer's temporary ".<.<name>.part>.part") is removed, as its source is still there to be
    // converted again. Temporaries a living writer still claims (a recorder's current segment,
    // another conversion) are left alone.
    for (const RecoveryResult& result : RecoverInterruptedFiles(folder))
        WriteDebugLog(QStringLiteral("Leftover ") + result.temporary + QStringLiteral(": ") + result.message, dlProcedure);
}

QString Reencoder::temporaryNameFor(const QString& destination)
{
    return partFileName(destination);
}

double Reencoder::shortfallTolerance(qint32 sourceFormatType, double lengthSeconds)
{
    const double drift = lengthSeconds * 0.001;
    return (sourceFormatType == aftWAV ? 0.1 : 0.5) + drift;
}

// The WMA writer takes its profiles from the program's profile file; without /PRXFILE= the one the
// format text names will do.
QString Reencoder::effectiveProfileFile(const CommonFormat& format) const
{
    if (!m_commandLine.prxFile().isEmpty())
        return QFileInfo(m_commandLine.prxFile()).absoluteFilePath();
    if (!format.ProfileFile().isEmpty() && QFileInfo(format.ProfileFile()).isFile())
        return format.ProfileFile();
    return AVAudio::WMAProfileFile();
}

int Reencoder::fail(int exitCode, const QString& why)
{
    m_error = why;
    WriteDebugLog(QStringLiteral("Reencode failed: ") + why, dlProcedure);
    return exitCode;
}

void Reencoder::SendProgressMessage(const QString& text)
{
    if (m_commandLine.progressWindow().isEmpty())
        return;
    // The receiver is told nothing about failures; a window that went away only misses the texts.
    platform::sendCopyDataText(m_commandLine.progressWindow(), text);
}

int Reencoder::Run()
{
    m_error.clear();
    try {
        const QString formatText = m_commandLine.destinationFormatText();
        const QString source = QFileInfo(m_commandLine.sourceFile()).absoluteFilePath();
        const QString destination = QFileInfo(m_commandLine.destinationFile()).absoluteFilePath();
        WriteDebugLog(QStringLiteral("Dst Format Spec: ") + formatText, dlProcedure);
        WriteDebugLog(QStringLiteral("Src File: ") + source, dlProcedure);
        WriteDebugLog(QStringLiteral("Dst File: ") + destination, dlProcedure);
        WriteDebugLog(QStringLiteral("PrgWnd: ")
                          + (m_commandLine.progressWindow().isEmpty() ? QStringLiteral("0")
                                                                      : m_commandLine.progressWindow()),
                      dlProcedure);

        const std::optional<CommonFormat> format = CommonFormat::fromFormatText(formatText);
        if (!format)
            return fail(ReencodeRejected, QStringLiteral("Not an audio format text: %1").arg(formatText));
        if (!isConvertibleType(format->FormatType()))
            return fail(ReencodeRejected,
                        QStringLiteral("No audio class writes format type %1").arg(format->FormatType()));
        if (format->SampleRate() <= 0 || format->SampleRate() > 384000 || format->Channels() < 1
            || format->Channels() > 2)
            return fail(ReencodeRejected, QStringLiteral("The destination format has no usable sample rate "
                                                         "and channel count: %1")
                                              .arg(formatText));

        // A source whose name Qt cannot carry (bytes that are not UTF-8) is read through a link of
        // ours with a plain name; the checks and messages keep the name as given.
        std::unique_ptr<QTemporaryDir> linkFolder;
        QString sourcePath = source;
        if (!LocalNames::isPlain(source)) {
            linkFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/reencode-XXXXXX"));
            const QString suffix = QFileInfo(source).suffix();
            sourcePath = linkFolder->path() + QStringLiteral("/source")
                         + (suffix.isEmpty() || !LocalNames::isPlain(suffix) ? QString() : QLatin1Char('.') + suffix);
            if (!linkFolder->isValid()
                || ::symlink(LocalNames::encode(source).constData(), QFile::encodeName(sourcePath).constData()) != 0)
                return fail(ReencodeFailed, QStringLiteral("Cannot reach the source %1").arg(source));
        }
        const QFileInfo sourceInfo(sourcePath);
        if (!sourceInfo.exists())
            return fail(ReencodeFailed, QStringLiteral("Source file not found: %1").arg(source));
        if (!sourceInfo.isFile())
            return fail(ReencodeFailed, QStringLiteral("The source is not a regular file: %1").arg(source));
        if (isFolder(destination))
            return fail(ReencodeFailed, QStringLiteral("The destination is a folder: %1").arg(destination));
        if (isSpecialFile(destination))
            return fail(ReencodeFailed, QStringLiteral("The destination is not a regular file: %1").arg(destination));
        // Converting a file onto itself would destroy the source as the destination is made.
        std::error_code sameError;
        struct stat destinationStat {};
        if (::stat(LocalNames::encode(destination).constData(), &destinationStat) == 0
            && std::filesystem::equivalent(std::filesystem::path(LocalNames::encode(source).toStdString()),
                                           std::filesystem::path(LocalNames::encode(destination).toStdString()),
                                           sameError))
            return fail(ReencodeFailed, QStringLiteral("Source and destination are the same file: %1").arg(source));

        // A bit rate or profile the writer has no setting for is refused, not replaced by another.
        const QString formatProblem = ReencodeFormatCheck::problem(*format, effectiveProfileFile(*format));
        if (!formatProblem.isEmpty())
            return fail(ReencodeRejected, formatProblem);

        // A continued segment's WAV onto the MP3 its earlier recording was converted to.
        if (m_commandLine.append() && format->FormatType() == aftMP3 && QFileInfo(destination).isFile()) {
            QString why;
            const int appended = Mp3Append::Run(
                Mp3Append::Request{sourcePath, destination, format->SampleRate(), format->Channels(), format->BitRate()},
                &why);
            if (appended != ReencodeCopied)
                return fail(appended, why);
            SendProgressMessage(QStringLiteral("REENCODE:END"));
            return ReencodeCopied;
        }

        const WaveFormatRecord memFormat =
            WaveFormatRecord::pcm(quint32(format->SampleRate()), quint16(format->Channels()), 16);
        const quint32 bytesPerSecond = memFormat.nAvgBytesPerSec;

        AVAudio::SetWMAProfileFile(effectiveProfileFile(*format));

        // Declared before the session: the folder stays open while the session clears up in it.
        std::unique_ptr<platform::ByteNamedFolder> byteFolder;
        Session session;
        const qint32 sourceType = AVAudio::GetAudioTypeFromFile(sourcePath);
        session.readerFormat = AVAudio::ChooseAudioClass(sourceType);
        session.reader = std::dynamic_pointer_cast<IAudioFile>(session.readerFormat);
        if (!session.reader || session.readerFormat->FormatType() == aftNoAudio)
            return fail(ReencodeFailed, QStringLiteral("No audio class reads this file: %1").arg(source));
        session.reader->setMemFormat(memFormat);
        const qint32 readOpen = session.reader->OpenAudioFile(sourcePath, fmRead);
        if (readOpen != 0 || !session.reader->AudioOpen())
            return fail(ReencodeFailed, QStringLiteral("Cannot open the source %1: %2%3")
                                            .arg(source, sourceOpenFailure(sourcePath),
                                                 readOpen != 0 ? QStringLiteral(" (code %1)").arg(readOpen)
                                                               : QString()));
        session.reader->InitialiseCompression();

        session.writerFormat = AVAudio::ChooseAudioClass(format->FormatType());
        session.writer = std::dynamic_pointer_cast<IAudioFile>(session.writerFormat);
        if (!session.writer || session.writerFormat->FormatType() == aftNoAudio)
            return fail(ReencodeFailed,
                        QStringLiteral("No audio class writes format type %1").arg(format->FormatType()));

        // A folder whose name Qt cannot carry is worked in through its open descriptor; the copy is
        // written under a plain name and given the destination's own bytes by the rename.
        const QFileInfo destinationInfo(destination);
        QString folder = destinationInfo.absolutePath();
        if (!LocalNames::isPlain(folder)) {
            QString why;
            byteFolder = platform::ByteNamedFolder::open(folder, true, &why);
            if (!byteFolder)
                return fail(ReencodeFailed, QStringLiteral("Cannot create the destination folder: %1").arg(why));
            folder = byteFolder->path();
        } else if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
            return fail(ReencodeFailed, QStringLiteral("Cannot create the destination folder: %1").arg(folder));
        }
        const QString target = folder + QLatin1Char('/') + destinationInfo.fileName();
        recoverLeftovers(folder);
        session.partName = partFileName(folder + QLatin1Char('/') + LocalNames::plainForm(destinationInfo.fileName()));
        if (session.partName.isEmpty())
            return fail(ReencodeFailed, QStringLiteral("No free temporary name beside %1").arg(destination));

        session.writer->setMemFormat(memFormat);
        session.writerFormat->setCommonFormat(*format);
        const qint32 writeOpen = session.writer->OpenAudioFile(session.partName, fmWrite);
        if (writeOpen != 0 || !session.writer->AudioOpen()) {
            session.writerTemporary = session.writer->RecordedFileName();
            session.writerOpen = session.writer->AudioOpen();
            return fail(ReencodeFailed, QStringLiteral("Cannot create the destination (code %1): %2")
                                            .arg(writeOpen)
                                            .arg(destination));
        }
        session.writerOpen = true;
        session.writerTemporary = session.writer->RecordedFileName();

        const int loopResult = copyLoop(*session.reader, *session.writer, format->FormatType(), bytesPerSecond,
                                        sourceType);
        if (loopResult != ReencodeCopied)
            return loopResult;

        (void)session.reader->CloseAudioFile();   // a reader's close loses nothing
        const qint32 closed = session.writer->CloseAudioFile();
        session.writerOpen = session.writer->AudioOpen();
        if (closed < 0)
            return fail(ReencodeFailed, QStringLiteral("Cannot complete the destination (code %1): %2")
                                            .arg(closed)
                                            .arg(destination));

        if (QFileInfo::exists(session.partName)) {
            // On the disk before it takes the destination's name: the caller deletes the source once it has.
            if (!syncFile(session.partName))
                return fail(ReencodeFailed, QStringLiteral("Cannot write the copy of %1 to the disk: %2")
                                                .arg(destination, errnoText()));
            // rename() replaces an earlier destination in one step: readers see the old file or the new one.
            if (std::rename(QFile::encodeName(session.partName).constData(), LocalNames::encode(target).constData())
                != 0)
                return fail(ReencodeFailed, QStringLiteral("Cannot rename the copy to %1").arg(destination));
            // The new name on the disk too; the copy, complete, keeps it, and the failure keeps the source.
            if (!DurableFile::SyncFolderOf(QFile::encodeName(session.partName).toStdString()))
                return fail(ReencodeFailed, QStringLiteral("Cannot write the folder of %1 to the disk: %2")
                                                .arg(destination, errnoText()));
        } else if (m_bytesWritten == 0) {
            // A source without audio gives no file: the writer drops a file that received nothing.
            struct stat st {};
            if (::lstat(LocalNames::encode(target).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
                ::unlink(LocalNames::encode(target).constData());
        } else {
            return fail(ReencodeFailed, QStringLiteral("The writer left no file for %1").arg(destination));
        }
        session.complete = true;
        SendProgressMessage(QStringLiteral("REENCODE:END"));
        return ReencodeCopied;
    } catch (const RaisedError& error) {
        return fail(ReencodeFailed, QStringLiteral("Error %1 in %2: %3")
                                        .arg(error.Number)
                                        .arg(error.Source, error.Description));
    } catch (const std::exception& error) {
        return fail(ReencodeFailed, QString::fromLocal8Bit(error.what()));
    }
}

int Reencoder::copyLoop(IAudioFile& reader, IAudioFile& writer, qint32 writerType, quint32 bytesPerSecond,
                        qint32 sourceType)
{
    // Two seconds of room for a one-second read: decoders may hand back a little more than asked.
    QByteArray buffer(qsizetype(bytesPerSecond) * 2, '\0');
    m_bytesWritten = 0;
    double position = 0;
    int lastPercentage = 0;
    SendProgressMessage(QStringLiteral("REENCODE:START"));

    // Read until the source has nothing more: a compressed source's length is an estimate, and audio
    // past it must not be dropped.
    for (;;) {
        const qint32 read = reader.ReadAudioData(buffer.data(), 1.0f);
        if (read < 0)
            return fail(ReencodeFailed, QStringLiteral("Reading the source failed (code %1) at %2 s")
                                            .arg(read)
                                            .arg(position, 0, 'f', 2));
        if (read == 0)
            break;
        const qint32 written = writer.WriteAudioData(buffer.constData(), read);
        // The WAV writer answers 0 for a good write, the other writers the byte count (0 after an error).
        if (written < 0 || (written == 0 && writerType != aftWAV))
            return fail(ReencodeFailed, QStringLiteral("Writing the destination failed (code %1) at %2 s")
                                            .arg(written)
                                            .arg(position, 0, 'f', 2));
        m_bytesWritten += read;
        position += double(read) / bytesPerSecond;

        const double length = reader.AudioLength();
        // A reader that never reaches its end would fill the disk; the readers measure their length
        // exactly, so this much beyond it is a fault.
        if (position > 2 * length + 60)
            return fail(ReencodeFailed, QStringLiteral("The source delivers far more than its length of %1 s")
                                            .arg(length, 0, 'f', 2));
        if (length > 0) {
            const int percentage = std::clamp(int(std::floor(position / length * 100.0)), 0, 100);
            if (percentage != lastPercentage) {
                lastPercentage = percentage;
                SendProgressMessage(QStringLiteral("REENCODE:PRG:") + QString::number(percentage));
            }
        }
    }

    const double length = reader.AudioLength();
    if (position < length - shortfallTolerance(sourceType, length))
        return fail(ReencodeFailed, QStringLiteral("The source ended early: %1 s of %2 s")
                                        .arg(position, 0, 'f', 2)
                                        .arg(length, 0, 'f', 2));
    if (position > 0 && lastPercentage < 100)
        SendProgressMessage(QStringLiteral("REENCODE:PRG:100"));
    return ReencodeCopied;
}
