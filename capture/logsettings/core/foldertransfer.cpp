// Log folder move and copy: renames on one file system, else copy, verify, rename, then delete.
#include "capture/logsettings/core/foldertransfer.h"

#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/loopwait.h"
#include "platform/widgetry/offloop.h"
#include "shared/general/bdgeneral.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPromise>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Moves or copies a log folder's whole tree, and can run that work away from the event loop. Run
// first asks Refusal, then lists the tree with listInto. A move within one file system goes by
// renames; anything else goes through copyOne into temporary names, is read back by hashOf, and
// takes its real names once the last copy has matched. A move deletes the originals only after
// that. FolderTransferJob starts Run through OffLoop and shares a cancel flag, byte counts and a
// promise with it in Shared, which lives as long as either side holds it.
struct Entry {
    QString rel;     // '/' separated, relative to the folder
    qint64 size = 0;
};

// A non-empty problem means the walk stopped early, so folders and files are then incomplete and
// must not be acted on.
struct Listing {
    QStringList folders;   // relative, parents first
    std::vector<Entry> files;
    QString problem;
};

// The checks below compare paths as text and join them with '/', so trailing slashes and dot parts
// must go first: "/logs/a/../b/" becomes "/logs/b".
QString clean(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

// Walks the tree depth first and adds to out, with each size as it is at this moment. The first
// problem ends the walk.
void listInto(const QString& root, const QString& rel, Listing& out)
{
    const QString here = rel.isEmpty() ? root : root + QLatin1Char('/') + rel;
    const QStringList names = QDir(here).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                   QDir::Name);
    for (const QString& name : names) {
        // A problem found in a subfolder ends the loops of its parents too.
        if (!out.problem.isEmpty())
            return;
        const QString r = rel.isEmpty() ? name : rel + QLatin1Char('/') + name;
        // lstat looks at the entry itself, so a link is seen as a link and not as what it points
        // to.
        struct stat st {};
        if (::lstat(QFile::encodeName(root + QLatin1Char('/') + r).constData(), &st) != 0) {
            out.problem = QStringLiteral("cannot read ") + r;
            return;
        }
        if (S_ISLNK(st.st_mode)) {
            out.problem = QStringLiteral("the folder holds a symbolic link: ") + r;
        } else if (S_ISDIR(st.st_mode)) {
            // Added before its contents are listed, which gives the parents-first order.
            out.folders << r;
            listInto(root, r, out);
        } else if (S_ISREG(st.st_mode)) {
            out.files.push_back({r, qint64(st.st_size)});
        } else {
            out.problem = QStringLiteral("the folder holds something that is not a file: ") + r;
        }
    }
}

// The canonical form of a path that may not exist yet: its nearest existing folder resolved.
QString canonicalOf(const QString& path)
{
    // If "/data" links to "/mnt/d" and "/data/new/x" does not exist, the climb collects "new" and
    // "x", resolves "/data", and gives "/mnt/d/new/x".
    QString p = clean(path);
    QStringList tail;
    while (!p.isEmpty() && !QFileInfo::exists(p)) {
        tail.prepend(QFileInfo(p).fileName());
        const QString up = QFileInfo(p).path();
        // The root is its own parent; without this test the climb would not end.
        if (up == p)
            break;
        p = up;
    }
    QString c = QFileInfo(p).canonicalFilePath();
    if (c.isEmpty())
        c = p;
    for (const QString& t : tail)
        c += QLatin1Char('/') + t;
    // Folds the double slash that arises when the nearest existing folder is the root.
    return clean(c);
}

// Expects paths from canonicalOf. The added slash keeps "/logs/ab" from counting as inside
// "/logs/a"; the root needs its own case, since no clean path starts with "//".
bool inside(const QString& inner, const QString& outer)
{
    return inner.startsWith(outer + QLatin1Char('/')) || (outer == QLatin1String("/") && inner != outer);
}

