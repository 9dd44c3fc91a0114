// General helpers: per-process debug settings, text and GUID helpers, the message box hook and
// running programs.
#include "platform/widgetry/generalutilities.h"

#include "platform/profile/ansi.h"
#include "platform/winmsg/messagewindow.h"
#include "platform/widgetry/childspawner.h"
#include "platform/errors/raisederror.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QDebug>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <cmath>
#include <cstring>
#include <memory>

#include <sys/wait.h>

namespace {

// Atomic, so the level can be read from any thread without taking settingsMutex.
std::atomic<int> g_debugLevel{0};

// Guards the debug path and the message box handler. Like those two it is a static inside a
// function, so it is built at first use and does not depend on the order in which static objects
// are set up.
QMutex& settingsMutex()
{
    static QMutex m;
    return m;
}

QString& debugPathStorage()
{
    static QString path;
    return path;
}

GeneralUtilities::MessageBoxHandler& messageBoxHandler()
{
    static GeneralUtilities::MessageBoxHandler handler;
    return handler;
}

// Marks the button that answers when nobody can be asked. CustomMessageBox compares it without
// case and strips it from the text it returns.
const QString kDefaultPrefix = QStringLiteral("default:");

}  // namespace

int GeneralUtilities::DebugLevel()
{
    return g_debugLevel.load();
}

void GeneralUtilities::SetDebugLevel(int level)
{
    g_debugLevel.store(level);
}

QString GeneralUtilities::DebugPath()
{
    QMutexLocker lock(&settingsMutex());
    // Returns a copy made under the lock; a reference would let the caller read while SetDebugPath
    // writes.
    return debugPathStorage();
}

void GeneralUtilities::SetDebugPath(const QString& path)
{
    QMutexLocker lock(&settingsMutex());
    debugPathStorage() = path;
}

bool GeneralUtilities::AppendLineToFile(const QString& file, int, const QString& text)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray line = platform::Ansi::fromUnicode(text) + "\r\n";
    // A write may get no further than QFile's buffer. Closing flushes it, so the error is asked
    // for once more afterwards. The file is opened without text mode, so the "\r\n" is written as
    // it stands.
    const bool ok = f.write(line) == line.size();
    f.close();
    return ok && f.error() == QFileDevice::NoError;
}

QString GeneralUtilities::EncodeText(const QString& text, int flag)
{
    // Each printable ASCII character c at position i becomes k(i) - c within the 95 printable
    // characters; applying the same map again gives c back. The key stream depends on the flag.
    const int seed = flag == 0 ? 37 : 61;   // any non-zero flag (True is -1) is the same key
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out.at(i).unicode();
        // Other characters stay as they are but still count as a position, so the key of the
        // characters after them is the same in both directions.
        if (c < 32 || c > 126)
            continue;
        const int k = int((seed + i * 7 + (i * i) % 11) % 95);
        const int x = c - 32;
        // k - x lies between -94 and 94, so 95 is added to keep the remainder from being negative.
        // With flag 0 at position 0, k is 37: "A" has x = 33 and becomes 4, which is "$"; "$" has
        // x = 4 and becomes 33, which is "A" again.
        const int y = ((k - x) % 95 + 95) % 95;
        out[i] = QChar(char16_t(y + 32));
    }
    return out;
}

QString GeneralUtilities::NewGuidString(int)
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

void GeneralUtilities::NewGuidRecord(void* record)
{
    if (!record)
        return;
    // The caller must provide 16 bytes. The first three fields are written lowest byte first
    // whatever the processor's byte order, so 0x12345678 is stored as 78 56 34 12; the last eight
    // bytes are copied in order.
    const QUuid id = QUuid::createUuid();
    auto* out = static_cast<unsigned char*>(record);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>((id.data1 >> (8 * i)) & 0xFF);
    for (int i = 0; i < 2; ++i) {
        out[4 + i] = static_cast<unsigned char>((id.data2 >> (8 * i)) & 0xFF);
        out[6 + i] = static_cast<unsigned char>((id.data3 >> (8 * i)) & 0xFF);
    }
    std::memcpy(out + 8, id.data4, 8);
}

