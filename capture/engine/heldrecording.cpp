// Held recordings of segments a restart continues: their names and how a start settles them.
#include "capture/engine/heldrecording.h"

#include "shared/audiofiles/codecfilesupport.h"
#include "shared/audiofiles/convcore/partname.h"
#include "shared/audiofiles/partfile.h"
#include "shared/general/bdgeneral.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HeldRecording {

namespace {

const QLatin1String kCopying(".head");
const QLatin1String kCopied(".held");

QString hiddenBeside(const QString& finalName, QLatin1String suffix)
{
    const QFileInfo info(finalName);
    return info.path() + QStringLiteral("/.") + info.fileName() + suffix;
}

// The final names of the held recordings of one kind in folder.
QStringList heldIn(const QString& folder, QLatin1String suffix)
{
    QStringList finals;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name)) {
        if (!name.startsWith(QLatin1Char('.')) || !name.endsWith(suffix) || name.size() <= 1 + suffix.size())
            continue;
        const QString finalBase = name.mid(1, name.size() - 1 - suffix.size());
        if (finalBase == QLatin1String(".") || finalBase == QLatin1String(".."))
            continue;
        finals << dir.filePath(finalBase);
    }
    return finals;
}

// What a recording of finalName is written under before it takes its name: the audio classes'
// temporaries (PartName's rule) and an indirect write's WAV and its temporaries.
QStringList piecesOf(const QString& finalName)
{
    const QString wav = CodecFileSupport::IndirectWavNameFor(finalName);
    QStringList pieces{finalName, wav};
    for (const QString& written : {finalName, wav}) {
        const std::string path = QFile::encodeName(written).toStdString();
        for (int n = 1; n < 100; ++n) {
            const std::string candidate = PartName::Candidate(path, n);
            if (!candidate.empty())
                pieces << QFile::decodeName(QByteArray::fromStdString(candidate));
        }
    }
    return pieces;
}

enum class Piece { Absent, Ours, Busy, Foreign };

// Only regular files of this user that no writer holds are ever removed or replaced.
Piece inspect(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return errno == ENOENT ? Piece::Absent : Piece::Foreign;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return Piece::Foreign;
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Piece::Foreign;
    const bool busy = PartFile::ClaimedByWriter(fd);
    ::close(fd);
    return busy ? Piece::Busy : Piece::Ours;
}

}  // namespace

bool IsOwnAndFree(const QString& path)
{
    return inspect(path) == Piece::Ours;
}

QString CopyingName(const QString& finalName)
{
    return hiddenBeside(finalName, kCopying);
}

QString CopiedName(const QString& finalName)
{
    return hiddenBeside(finalName, kCopied);
}

QStringList RestoreInterruptedCopies(const QString& folder)
{
    QStringList history;
    for (const QString& finalName : heldIn(folder, kCopying)) {
        const QString held = CopyingName(finalName);
        if (inspect(held) != Piece::Ours)
            continue;
        // The copy stopped before the new recording took any audio of its own: it holds a part of
        // the held one at most.
        QStringList found;
        bool clear = true;
        for (const QString& piece : piecesOf(finalName)) {
            const Piece kind = inspect(piece);
            if (kind == Piece::Ours)
                found << piece;
            else if (kind != Piece::Absent)
                clear = false;
        }
        if (!clear) {
            WriteDebugLog(QStringLiteral("Held recording ") + held + QStringLiteral(" left alone: a writer is at work beside it"), dlProcedure);
            continue;
        }
        for (const QString& piece : std::as_const(found))
            QFile::remove(piece);
        if (PartFile::RenameNoReplace(held, finalName)) {
            history << QStringLiteral("Restored: ") + QFileInfo(finalName).fileName();
            WriteDebugLog(QStringLiteral("Held recording restored: ") + finalName, dlProcedure);
        }
    }
    return history;
}

QStringList SettleCompletedCopies(const QString& folder)
{
    QStringList history;
    for (const QString& finalName : heldIn(folder, kCopied)) {
        const QString held = CopiedName(finalName);
        if (inspect(held) != Piece::Ours)
            continue;
        const QFileInfo named(finalName);
        const QString wav = CodecFileSupport::IndirectWavNameFor(finalName);
        const bool wavWhole = inspect(wav) == Piece::Ours && QFileInfo(wav).size() > 0;
        if ((named.isFile() && !named.isSymLink() && named.size() > 0) || wavWhole) {
            // The new recording has its name, or its complete WAV waits for its conversion: it
            // holds all of the held one.
            QFile::remove(held);
            WriteDebugLog(QStringLiteral("Held recording settled: ") + finalName, dlProcedure);
            continue;
        }
        bool pending = false;
        for (const QString& piece : piecesOf(finalName))
            pending = pending || inspect(piece) != Piece::Absent;
        if (pending)
            continue;   // the new recording is still to be finished: decided at a later start
        if (PartFile::RenameNoReplace(held, finalName))
            history << QStringLiteral("Restored: ") + named.fileName();
    }
    return history;
}

}  // namespace HeldRecording