// A destination may not exist yet, so its nearest parent that can be read answers for it, being
// where the folder would be made. Gives 0 when even the top of the path cannot be read.
dev_t deviceOf(const QString& path)
{
    QString p = clean(path);
    struct stat st {};
    while (::stat(QFile::encodeName(p).constData(), &st) != 0) {
        const QString up = QFileInfo(p).path();
        if (up == p)
            return 0;
        p = up;
    }
    return st.st_dev;
}

// Compares the whole relative path, so "notes.txt" in the list does not cover "sub/notes.txt".
bool isReplaceable(const QString& rel, const QStringList& replaceable)
{
    for (const QString& r : replaceable)
        if (rel.compare(r, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

const QString kPartSuffix = QStringLiteral(".arvo-part");

// "/new/sub/a.wav" gives "/new/sub/.a.wav.arvo-part". Staying in the same folder lets the last
// step be a plain rename.
QString partName(const QString& finalPath)
{
    const QFileInfo f(finalPath);
    return f.path() + QStringLiteral("/.") + f.fileName() + kPartSuffix;
}

// write may take fewer bytes than it was given or be interrupted by a signal, so it is repeated
// until n bytes are gone. On false, errno still holds the reason for the caller's message.
bool writeAll(int fd, const char* data, qint64 n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, size_t(n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        n -= w;
    }
    return true;
}

// Copies one file to dest (created new, never through a link), returning the source's hash.
bool copyOne(const QString& src, const QString& dest, const std::atomic_bool* cancel, qint64& done, qint64 total,
             const FolderTransfer::Progress& progress, QByteArray& hash, QString& error)
{
    // O_NOFOLLOW makes this fail if src has become a link since it was listed.
    const int in = ::open(QFile::encodeName(src).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        error = QStringLiteral("cannot read ") + src + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // O_EXCL turns an existing dest into an error, which is why Run removes a left-over first.
    // Mode 0600 keeps the copy private until the source's mode is set below.
    const int out = ::open(QFile::encodeName(dest).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0600);
    if (out < 0) {
        error = QStringLiteral("cannot write ") + dest + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        ::close(in);
        return false;
    }
    // fchmod is not narrowed by the umask, as a mode given to open would be. A failure here does
    // not end the copy.
    struct stat st {};
    if (::fstat(in, &st) == 0)
        ::fchmod(out, st.st_mode & 07777);
    QCryptographicHash h(QCryptographicHash::Sha256);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        // Looked at before each block of at most 1 MiB, so a cancel need not wait for the end of a
        // large file. A null cancel means the copy cannot be stopped.
        if (cancel && *cancel) {
            ok = false;
            error = QStringLiteral("cancelled");
            break;
        }
        const ssize_t r = ::read(in, buffer.data(), size_t(buffer.size()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            ok = false;
            error = QStringLiteral("cannot read ") + src;
            break;
        }
        if (r == 0)
            break;
        // Hashes the bytes as they came from the source, so the later read of dest is compared
        // with the original and not with itself.
        h.addData(QByteArrayView(buffer.constData(), r));
        if (!writeAll(out, buffer.constData(), r)) {
            ok = false;
            error = QStringLiteral("cannot write ") + dest + QStringLiteral(": ") +
                    QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
        // done belongs to Run and carries on from file to file, so progress counts the bytes of
        // the whole transfer.
        done += r;
        if (progress)
            progress(done, total);
    }
    // A write error may show only when the data is forced to the disk, and a move deletes the
    // source later, so the copy counts only if this succeeds.
    if (ok && ::fsync(out) != 0) {
        ok = false;
        error = QStringLiteral("cannot write ") + dest;
    }
    ::close(out);
    ::close(in);
    // After a failure this covers just the part that was read; Run tests the return value before
    // it uses the hash.
    hash = h.result();
    return ok;
}

// Empty on failure. A SHA-256 result has 32 bytes even for an empty file, so a failed read cannot
// pass for a match.
QByteArray hashOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f))
        return {};
    return h.result();
}

// A child's path is longer than its parent's, so sorting by length removes children first. rmdir
// refuses a folder that still holds something, and such a folder stays.
void removeEmptyFolders(const QString& root, QStringList folders)
{
    std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& f : folders)
        QDir().rmdir(root + QLatin1Char('/') + f);
}

}  // namespace

