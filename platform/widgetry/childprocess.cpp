// A program run through the spawner.
#include "platform/widgetry/childprocess.h"

#include "platform/widgetry/childspawner.h"
#include "platform/widgetry/offloop.h"

#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QPromise>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {
// Runs programs through ChildSpawner and turns its reports into signals or answers. start() sets
// the state to Starting and asks the spawner; each report is then queued to the object's own
// thread, where onStarted(), onNotStarted() or onEnded() moves the state on and emits. If standard
// error is to be kept, it comes through a non-blocking pipe that a socket notifier drains into
// m_errors. The two StartDetached() forms need no object and take only the first report as their
// answer: one delivers it to a context's thread, the other blocks until it comes or a time limit
// passes.
QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

const QString& noSpawnerText()
{
    static const QString text =
        QStringLiteral("The program's spawner has ended and none stands in for it (see the error list)");
    return text;
}

// Why a start did not come: an errno of the step that failed, ECHILD when the spawner ended before
// it had the child run, kNoSpawner when there was no spawner to ask.
constexpr int kNoSpawner = -1;
QString notStartedText(const QString& program, int error)
{
    // Errno values are positive, so -1 cannot be mistaken for one.
    if (error == kNoSpawner)
        return noSpawnerText();
    if (error == ECHILD)
        return QStringLiteral("%1 was not started: the program's spawner ended before it ran it").arg(program);
    return QStringLiteral("%1 cannot be started: %2").arg(program, errnoText(error));
}

// How long a start waits for the spawner's answer: it only forks and execs.
constexpr auto kAnswerBound = std::chrono::seconds(30);
}  // namespace

ChildProcess::ChildProcess(QObject* parent) : QObject(parent) {}

// The spawner is told to forget the child before it is signalled, as nobody is left to take the
// report of its end.
ChildProcess::~ChildProcess()
{
    if (m_id != 0) {
        ChildSpawner::Forget(m_id);
        // m_id outlives the child until the next start(), so the state decides whether there is
        // still something to kill.
        if (m_state != State::NotRunning)
            ChildSpawner::Signal(m_id, SIGKILL);
    }
    stopReadingErrors();
}

void ChildProcess::start(const QString& program, const QStringList& arguments)
{
    if (m_state != State::NotRunning)
        return;
    // The id of the previous run is still held here; it is given up before a new one replaces it.
    if (m_id != 0)
        ChildSpawner::Forget(std::exchange(m_id, 0));
    m_program = program;
    m_pid = 0;
    m_exitCode = 0;
    m_crashed = false;
    m_error.clear();
    m_errors.clear();
    stopReadingErrors();

    ChildSpawner::Request request{program, arguments, m_folder, false, -1};
    int pipe[2] = {-1, -1};
    if (m_readErrors) {
        if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            m_error = QStringLiteral("No pipe for its errors: ") + errnoText(errno);
            // Queued, so the caller hears of the failure only after start() has returned, as with
            // every other outcome. The state is still NotRunning, so another start() is possible.
            QMetaObject::invokeMethod(this, [this] { emit failedToStart(); }, Qt::QueuedConnection);
            return;
        }
        request.errorPipe = pipe[1];
        m_errorPipe = pipe[0];
        m_errorNotifier = new QSocketNotifier(m_errorPipe, QSocketNotifier::Read, this);
        connect(m_errorNotifier, &QSocketNotifier::activated, this, &ChildProcess::readErrors);
    }
    // Set before the request, because onStarted() ignores a report that does not find the object
    // Starting.
    m_state = State::Starting;
    // The reports come on the spawner's reader thread and are taken on this object's.
    QPointer<ChildProcess> self(this);
    m_id = ChildSpawner::Start(request, [self, target = this](const ChildSpawner::Report& report) {
        QMetaObject::invokeMethod(
            target,
            [self, report] {
                // The object may have been deleted between the posting of this call and its turn.
                if (!self)
                    return;
                switch (report.kind) {
                case ChildSpawner::Report::Kind::Started:
                    self->onStarted(report.pid);
                    break;
                case ChildSpawner::Report::Kind::NotStarted:
                    self->onNotStarted(report.error);
                    break;
                case ChildSpawner::Report::Kind::Ended:
                    self->onEnded(report.statusKnown ? report.status : -1);
                    break;
                }
            },
            Qt::QueuedConnection);
    });
    // While this process kept its own copy of the write end open, reading the pipe could never
    // reach its end.
    if (pipe[1] >= 0)
        ::close(pipe[1]);
    // An id of 0 means no request was made and no report will come, so the failure is posted here
    // and takes the same path as a reported one.
    if (m_id == 0)
        QMetaObject::invokeMethod(this, [this] { onNotStarted(kNoSpawner); }, Qt::QueuedConnection);
}

void ChildProcess::kill()
{
    if (m_state != State::NotRunning && m_id != 0)
        ChildSpawner::Signal(m_id, SIGKILL);
}

void ChildProcess::onStarted(qint64 pid)
{
    if (m_state != State::Starting)
        return;
    m_pid = pid;
    m_state = State::Running;
    emit started();
}

