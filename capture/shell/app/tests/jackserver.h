// A real-time ALSA capture device without a sound card, for the tests that run the capture program
// as built: a JACK server of the test's own with the dummy driver (it runs on the system clock),
// and a PCM on it through alsa-lib's JACK plug-in, declared in the sandbox's own ~/.asoundrc. The
// server is named after the test program's process, so runs of other test programs on the machine
// never share it, and it is stopped by its own process id.
#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <csignal>

namespace jacktest {

class JackServer {
public:
    // The PCM the program records from: "in:alsa:" and this.
    static constexpr const char* kPcm = "arvojack";

    // Starts `jackd -n <name> -d dummy -r <rate> -p <period>` and waits until it answers.
    JackServer(const QString& name, int rate, int period = 1024) : m_name(name)
    {
        const QString jackd = QStandardPaths::findExecutable(QStringLiteral("jackd"));
        const QString jackWait = QStandardPaths::findExecutable(QStringLiteral("jack_wait"));
        if (jackd.isEmpty() || jackWait.isEmpty()) {
            m_problem = QStringLiteral("jackd and jack_wait (jackd2) are needed: scripts/install-deps");
            return;
        }
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("JACK_NO_AUDIO_RESERVATION"), QStringLiteral("1"));
        m_jack.setProcessEnvironment(m_env);
        m_jack.setProcessChannelMode(QProcess::MergedChannels);
        m_jack.start(jackd, {QStringLiteral("-n"), name, QStringLiteral("-d"), QStringLiteral("dummy"), QStringLiteral("-r"),
                             QString::number(rate), QStringLiteral("-p"), QString::number(period)});
        if (!m_jack.waitForStarted(10000)) {
            m_problem = QStringLiteral("jackd did not start");
            return;
        }
        // A look that comes before the server has made its socket may give up at once on a loaded
        // machine: it is asked again while the server runs, within the deadline.
        QProcessEnvironment waitEnv = m_env;
        waitEnv.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
        const QDeadlineTimer deadline(40000);
        bool up = false;
        while (!up && !deadline.hasExpired() && m_jack.state() == QProcess::Running) {
            QProcess wait;
            wait.setProcessEnvironment(waitEnv);
            wait.start(jackWait, {QStringLiteral("-s"), name, QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30")});
            up = wait.waitForFinished(int(std::max<qint64>(1, deadline.remainingTime()))) &&
                 wait.exitStatus() == QProcess::NormalExit && wait.exitCode() == 0;
            if (!up && wait.state() != QProcess::NotRunning) {
                wait.kill();
                wait.waitForFinished(5000);
            }
        }
        if (!up)
            m_problem = QStringLiteral("the JACK server never came up: ") + QString::fromLocal8Bit(m_jack.readAll());
    }
    ~JackServer()
    {
        if (m_jack.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_jack.processId()), SIGTERM);
        if (!m_jack.waitForFinished(10000)) {
            ::kill(pid_t(m_jack.processId()), SIGKILL);
            m_jack.waitForFinished(10000);
        }
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Empty once the server answers; else why it does not.
    QString problem() const { return m_problem; }
    QString name() const { return m_name; }
    // The server's process, for a test that pauses it (SIGSTOP) as a loaded machine does.
    qint64 processId() const { return m_jack.processId(); }

    // Declares kPcm in the sandbox's ~/.asoundrc: a capture PCM whose two channels come from these
    // JACK ports, 16-bit through a plug.
    static bool declarePcm(const QString& port1, const QString& port2)
    {
        QFile asoundrc(QDir::homePath() + QStringLiteral("/.asoundrc"));
        if (!asoundrc.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const QString text = QStringLiteral("pcm.%1raw { type jack capture_ports { 0 \"%2\" 1 \"%3\" } }\n"
                                            "pcm.%1 { type plug slave.pcm \"%1raw\" }\n")
                                 .arg(QLatin1String(kPcm), port1, port2);
        return asoundrc.write(text.toUtf8()) == text.toUtf8().size();
    }

    // What a program needs in its environment to reach this server (and no other).
    void addTo(QProcessEnvironment& env) const
    {
        env.insert(QStringLiteral("JACK_DEFAULT_SERVER"), m_name);
        env.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
    }

private:
    QString m_name;
    QString m_problem;
    QProcessEnvironment m_env;
    QProcess m_jack;
};

}  // namespace jacktest