QString FolderTransfer::Refusal(const QString& from, const QString& to, const QStringList& replaceable)
{
    const QString f = clean(from);
    const QString t = clean(to);
    if (f.isEmpty() || t.isEmpty())
        return QStringLiteral("a folder is not given");
    // isDir is also true for a link to a folder, hence the separate link test.
    const QFileInfo fromInfo(f);
    if (fromInfo.isSymLink() || !fromInfo.isDir())
        return QStringLiteral("the log folder is not a folder: ") + f;
    const QFileInfo toInfo(t);
    if (toInfo.isSymLink())
        return QStringLiteral("the new folder is a symbolic link: ") + t;
    if (toInfo.exists() && !toInfo.isDir())
        return QStringLiteral("the new folder is a file: ") + t;
    // Compared in resolved form, so that two spellings of one folder, or a way through a link, are
    // recognised as the same place.
    const QString cf = canonicalOf(f);
    const QString ct = canonicalOf(t);
    if (cf == ct)
        return QStringLiteral("the new folder is the log folder");
    if (inside(ct, cf))
        return QStringLiteral("the new folder is inside the log folder");
    if (inside(cf, ct))
        return QStringLiteral("the new folder holds the log folder");
    Listing list;
    listInto(f, QString(), list);
    if (!list.problem.isEmpty())
        return list.problem;
    if (toInfo.exists()) {
        for (const Entry& e : list.files) {
            if (isReplaceable(e.rel, replaceable))
                continue;
            struct stat st {};
            // lstat also finds a link that points nowhere, which still occupies the name.
            if (::lstat(QFile::encodeName(t + QLatin1Char('/') + e.rel).constData(), &st) == 0)
                return QStringLiteral("both folders hold ") + e.rel;
        }
        // A folder on both sides is accepted, as the contents are merged; a file or link in New
        // under an Old folder's name is not.
        for (const QString& d : list.folders) {
            struct stat st {};
            if (::lstat(QFile::encodeName(t + QLatin1Char('/') + d).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
                return QStringLiteral("both folders hold ") + d;
        }
    }
    return QString();
}

FolderTransfer::Result FolderTransfer::Run(const QString& fromPath, const QString& toPath, Mode mode,
                                           const Options& options, const std::atomic_bool* cancel,
                                           const Progress& progress)
{
    Result result;
    const QString from = clean(fromPath);
    const QString to = clean(toPath);
    result.error = Refusal(from, to, options.replaceable);
    if (!result.error.isEmpty())
        return result;
    Listing list;
    listInto(from, QString(), list);
    qint64 total = 0;
    for (const Entry& e : list.files)
        total += e.size;
    // Set before any work, so a failed result also carries the counts of what was to be
    // transferred.
    result.files = int(list.files.size());
    result.bytes = total;

    const bool sameFs = !options.forceCopy && deviceOf(from) == deviceOf(to);
    if (mode == Mode::Move && sameFs) {
        // With no New folder yet, one rename moves the whole tree at once. If it fails, the code
        // goes on to the file-by-file way below.
        if (!QFileInfo::exists(to)) {
            // rename does not create missing parents of its target.
            QDir().mkpath(QFileInfo(to).path());
            if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) {
                result.ok = result.renamed = true;
                if (progress)
                    progress(total, total);
                return result;
            }
        }
        // Into an existing folder: file by file, each rename whole.
        if (!QDir().mkpath(to)) {
            result.error = QStringLiteral("cannot make ") + to;
            return result;
        }
        for (const QString& d : list.folders)
            QDir().mkpath(to + QLatin1Char('/') + d);
        qint64 done = 0;
        for (const Entry& e : list.files) {
            const QString src = from + QLatin1Char('/') + e.rel;
            const QString dest = to + QLatin1Char('/') + e.rel;
            // rename replaces an existing file in one step, which is how a replaceable name in New
            // gets its new content. Refusal has turned down other clashes.
            if (::rename(QFile::encodeName(src).constData(), QFile::encodeName(dest).constData()) != 0) {
                result.error = QStringLiteral("cannot move ") + e.rel + QStringLiteral(": ") +
                               QString::fromLocal8Bit(std::strerror(errno));
                return result;   // what was moved is whole in New, the rest whole in Old
            }
            done += e.size;
            if (progress)
                progress(done, total);
        }
        // Just the emptied folders go; anything that appeared in Old after the listing keeps its
        // folder alive.
        removeEmptyFolders(from, list.folders);
        QDir().rmdir(from);
        result.ok = result.renamed = true;
        return result;
    }

    // Copy, verify, then put in place.
    QStringList madeFolders;
    // Makes path with its missing parents and notes each one made. For "/d/a/b" with only "/d"
    // there, "/d/a" and "/d/a/b" are noted, so undo never touches folders that were there before.
    auto makeFolder = [&](const QString& path) {
        QStringList missing;
        QString p = path;
        while (!QFileInfo::exists(p)) {
            missing.prepend(p);
            const QString up = QFileInfo(p).path();
            if (up == p)
                break;
            p = up;
        }
        for (const QString& m : missing) {
            if (!QDir().mkdir(m))
                return false;
            madeFolders << m;
        }
        return true;
    };
    // Runs parallel to list.files: parts[i] is the temporary copy of files[i], which the final
    // renames rely on.
    QStringList parts;
    // Takes back the copies first, since rmdir works only on empty folders, then the folders made
    // here, children before parents.
    auto undo = [&] {
        for (const QString& p : parts)
            QFile::remove(p);
        std::sort(madeFolders.begin(), madeFolders.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& m : madeFolders)
            QDir().rmdir(m);
    };
    if (!makeFolder(to)) {
        result.error = QStringLiteral("cannot make ") + to;
        undo();
        return result;
    }
    for (const QString& d : list.folders)
        if (!makeFolder(to + QLatin1Char('/') + d)) {
            result.error = QStringLiteral("cannot make ") + to + QLatin1Char('/') + d;
            undo();
            return result;
        }
    qint64 done = 0;
    for (const Entry& e : list.files) {
        const QString src = from + QLatin1Char('/') + e.rel;
        const QString part = partName(to + QLatin1Char('/') + e.rel);
        QFile::remove(part);   // a left-over of an interrupted run (never a link: removed, not followed)
        // Noted before copying, so that undo also removes a half-written copy.
        parts << part;
        QByteArray hash;
        QString error;
        // The copy is read back only if copyOne succeeded. An empty error therefore means that the
        // hashes differ.
        if (!copyOne(src, part, cancel, done, total, progress, hash, error) || hashOf(part) != hash) {
            result.cancelled = cancel && *cancel;
            result.error = error.isEmpty() ? QStringLiteral("the copy of ") + e.rel + QStringLiteral(" differs") : error;
            undo();
            return result;
        }
    }
    // The last look at cancel. From here on the names are given without a stop, and undo is no
    // longer used.
    if (cancel && *cancel) {
        result.cancelled = true;
        result.error = QStringLiteral("cancelled");
        undo();
        return result;
    }
    // Every copy is whole: give each its own name.
    for (int i = 0; i < int(list.files.size()); ++i) {
        const QString dest = to + QLatin1Char('/') + list.files[size_t(i)].rel;
        if (::rename(QFile::encodeName(parts[i]).constData(), QFile::encodeName(dest).constData()) != 0) {
            result.error = QStringLiteral("cannot name ") + dest;
            return result;   // Old is untouched; what is named in New is whole
        }
    }
    // Reached only when each copy has its own name. The listed files are deleted one by one, so a
    // file added to Old meanwhile is not deleted with them.
    if (mode == Mode::Move) {
        for (const Entry& e : list.files)
            QFile::remove(from + QLatin1Char('/') + e.rel);
        removeEmptyFolders(from, list.folders);
        QDir().rmdir(from);
    }
    result.ok = true;
    return result;
}

bool FolderTransfer::ClearFolder(const QString& folder)
{
    const QString f = clean(folder);
    const QFileInfo info(f);
    if (info.isSymLink() || !info.isDir())
        return false;
    bool ok = true;
    const QFileInfoList entries = QDir(f).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& e : entries) {
        // A link to a folder also answers true to isDir; it goes to QFile::remove, which deletes
        // the link and leaves its target alone. Having ok last in the expression keeps the
        // deletion running after an earlier failure.
        if (e.isDir() && !e.isSymLink())
            ok = FileSystem::DeleteFolderShell(e.filePath()) == 0 && ok;
        else
            ok = QFile::remove(e.filePath()) && ok;
    }
    return ok;
}

