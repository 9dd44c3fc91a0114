// The debug log's own writing thread.
#include "shared/general/debuglogthread.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DebugLogThread {

namespace {

struct Queue {
    std::mutex mutex;
    std::condition_variable given;     // a line came
    std::condition_variable written;   // lines were written or counted
    std::deque<Line> lines;
    quint64 givenCount = 0;            // lines given, the full queue's among them
    quint64 doneCount = 0;             // lines written or counted as lost
    quint64 lostUnsaid = 0;            // counted, not yet said in the log
    pid_t threadOf = 0;                // the process whose thread writes (0: none yet)
};

// Never destroyed: the thread may still be in a call on a share that does not answer as the
// program's statics go.
Queue& queue()
{
    static Queue* const q = new Queue;
    return *q;
}

// Appends bytes to name inside folder, refusing a symbolic link as the folder or the file.
bool appendNoFollow(const QByteArray& folder, const QByteArray& name, const QByteArray& bytes)
{
    const int dirFd = ::open(folder.isEmpty() ? "/" : folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    const int fd = ::openat(dirFd, name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(dirFd);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        p += n;
        left -= n;
    }
    ::close(fd);
    return ok;
}

QByteArray lostLine(const QByteArray& time, quint64 lost)
{
    return time + ' ' + QByteArray::number(lost) + " debug lines could not be written\r\n";
}

// Writes one batch, lines of one file together; returns how many could not be written. *last: the
// last file written to, and whether it took its lines.
quint64 writeBatch(std::deque<Line>& batch, std::set<QByteArray>& made, Line* last, bool* lastTook)
{
    quint64 lost = 0;
    while (!batch.empty()) {
        Line group = std::move(batch.front());
        batch.pop_front();
        quint64 count = 1;
        while (!batch.empty() && batch.front().folder == group.folder && batch.front().name == group.name) {
            group.bytes += batch.front().bytes;
            group.time = batch.front().time;
            batch.pop_front();
            ++count;
        }
        if (group.privateFolder && made.count(group.folder) == 0 && makePrivateFolders(group.folder))
            made.insert(group.folder);
        *lastTook = appendNoFollow(group.folder, group.name, group.bytes);
        if (!*lastTook)
            lost += count;
        group.bytes.clear();
        *last = std::move(group);
    }
    return lost;
}

void run()
{
    Queue& q = queue();
    std::set<QByteArray> made;   // private folders made (or found) once
    for (;;) {
        std::deque<Line> batch;
        {
            std::unique_lock lock(q.mutex);
            q.given.wait(lock, [&q] { return !q.lines.empty(); });
            batch.swap(q.lines);
        }
        const quint64 taken = quint64(batch.size());
        Line last;
        bool lastTook = false;
        const quint64 lost = writeBatch(batch, made, &last, &lastTook);
        quint64 toSay = 0;
        {
            const std::lock_guard lock(q.mutex);
            q.lostUnsaid += lost;
            // Said after the lines kept before the loss, none waiting now.
            toSay = q.lines.empty() ? q.lostUnsaid : 0;
        }
        // Said in the file the last line went to, once it takes lines again.
        const bool said = toSay > 0 && lastTook && appendNoFollow(last.folder, last.name, lostLine(last.time, toSay));
        {
            const std::lock_guard lock(q.mutex);
            if (said)
                q.lostUnsaid -= toSay;
            q.doneCount += taken;
        }
        q.written.notify_all();
    }
}

void waitAtEnd()
{
    flush(kEndWaitMs);
}

// A fork finds the queue unlocked, and its child none of the parent's lines (the parent writes them).
void beforeFork()
{
    queue().mutex.lock();
}
void afterForkInParent()
{
    queue().mutex.unlock();
}
void afterForkInChild()
{
    Queue& q = queue();
    q.lines.clear();
    q.doneCount = q.givenCount;
    q.mutex.unlock();
}

// Caller holds the queue's mutex.
void startThreadLocked(Queue& q)
{
    if (q.threadOf == ::getpid())
        return;
    if (q.threadOf == 0) {
        std::atexit(waitAtEnd);
        ::pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
    }
    q.threadOf = ::getpid();
    // Never joined nor destroyed: the program's end waits for its lines, bounded, never for the thread.
    auto* thread = new std::thread(run);
    ::pthread_setname_np(thread->native_handle(), "debug log");
}

}  // namespace

bool makePrivateFolders(const QByteArray& path)
{
    std::string built;
    const std::string whole = path.toStdString();
    size_t from = 0;
    while (from <= whole.size()) {
        size_t slash = whole.find('/', from);
        if (slash == std::string::npos)
            slash = whole.size();
        built = whole.substr(0, slash);
        if (!built.empty() && ::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        from = slash + 1;
    }
    struct stat st {};
    return ::stat(whole.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void give(Line line)
{
    Queue& q = queue();
    {
        const std::lock_guard lock(q.mutex);
        startThreadLocked(q);
        ++q.givenCount;
        if (q.lines.size() >= size_t(kMostWaiting)) {
            ++q.lostUnsaid;
            ++q.doneCount;
            return;
        }
        q.lines.push_back(std::move(line));
    }
    q.given.notify_one();
}

bool flush(int ms)
{
    Queue& q = queue();
    std::unique_lock lock(q.mutex);
    if (q.threadOf != ::getpid())
        return q.lines.empty();
    const quint64 target = q.givenCount;
    return q.written.wait_for(lock, std::chrono::milliseconds(ms), [&q, target] { return q.doneCount >= target; });
}

quint64 unsaidLost()
{
    Queue& q = queue();
    const std::lock_guard lock(q.mutex);
    return q.lostUnsaid;
}

void forgetLost()
{
    flush(kEndWaitMs);
    Queue& q = queue();
    const std::lock_guard lock(q.mutex);
    q.lostUnsaid = 0;
}

}  // namespace DebugLogThread
