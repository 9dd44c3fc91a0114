// Appends a continued segment's new audio to the MP3 its earlier recording was converted to.
#include "converter/mp3append.h"

#include "shared/audiofiles/convcore/durablefile.h"
#include "converter/reencodeexitcode.h"
#include "converter/reencoder.h"
#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/codeckit/mpegaudioframes.h"
#include "shared/audiofiles/partfile.h"
#include "shared/general/bdgeneral.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Mp3Append {

namespace {

// Call it straight after the failing call, since a later library call may overwrite errno.
QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Copies every byte of from into the open file `to`, which takes from's permissions.
bool copyInto(const QString& from, int to, QString* why)
{
    // O_NOFOLLOW makes the open fail when the last part of the name is a symbolic link, so only
    // the named file itself is copied.
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        *why = errnoText();
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode);
    std::vector<char> buffer(1 << 20);
    while (ok) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0)
            break;
        if (got < 0) {
            // An interrupted read is tried again; any other error clears ok, which ends the loop
            // with errno still telling why.
            ok = errno == EINTR;
            continue;
        }
        // write() may take fewer bytes than offered, so done moves on by what was taken. With got
        // at 1000 and a first write of 600, the next one offers the remaining 400.
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            ok = put > 0;
            done += put > 0 ? put : 0;
        }
    }
    // The mask keeps the permission bits and drops the file type: a mode of 0100644 becomes 0644.
    // This comes last, so permissions are set only on a complete copy.
    if (ok)
        ok = ::fchmod(to, st.st_mode & 07777) == 0;
    if (!ok)
        *why = errnoText();
    ::close(in);
    return ok;
}

}  // namespace

int Run(const Request& r, QString* error)
{
    const auto fail = [error](const QString& why) {
        *error = why;
        return int(ReencodeFailed);
    };
    // New frames must continue the old ones, so layer, sample rate and channel count all have to
    // match the request. The bit rate is not compared.
    codeckit::MpegStream earlier;
    if (!codeckit::scanMpegStream(r.destination, &earlier) || earlier.first.layer != 3
        || earlier.first.sampleRate != r.sampleRate || earlier.first.channels != r.channels)
        return fail(QStringLiteral("The destination is no MP3 of %1 Hz and %2 channels to append to: %3")
                        .arg(r.sampleRate).arg(r.channels).arg(r.destination));
    // The copy's temporary stands for the conversion's own ".<name>.part": recovery removes it as
    // unfinished, and the earlier MP3 is untouched until the copy takes its name.
    const QString conversionPart = Reencoder::temporaryNameFor(r.destination);
    if (conversionPart.isEmpty())
        return fail(QStringLiteral("No free temporary name beside %1").arg(r.destination));
    // Declared before cleanup, so it is destroyed after it: the claim on the temporary is still
    // held while the file is removed.
    PartFile::Lock claim;
    const QString copy = PartFile::CreateFor(conversionPart, &claim);
    if (copy.isEmpty())
        return fail(QStringLiteral("Cannot create a temporary beside %1: %2").arg(r.destination, errnoText()));
    bool complete = false;
    // Holds references, not copies, so it sees complete change later. Every return or exception
    // before that point removes the temporary.
    struct Cleanup {
        const QString& path;
        const bool& complete;
        ~Cleanup()
        {
            if (!complete)
                QFile::remove(path);
        }
    } cleanup{copy, complete};
    {
        const int fd = ::open(QFile::encodeName(copy).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        QString why;
        const bool copied = fd >= 0 && copyInto(r.destination, fd, &why);
        if (fd >= 0)
            ::close(fd);
        if (!copied)
            return fail(QStringLiteral("Cannot copy %1: %2").arg(r.destination, why));
    }
    try {
        // Reader and writer get the same array format, the MP3's, so samples pass from one to the
        // other without any conversion in this function.
        CodecFileObject reader;
        reader.SetArrayFormat(r.sampleRate, r.channels);
        reader.OpenForReading(r.source);
        CodecFileObject writer;
        writer.SetFormatMP3(CodecFormat{r.sampleRate, qint16(r.channels), r.kbps});
        writer.SetArrayFormat(r.sampleRate, r.channels);
        writer.ContinueWriting(copy, CodecFileObject::codecMP3);
        // The WAV's audio up to where the MP3's frames end is in the MP3 already.
        const qint64 held = writer.TotalSamples();
        const qint64 wavRate = reader.SampleRate();
        // Turns a position at the MP3's rate into one at the WAV's. With 441000 samples held at
        // 44100 Hz and a WAV of 48000 Hz, 441000 * 48000 / 44100 gives 480000. The product is
        // taken first, in 64 bits, to keep precision; the division rounds down, so a fraction of a
        // sample is repeated rather than lost.
        const qint64 skip = held * wavRate / r.sampleRate;
        if (skip >= reader.TotalSamples()) {
            // Nothing past it: appended before, by a conversion whose end a kill cut off.
            writer.CloseFile();
            reader.CloseFile();
            WriteDebugLog(QStringLiteral("Nothing to append to ") + r.destination, 5);
            // complete is still false here, so the unused copy is removed and the destination
            // stays as it was.
            return ReencodeCopied;
        }
        reader.Seek(skip, CodecFileObject::seekFromStart);
        // Goes through the WAV in pieces, so a long recording is not held in memory whole; an
        // empty list marks its end.
        for (QList<qint16> samples; !(samples = reader.ReadSamples(r.sampleRate)).isEmpty();)
            writer.WriteSamples(samples);
        reader.CloseFile();
        // Closed inside the try, so an error while finishing the file is caught before the rename,
        // and closed before the sync below, so that the sync covers the finished file.
        writer.CloseFile();
    } catch (const CodecKitError& e) {
        return fail(QStringLiteral("Cannot append to %1: %2").arg(r.destination, e.Description));
    }
    // On the disk before it takes the name; rename() replaces the earlier MP3 in one step.
    const int fd = ::open(QFile::encodeName(copy).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool synced = fd >= 0 && DurableFile::Sync(fd);
    if (fd >= 0)
        ::close(fd);
    if (!synced)
        return fail(QStringLiteral("Cannot write the copy of %1 to the disk: %2").arg(r.destination, errnoText()));
    if (std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(r.destination).constData()) != 0)
        return fail(QStringLiteral("Cannot rename the copy to %1: %2").arg(r.destination, errnoText()));
    // Set as soon as the rename succeeds: the temporary name is gone, so a later failure has
    // nothing to clean up.
    complete = true;
    // The rename changes the folder's entry, which syncing the file does not cover; without this a
    // power cut could bring the earlier MP3 back.
    if (!DurableFile::SyncFolderOf(QFile::encodeName(r.destination).toStdString()))
        return fail(QStringLiteral("Cannot write the folder of %1 to the disk: %2").arg(r.destination, errnoText()));
    return ReencodeCopied;
}

}  // namespace Mp3Append