QString GeneralUtilities::FillPlaceholders(const QString& text, const QStringList& values)
{
    // One pass, so a value that itself holds "%2%" is not replaced again.
    static const QRegularExpression placeholder(QStringLiteral("%(\\d+)%"));
    QString out;
    qsizetype last = 0;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const int n = m.captured(1).toInt();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        // Placeholders count from 1. One without a value stays in the text: "%1% of %3%" with the
        // single value "2" gives "2 of %3%". A number too large for an int converts to 0 and is
        // kept as well.
        if (n >= 1 && n <= values.size())
            out += values.at(n - 1);
        else
            out += m.captured(0);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

void GeneralUtilities::SetMessageBoxHandler(MessageBoxHandler handler)
{
    QMutexLocker lock(&settingsMutex());
    messageBoxHandler() = std::move(handler);
}

QString GeneralUtilities::CustomMessageBox(const QString& prompt, const QStringList& buttons, const QString& title,
                                           int style)
{
    // The handler is copied and called outside the lock. It may wait long for an answer or use
    // these settings itself, and with the mutex held that would block other threads or deadlock.
    MessageBoxHandler handler;
    {
        QMutexLocker lock(&settingsMutex());
        handler = messageBoxHandler();
    }
    if (handler) {
        QString chosen = handler(prompt, buttons, title, style);
        if (chosen.startsWith(kDefaultPrefix, Qt::CaseInsensitive))
            chosen = chosen.mid(kDefaultPrefix.size());
        return chosen;
    }
    QString result;
    // With no handler the marked button is the answer, else the first one; without buttons the
    // result is empty. The choice is logged, since nobody sees the box.
    for (const QString& b : buttons) {
        if (b.startsWith(kDefaultPrefix, Qt::CaseInsensitive)) {
            result = b.mid(kDefaultPrefix.size());
            break;
        }
    }
    if (result.isNull() && !buttons.isEmpty())
        result = buttons.first();
    qInfo().noquote() << "Message box" << (title.isEmpty() ? QString() : QStringLiteral("\"%1\"").arg(title))
                      << prompt << "->" << result;
    return result;
}

QString GeneralUtilities::FormatNumber(double bytes, int, int decimals)
{
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
    if (!std::isfinite(bytes))
        bytes = 0;
    decimals = qBound(0, decimals, 6);
    const double magnitude = std::fabs(bytes);
    if (magnitude < 1024.0)
        return QStringLiteral("%1 bytes").arg(qint64(std::llround(bytes)));
    double value = bytes / 1024.0;
    int unit = 0;
    // Stops at the last unit, so larger values simply get more digits in PB. 1536 bytes become 1.5
    // KB in one division; 1048576 reach 1024 KB, go round once more and become 1 MB.
    while (std::fabs(value) >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', decimals).arg(QLatin1String(units[unit]));
}

QString GeneralUtilities::FormatByteSize(double bytes, int mode, int decimals)
{
    return FormatNumber(bytes, mode, decimals);
}

QString GeneralUtilities::PadLeft(const QString& text, int width, const QString& pad)
{
    const QChar fill = pad.isEmpty() ? QLatin1Char(' ') : pad.at(0);
    // Only the first character of pad is used, and text longer than width is returned whole, not
    // cut.
    return text.rightJustified(width, fill, false);
}

QString GeneralUtilities::BytesToHex(const QByteArray& bytes, const QString& separator)
{
    return BytesToHex(bytes.constData(), int(bytes.size()), separator);
}

QString GeneralUtilities::BytesToHex(const void* bytes, int length, const QString& separator)
{
    QString out;
    if (!bytes || length <= 0)
        return out;
    const auto* p = static_cast<const unsigned char*>(bytes);
    out.reserve(length * (2 + separator.size()));
    for (int i = 0; i < length; ++i) {
        if (i > 0)
            out += separator;
        // Only the digits are put in upper case; the separator goes in as given, between bytes and
        // not after the last: 0A and FF with "-" give "0A-FF".
        out += QStringLiteral("%1").arg(uint(p[i]), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString GeneralUtilities::CutAtNul(const QString& text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

qint32 GeneralUtilities::Clamp(qint32 value, qint32 minimum, qint32 maximum)
{
    if (value < minimum)
        return minimum;
    return value > maximum ? maximum : value;
}

double GeneralUtilities::ToDouble(quint32 low, quint32 high)
{
    // Joins the halves of a 64-bit number: high 1 and low 0 give 4294967296. A double holds whole
    // numbers exactly up to 2^53; larger ones are rounded.
    return double(high) * 4294967296.0 + double(low);
}

double GeneralUtilities::ToDouble(qint64 value)
{
    return double(value);
}

bool GeneralUtilities::SendCopyDataText(qint64 targetWindow, const QString& title, const QString& text, qint64)
{
    // A window number takes precedence over the title and is passed on as decimal text. With
    // neither there is no target and nothing is sent.
    const QString target = targetWindow != 0 ? QString::number(targetWindow) : title;
    if (target.isEmpty())
        return false;
    return platform::sendCopyDataText(target, text);
}

qint32 GeneralUtilities::MinLong(qint32 a, qint32 b)
{
    return a < b ? a : b;
}

qint32 GeneralUtilities::MaxLong(qint32 a, qint32 b)
{
    return a > b ? a : b;
}

bool GeneralUtilities::IsValidEmailAddress(const QString& text)
{
    // A practical check: one "@", a local part of usual characters, a dotted domain.
    static const QRegularExpression re(QStringLiteral(
        "^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
        "@[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*"
        "\\.[A-Za-z]{2,}$"));
    return text.size() <= 254 && re.match(text).hasMatch();
}

namespace {

// A count and not a flag, because an event handled during one wait can start another.
std::atomic<int> g_loopTurningWaits{0};

// Only a wait on the program's own thread turns its event loop (a worker's wait turns none).
bool onTheProgramsThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

}  // namespace

// Whether this wait counts is settled once and kept in m_counted, so the destructor takes back
// exactly what was added here, even if the application object has gone meanwhile.
GeneralUtilities::LoopTurningWait::LoopTurningWait() : m_counted(onTheProgramsThread())
{
    if (m_counted)
        ++g_loopTurningWaits;
}

GeneralUtilities::LoopTurningWait::~LoopTurningWait()
{
    if (m_counted)
        --g_loopTurningWaits;
}

int GeneralUtilities::LoopTurningWaits() { return g_loopTurningWaits; }

int GeneralUtilities::FilterNumericKey(int keyAscii, int option)
{
    if (keyAscii >= '0' && keyAscii <= '9')
        return keyAscii;
    // Option 1 also lets Backspace, Tab, Enter and Escape through. A result of 0 means the key is
    // dropped.
    if (option == 1 && (keyAscii == 8 || keyAscii == 9 || keyAscii == 13 || keyAscii == 27))
        return keyAscii;
    return 0;
}

qint64 GeneralUtilities::RunAndWait(const QString& program, const QStringList& arguments, const RunLimit& limit)
{
    const QString source = QStringLiteral("GeneralUtilities.RunAndWait");
    // Started by the program's spawner (it holds no log's file); its reports come on another thread.
    struct Reports {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<platform::ChildSpawner::Report> start;
        std::optional<platform::ChildSpawner::Report> end;
    };
    // Shared with the listener, which runs on the spawner's reader thread: a report that arrives
    // while this function is leaving still finds the mutex and the fields alive.
    auto reports = std::make_shared<Reports>();
    const platform::ChildSpawner::Request request{program, arguments, {}, false, -1};
    const quint64 id = platform::ChildSpawner::Start(request, [reports](const platform::ChildSpawner::Report& report) {
        const std::lock_guard lock(reports->mutex);
        if (report.kind == platform::ChildSpawner::Report::Kind::Started && !reports->start)
            reports->start = report;
        else if (report.kind == platform::ChildSpawner::Report::Kind::NotStarted && !reports->start)
            reports->start = report;
        else
            reports->end = report;
        reports->changed.notify_all();
    });
    // With id 0 the listener is never called, so waiting for a report would only run into the time
    // limit.
    if (id == 0)
        throw RaisedError(53, source, QStringLiteral("Cannot start %1: the program's spawner does not answer").arg(program));
    const auto waitFor = [&](std::optional<platform::ChildSpawner::Report>& what, int ms) {
        std::unique_lock lock(reports->mutex);
        // The condition is checked before sleeping as well, so a report that came before this call
        // is not missed and a spurious wake-up does not end the wait.
        reports->changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return what.has_value(); });
        return what;
    };
    const std::optional<platform::ChildSpawner::Report> started = waitFor(reports->start, 30000);
    if (!started || started->kind != platform::ChildSpawner::Report::Kind::Started) {
        // Called before the throw so that no report comes for a start the caller has been told has
        // failed.
        platform::ChildSpawner::Forget(id);
        const QString why = started ? QString::fromLocal8Bit(std::strerror(started->error)) : QStringLiteral("no answer");
        throw RaisedError(53, source, QStringLiteral("Cannot start %1: %2").arg(program, why));
    }
    // Counts from here until the function returns by any path, so LoopTurningWaits() shows the
    // wait while events are handled below.
    const LoopTurningWait waiting;
    // The program runs in real time whatever the simulated clock does, so its limit does too.
    QElapsedTimer running;
    running.start();
    const int poll = limit.pollMs > 0 ? limit.pollMs : 100;
    std::optional<platform::ChildSpawner::Report> ended;
    // Each round waits up to poll ms for the end, then handles events for up to poll ms more.
    // Handlers therefore run inside this call and may enter it again. The limit is checked once a
    // round, so a slow handler can make the program overrun it.
    while (!(ended = waitFor(reports->end, poll))) {
        if (running.elapsed() >= limit.timeoutMs) {
            platform::ChildSpawner::Signal(id, SIGKILL);
            // Gives the killed program up to 10 seconds to be reported as ended before its start
            // is forgotten. The result is RunTimedOut even if it ended by itself in that moment.
            waitFor(reports->end, 10000);
            platform::ChildSpawner::Forget(id);
            return RunTimedOut;
        }
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, poll);
    }
    platform::ChildSpawner::Forget(id);
    // An end whose status is not known is no success either.
    if (!ended->statusKnown || WIFSIGNALED(ended->status))
        return -1;
    // An exit code lies between 0 and 255, so it cannot be confused with the -1 returned for a
    // killed program or an unknown status.
    return WEXITSTATUS(ended->status);
}
