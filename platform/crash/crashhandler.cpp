// Logs a fatal signal or an uncaught exception to the debug log, then lets the process die of it.
#include "platform/crash/crashhandler.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

struct NamedCode {
    quint32 code;
    const char* name;
};

constexpr NamedCode kNames[] = {
    {0x80000001u, "Guard Page Violation"},
    {0x80000002u, "Data Type Misalignment"},
    {0x80000003u, "Breakpoint"},
    {0x80000004u, "Single Step"},
    {0xC0000005u, "Access Violation"},
    {0xC0000006u, "In Page Error"},
    {0xC0000008u, "Invalid Handle"},
    {0xC000001Du, "Illegal Instruction"},
    {0xC0000025u, "Non Continuable Exception"},
    {0xC0000026u, "Invalid Disposition"},
    {0xC000008Cu, "Array Bounds Exceeded"},
    {0xC000008Du, "Float Denormal Operand"},
    {0xC000008Eu, "Divide By Zero"},
    {0xC000008Fu, "Floating Point Inexact Result"},
    {0xC0000090u, "Invalid Operation"},
    {0xC0000091u, "Float Overflow"},
    {0xC0000092u, "Float Stack Check"},
    {0xC0000093u, "Float Underflow"},
    {0xC0000094u, "Integer Divide By Zero"},
    {0xC0000095u, "Integer Overflow"},
    {0xC0000096u, "Privileged Instruction"},
    {0xC00000FDu, "Stack Overflow"},
    {0xC000013Au, "Control-C Exit"},
};

constexpr quint32 kFatalAppExit = 0x40000015u;     // abort() without an exception
constexpr quint32 kCppException = 0xE06D7363u;     // a C++ exception that is not a std::exception

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = int(sizeof(kSignals) / sizeof(kSignals[0]));

// Everything the signal handler reads is prepared beforehand, so that it only does arithmetic
// and open/write/close. Two path buffers let setLogFile switch paths without a torn read.
constexpr size_t kPathMax = 4096;
char g_paths[2][kPathMax];
std::atomic<int> g_currentPath{-1};
std::atomic<long> g_utcOffset{0};
constexpr int kMaxIndent = 64;           // nesting levels shown; deeper ones are shown as this
std::atomic<int> g_indent{0};
char g_lineEnd[3] = "\r\n";   // as the debug log writes its lines
std::atomic<long> g_handlingThread{0};   // kernel id of the thread writing the line, 0 when none
std::atomic<quintptr> g_stackLow{0};     // lowest address of the installing thread's stack

QMutex g_mutex;   // install/remove/setLogFile
int g_installCount = 0;
struct sigaction g_previous[kSignalCount];
std::terminate_handler g_previousTerminate = nullptr;
QString g_logFile;

alignas(16) char g_altStack[64 * 1024];

// Async-signal-safe text building.
struct LineBuffer {
    char data[1024];
    size_t len = 0;
    void add(const char* s)
    {
        while (*s && len < sizeof(data))
            data[len++] = *s++;
    }
    void add2(int v)
    {
        if (len + 2 <= sizeof(data)) {
            data[len++] = char('0' + (v / 10) % 10);
            data[len++] = char('0' + v % 10);
        }
    }
    void addHex8(quint32 v)
    {
        static const char digits[] = "0123456789ABCDEF";
        for (int shift = 28; shift >= 0 && len < sizeof(data); shift -= 4)
            data[len++] = digits[(v >> shift) & 0xF];
    }
};

const char* knownName(quint32 code)
{
    for (const NamedCode& n : kNames) {
        if (n.code == code)
            return n.name;
    }
    return nullptr;
}

void addName(LineBuffer& b, quint32 code)
{
    if (const char* n = knownName(code)) {
        b.add(n);
    } else {
        b.add("Unknown (&H");
        b.addHex8(code);
        b.add(")");
    }
}

// Appends "hh:nn:ss CRITICAL ERROR: " + name to the log file. Async-signal-safe when
// name is null (the name comes from code) or points at prepared bytes.
void writeCritical(quint32 code, const char* name)
{
    const int which = g_currentPath.load();
    if (which < 0)
        return;
    const char* path = g_paths[which];
    if (!*path)
        return;
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    long local = long(ts.tv_sec) + g_utcOffset.load();
    long secs = local % 86400;
    if (secs < 0)
        secs += 86400;
    LineBuffer b;
    b.add2(int(secs / 3600));
    b.add(":");
    b.add2(int(secs / 60 % 60));
    b.add(":");
    b.add2(int(secs % 60));
    for (int i = 4 * g_indent.load(); i > 0; --i)
        b.add(" ");
    b.add(" CRITICAL ERROR: ");
    if (name)
        b.add(name);
    else
        addName(b, code);
    b.add(g_lineEnd);
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    size_t done = 0;
    while (done < b.len) {
        const ssize_t n = ::write(fd, b.data + done, b.len - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
}

[[noreturn]] void dieOf(int sig)
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// True when this thread may write the line: the first fatal event wins. A second thread waits for
// the first to end the process (so the line is complete); a fault inside the handler ends it at once.
bool claimHandling()
{
    const long self = long(::syscall(SYS_gettid));
    long expected = 0;
    if (g_handlingThread.compare_exchange_strong(expected, self))
        return true;
    if (expected != self) {
        struct timespec wait {0, 50 * 1000 * 1000};
        for (int i = 0; i < 100; ++i)   // at most 5 seconds
            nanosleep(&wait, nullptr);
    }
    return false;
}

// A fault just below the stack that grew into its guard is a stack overflow.
bool isStackOverflow(const siginfo_t* info)
{
    const quintptr low = g_stackLow.load();
    if (!info || !low)
        return false;
    const quintptr addr = quintptr(info->si_addr);
    return addr < low + 64 * 1024 && addr + 1024 * 1024 > low;
}

void signalHandler(int sig, siginfo_t* info, void*)
{
    if (claimHandling()) {
        quint32 code = CrashHandler::codeForSignal(sig, info ? info->si_code : 0);
        if (sig == SIGSEGV && isStackOverflow(info))
            code = 0xC00000FDu;
        writeCritical(code, nullptr);
    }
    dieOf(sig);
}

void terminateHandler()
{
    if (claimHandling()) {
        QByteArray what;
        quint32 code = kFatalAppExit;
        if (std::exception_ptr e = std::current_exception()) {
            code = kCppException;
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                what = QByteArray(ex.what());
            } catch (...) {
            }
        }
        what.replace('\r', ' ');
        what.replace('\n', ' ');
        writeCritical(code, what.isEmpty() ? nullptr : what.constData());
    }
    dieOf(SIGABRT);
}

void refreshOffset()
{
    g_utcOffset.store(QDateTime::currentDateTime().offsetFromUtc());
}

}  // namespace

