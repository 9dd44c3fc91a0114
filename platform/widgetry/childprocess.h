// A program run by the program, started through the spawner (childspawner.h) so that it never
// holds a file of the program's. Its input is empty; its output goes where the program's goes, and
// its errors too unless they are read. Its start and its end come as signals on the thread the
// object lives on; nothing here waits for either.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QSocketNotifier;

namespace platform {

class ChildProcess : public QObject {
    Q_OBJECT
public:
    enum class State { NotRunning, Starting, Running };

    explicit ChildProcess(QObject* parent = nullptr);
    // A child still running is killed (its end is not waited for).
    ~ChildProcess() override;

    // Its standard error is kept (standardError()) instead of going where the program's goes.
    void setReadErrors(bool read) { m_readErrors = read; }
    void setWorkingDirectory(const QString& folder) { m_folder = folder; }

    void start(const QString& program, const QStringList& arguments);
    void kill();

    QString program() const { return m_program; }
    State state() const { return m_state; }
    qint64 processId() const { return m_pid; }
    // After finished: crashed is true when a signal ended it, exitCode then its number (as QProcess).
    // A child whose end was seen but not how (its spawner ended, and it was no longer the
    // program's to reap) ends with exitCode -1, not crashed, and errorString saying so.
    int exitCode() const { return m_exitCode; }
    bool crashed() const { return m_crashed; }
    QString errorString() const { return m_error; }
    QByteArray standardError() const { return m_errors; }

    // A program started so that it outlives the program (its own session, its end not followed).
    // The spawner's answer comes as an event on context's thread: answered with its process id, or
    // 0 and why it did not start; never once context has gone. Nothing waits for it.
    using DetachedAnswer = std::function<void(qint64 pid, const QString& error)>;
    static void StartDetached(const QString& program, const QStringList& arguments, const QString& folder,
                              QObject* context, DetachedAnswer answered);
    // The same, waiting for the spawner's answer (never on the event loop: the answer may take a
    // while). Returns its process id, or 0 with *error said.
    static qint64 StartDetached(const QString& program, const QStringList& arguments, const QString& folder = {},
                                QString* error = nullptr);

signals:
    void started();
    void failedToStart();
    // exitCode and crashed as the getters give them.
    void finished(int exitCode, bool crashed);

private:
    void onStarted(qint64 pid);
    void onNotStarted(int error);
    void onEnded(int status);
    void readErrors();
    void stopReadingErrors();

    QString m_program;
    QString m_folder;
    bool m_readErrors = false;
    State m_state = State::NotRunning;
    quint64 m_id = 0;
    qint64 m_pid = 0;
    int m_exitCode = 0;
    bool m_crashed = false;
    QString m_error;
    QByteArray m_errors;
    int m_errorPipe = -1;
    QSocketNotifier* m_errorNotifier = nullptr;
};

}  // namespace platform