void ChildProcess::onNotStarted(int error)
{
    if (m_state == State::NotRunning)
        return;
    m_state = State::NotRunning;
    m_error = notStartedText(m_program, error);
    stopReadingErrors();
    emit failedToStart();
}

// Takes a wait status, or -1 when how the child ended is not known. On Linux a status of 256 gives
// exit code 1, and a status of 9 gives crashed with signal number 9. It also accepts an end while
// still Starting; finished then comes without started.
void ChildProcess::onEnded(int status)
{
    if (m_state == State::NotRunning)
        return;
    m_state = State::NotRunning;
    if (status < 0) {
        m_crashed = false;
        m_exitCode = -1;
        m_error = QStringLiteral("%1 has ended; how is not known (its spawner ended before it)").arg(m_program);
    } else {
        m_crashed = WIFSIGNALED(status);
        m_exitCode = m_crashed ? WTERMSIG(status) : WEXITSTATUS(status);
    }
    // The child's last words may still lie in the pipe with the notifier's event not yet run, so
    // they are read before it is closed.
    readErrors();
    stopReadingErrors();
    // Emitted last, with state and results already set, so a slot may read them or call start()
    // again.
    emit finished(m_exitCode, m_crashed);
}

void ChildProcess::readErrors()
{
    if (m_errorPipe < 0)
        return;
    char buffer[4096];
    ssize_t n;
    // Reads until the pipe is empty, when the non-blocking read gives -1: 10000 waiting bytes come
    // as 4096, 4096 and 1808.
    while ((n = ::read(m_errorPipe, buffer, sizeof buffer)) > 0)
        m_errors.append(buffer, n);
    // A pipe at its end stays readable, so the notifier would otherwise fire without pause.
    if (n == 0 && m_errorNotifier)
        m_errorNotifier->setEnabled(false);
}

// The notifier goes before its descriptor is closed, so it never watches a number that may already
// belong to another file. Both members are left empty, which makes a repeated call harmless.
void ChildProcess::stopReadingErrors()
{
    delete std::exchange(m_errorNotifier, nullptr);
    if (m_errorPipe >= 0)
        ::close(std::exchange(m_errorPipe, -1));
}

void ChildProcess::StartDetached(const QString& program, const QStringList& arguments, const QString& folder,
                                 QObject* context, DetachedAnswer answered)
{
    // The spawner's reports come on its reader's thread, where context may be going at that very
    // moment: the first report (a detached start has no other but the end of a spawner) ends a
    // future, and the answer follows it on context's thread by the one way the program has.
    using Answer = std::pair<qint64, QString>;
    // QPromise can only be moved; sharing it lets the answer lambda be copied into the report
    // callback.
    auto promise = std::make_shared<QPromise<Answer>>();
    promise->start();
    OffLoop::Then(promise->future(), context, [answered = std::move(answered)](const Answer& a) {
        if (answered)
            answered(a.first, a.second);
    });
    auto given = std::make_shared<std::atomic<bool>>(false);
    const auto answer = [promise, given](qint64 pid, const QString& why) {
        // A promise is finished once, so whatever comes after the first answer is dropped.
        if (given->exchange(true))
            return;
        promise->addResult(Answer{pid, why});
        promise->finish();
    };
    const ChildSpawner::Request request{program, arguments, folder, true, -1};
    const quint64 id = ChildSpawner::Start(request, [answer, program](const ChildSpawner::Report& report) {
        if (report.kind == ChildSpawner::Report::Kind::Started)
            answer(report.pid, QString());
        else
            answer(0, notStartedText(program, report.kind == ChildSpawner::Report::Kind::NotStarted ? report.error : ECHILD));
    });
    if (id == 0)
        answer(0, noSpawnerText());
}

qint64 ChildProcess::StartDetached(const QString& program, const QStringList& arguments, const QString& folder,
                                   QString* error)
{
    // Shared with the callback, which may still run after this call has timed out and returned.
    auto answer = std::make_shared<std::promise<ChildSpawner::Report>>();
    std::future<ChildSpawner::Report> answered = answer->get_future();
    const ChildSpawner::Request request{program, arguments, folder, true, -1};
    const quint64 id = ChildSpawner::Start(request, [answer](const ChildSpawner::Report& report) {
        try {
            // A second report makes set_value() throw; the exception is swallowed so that it does
            // not escape into the caller of the callback.
            answer->set_value(report);   // the first report answers (an end comes only when the spawner went)
        } catch (const std::future_error&) {
        }
    });
    // Every failure leaves through here with 0; on success *error is not touched.
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return qint64(0);
    };
    if (id == 0)
        return fail(noSpawnerText());
    const bool came = answered.wait_for(kAnswerBound) == std::future_status::ready;
    // Forgotten whether or not the answer came, since no later report is wanted.
    ChildSpawner::Forget(id);
    if (!came)
        return fail(QStringLiteral("%1 was not started within %2 s").arg(program).arg(kAnswerBound.count()));
    const ChildSpawner::Report report = answered.get();
    if (report.kind != ChildSpawner::Report::Kind::Started)
        return fail(notStartedText(program, report.kind == ChildSpawner::Report::Kind::NotStarted ? report.error : ECHILD));
    return report.pid;
}

}  // namespace platform