QString exceptionName(quint32 code)
{
    if (const char* n = knownName(code))
        return QString::fromLatin1(n);
    return QStringLiteral("Unknown (&H") + QString::number(code, 16).toUpper().rightJustified(8, QLatin1Char('0'))
        + QLatin1Char(')');
}

quint32 CrashHandler::codeForSignal(int signal, int siCode)
{
    switch (signal) {
    case SIGSEGV:
        return 0xC0000005u;
    case SIGBUS:
        // A fault reading a mapped file is the paging error; the rest is misalignment.
        return siCode == BUS_ADRERR || siCode == BUS_OBJERR ? 0xC0000006u : 0x80000002u;
    case SIGILL:
        return siCode == ILL_PRVOPC || siCode == ILL_PRVREG ? 0xC0000096u : 0xC000001Du;
    case SIGFPE:
        switch (siCode) {
        case FPE_INTDIV: return 0xC0000094u;
        case FPE_INTOVF: return 0xC0000095u;
        case FPE_FLTDIV: return 0xC000008Eu;
        case FPE_FLTOVF: return 0xC0000091u;
        case FPE_FLTUND: return 0xC0000093u;
        case FPE_FLTRES: return 0xC000008Fu;
        case FPE_FLTSUB: return 0xC000008Cu;
        default: return 0xC0000090u;
        }
    case SIGABRT:
        return kFatalAppExit;
    default:
        return 0;
    }
}

QString CrashHandler::criticalLine(const QString& name, int hour, int minute, int second)
{
    return QStringLiteral("%1:%2:%3%4 CRITICAL ERROR: %5")
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(second, 2, 10, QLatin1Char('0'))
        .arg(QString(4 * g_indent.load(), QLatin1Char(' ')))
        .arg(name);
}

void CrashHandler::setIndent(int nestingLevel)
{
    g_indent.store(qBound(0, nestingLevel, kMaxIndent));
}

int CrashHandler::indent()
{
    return g_indent.load();
}

void CrashHandler::install()
{
    QMutexLocker lock(&g_mutex);
    if (g_installCount++ > 0)
        return;
    refreshOffset();
    g_handlingThread.store(0);
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0)
            g_stackLow.store(quintptr(addr));
        pthread_attr_destroy(&attr);
    }
    stack_t ss {};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof(g_altStack);
    sigaltstack(&ss, nullptr);   // so a stack overflow can still be logged
    struct sigaction sa {};
    sa.sa_sigaction = signalHandler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &sa, &g_previous[i]);
    g_previousTerminate = std::set_terminate(terminateHandler);
}

void CrashHandler::remove()
{
    QMutexLocker lock(&g_mutex);
    if (g_installCount == 0 || --g_installCount > 0)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    std::set_terminate(g_previousTerminate);
    g_previousTerminate = nullptr;
}

bool CrashHandler::isInstalled()
{
    QMutexLocker lock(&g_mutex);
    return g_installCount > 0;
}

void CrashHandler::setLogFile(const QString& path)
{
    QMutexLocker lock(&g_mutex);
    refreshOffset();
    if (path == g_logFile && g_currentPath.load() >= 0)
        return;
    g_logFile = path;
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.isEmpty() || size_t(bytes.size()) >= kPathMax) {
        g_currentPath.store(-1);
        return;
    }
    const int next = g_currentPath.load() == 0 ? 1 : 0;
    std::memcpy(g_paths[next], bytes.constData(), size_t(bytes.size()));
    g_paths[next][bytes.size()] = '\0';
    g_currentPath.store(next);
}

QString CrashHandler::logFile()
{
    QMutexLocker lock(&g_mutex);
    return g_logFile;
}

void CrashHandler::setLineEnd(const QByteArray& ending)
{
    QMutexLocker lock(&g_mutex);
    const qsizetype n = qMin<qsizetype>(ending.size(), 2);
    std::memcpy(g_lineEnd, ending.constData(), size_t(n));
    g_lineEnd[n] = '\0';
}

}  // namespace platform
