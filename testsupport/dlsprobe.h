// A playout system's DLS client beside the capture program, as a test or a benchmark runs it: on a
// thread of its own it logs on to a service of the program's DLS server on 127.0.0.1 and sends a
// text, waits for the reply, and sends the next at a steady pace, timing every reply. The server
// answers from the program's event loop, so the longest wait for a reply is the longest time the
// loop could not turn, as a user outside feels it.
//
// Plain sockets and a steady clock: nothing of the program's code or of Qt's event loop is in the
// measurement.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

class DlsProbe {
public:
    struct Reply {
        qint64 sentMs = 0;      // on the probe's clock (ms since it was made)
        qint64 repliedMs = 0;
        bool ok = false;        // "OK", not "FAIL"
    };

    // port: the server's; every new text after textEvery replies (the others send the text again,
    // which the server answers without passing it on); pauseMs between a reply and the next text.
    DlsProbe(quint16 port, const QByteArray& service, const QByteArray& password, int textEvery = 10, int pauseMs = 50);
    ~DlsProbe();
    DlsProbe(const DlsProbe&) = delete;
    DlsProbe& operator=(const DlsProbe&) = delete;

    // The probe's clock.
    qint64 nowMs() const;
    // Logged on to the service (it tries again every 100 ms until it is).
    bool loggedOn() const { return m_loggedOn; }
    // Replies received so far.
    std::vector<Reply> replies() const;
    // The longest wait for a reply among the texts sent between fromMs and toMs (a text still
    // unanswered waits until now); -1 when none was sent then.
    qint64 longestWait(qint64 fromMs, qint64 toMs) const;
    // Replies received between fromMs and toMs.
    int repliesBetween(qint64 fromMs, qint64 toMs) const;
    // Why the last connection or log-on failed (empty while logged on).
    QString problem() const;

private:
    void run();
    bool logOn(int fd);

    const quint16 m_port;
    const QByteArray m_service;
    const QByteArray m_password;
    const int m_textEvery;
    const int m_pauseMs;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_loggedOn{false};
    mutable std::mutex m_mutex;
    std::vector<Reply> m_replies;
    qint64 m_waitingSince = -1;   // a text sent and not answered yet
    QString m_problem;
    std::thread m_thread;   // last: it starts once the rest is made
};

}  // namespace testsupport
