// A pseudo-terminal standing in for a serial line: the control opens the slave device by its
// path, the test reads and writes the master side.
#pragma once

#include "Common/Components/DlsLink/tests/nettestutil.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

class PtyPair {
public:
    PtyPair()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            m_slave = QString::fromLocal8Bit(ptsname(m_master));
        termios t{};
        if (m_master >= 0 && tcgetattr(m_master, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(m_master, TCSANOW, &t);
        }
    }
    ~PtyPair()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    bool valid() const { return m_master >= 0 && !m_slave.isEmpty(); }
    QString slavePath() const { return m_slave; }
    // Writes everything, letting the event loop run (and the control read) while the terminal is full.
    bool write(const QByteArray& bytes)
    {
        qsizetype done = 0;
        QDeadlineTimer deadline(10000);
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    // What has arrived from the control so far (non-blocking).
    QByteArray readAvailable()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                break;
            m_received.append(buf, int(n));
        }
        return m_received;
    }
    bool waitReceived(const QByteArray& expected, int ms = 5000)
    {
        return nettest::waitFor([&] { return readAvailable().size() >= expected.size(); }, ms) && m_received == expected;
    }
    QByteArray take()
    {
        readAvailable();
        QByteArray r = m_received;
        m_received.clear();
        return r;
    }

private:
    int m_master = -1;
    QString m_slave;
    QByteArray m_received;
};