// Written by the worker and read on the event loop, hence the atomics. The byte counts travel here
// because a promise's progress value is an int; reports only serves to signal that they changed.
struct FolderTransferJob::Shared {
    std::atomic_bool cancel{false};
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
    std::atomic<int> reports{0};
    QPromise<FolderTransfer::Result> promise;
};

FolderTransferJob::FolderTransferJob(QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()), m_watcher(new QFutureWatcher<FolderTransfer::Result>(this))
{
    // The watcher's value is just the report number, so the bytes are taken from m_shared, where
    // the latest ones are.
    connect(m_watcher, &QFutureWatcherBase::progressValueChanged, this, [this] {
        emit progress(m_shared->done, m_shared->total);
    });
}

// Sets the flag and does not wait; the worker's lambda holds its own reference to Shared, so the
// flag and counts stay valid for it.
FolderTransferJob::~FolderTransferJob()
{
    m_shared->cancel = true;
}

void FolderTransferJob::cancel()
{
    m_shared->cancel = true;
}

void FolderTransferJob::start(const QString& from, const QString& to, FolderTransfer::Mode mode,
                              const FolderTransfer::Options& options)
{
    // isStarted stays true after the promise has finished, so a second start does nothing and a
    // new transfer needs a new job.
    if (m_running || m_shared->promise.future().isStarted())
        return;
    m_running = true;   // a cancel asked for before the start counts
    m_result = {};
    const std::shared_ptr<Shared> shared = m_shared;
    shared->promise.start();
    m_watcher->setFuture(shared->promise.future());
    OffLoop::Run(
        QStringLiteral("Moving %1 to %2").arg(from, to), this,
        [shared, from, to, mode, options] {
            // Called on the worker's thread. The bytes are stored before the progress value, whose
            // change makes the loop read them. The value must rise each time, because a promise
            // ignores one that is not higher.
            return FolderTransfer::Run(from, to, mode, options, &shared->cancel, [&shared](qint64 done, qint64 total) {
                shared->done = done;
                shared->total = total;
                shared->promise.setProgressValue(++shared->reports);
            });
        },
        [this, shared](FolderTransfer::Result result) {
            // The result and the running state are set before the promise finishes and finished is
            // emitted, so that whoever wakes up on either finds them in place.
            m_result = result;
            m_running = false;
            shared->promise.addResult(result);
            shared->promise.finish();
            emit finished();
        });
}

FolderTransfer::Result FolderTransferJob::runAndWait(const QString& from, const QString& to,
                                                     FolderTransfer::Mode mode, const FolderTransfer::Options& options)
{
    start(from, to, mode, options);
    const QString what = QStringLiteral("Moving the files of %1 to %2").arg(from, to);
    const LoopWait::Bound bound{kStallMs, false, true};
    const LoopWait::End end = LoopWait::For(m_shared->promise.future(), what, bound);
    // The result may have arrived even though the wait ended for another reason; it is then the
    // true outcome and is preferred.
    if (end == LoopWait::End::Done || !m_running)
        return m_result;
    // The worker may still be busy, so the caller gets a separate result and m_result is left for
    // the worker's own answer.
    m_shared->cancel = true;
    FolderTransfer::Result notDone;
    notDone.error = LoopWait::NotDoneText(end, what, bound);
    return notDone;
}
