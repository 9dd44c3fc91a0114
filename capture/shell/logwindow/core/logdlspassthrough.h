// A log's DLS pass-through: forwards the texts, clears and client log-ons of the log's DLS service
// to another DLS server through a client connection of its own. Requests wait in a queue while the
// connection is being made; nothing here waits on the event loop, so audio keeps flowing meanwhile.
#pragma once

#include "Common/Components/DlsLink/zirclient.h"
#include "platform/clock/clock.h"

#include <QObject>
#include <QString>

#include <deque>
#include <memory>

class CLog;

class LogDlsPassThrough : public QObject {
    Q_OBJECT
public:
    // The request queue holds at most this many entries; beyond it the oldest is dropped.
    static constexpr int kMaxQueued = 256;

    enum class State { NotLoggedOn, Connecting, LoggingOn, LoggedOn };

    explicit LogDlsPassThrough(QObject* parent = nullptr);
    ~LogDlsPassThrough() override;

    // Where the pass-through settings are read, at every request (the settings dialog may change them).
    void setLogSource(std::function<std::shared_ptr<CLog>()> source) { m_logSource = std::move(source); }

    // Longest wait for the other server's answer, seconds; only 0 < value < 3600 is taken,
    // anything else raises RaisedError with the value unchanged.
    double ZIRTimeOut() const { return m_timeOut; }
    void setZIRTimeOut(double seconds);
    // The other server's port (the client's default, 4000).
    int port() const { return m_port; }
    void setPort(int port) { m_port = port; }

    // The server-side events of the log's service.
    void RequestClear();
    void RequestSetDLS(const QString& text);
    void RequestLogin();
    void RequestClose();

    State state() const;
    bool loggedOn() const { return m_bPassLoggedOn; }
    bool waiting() const { return m_waiting; }
    int queued() const { return int(m_queue.size()); }
    ZIRClient& client() { return m_client; }

signals:
    // A request went out to the other server (for the tests and the debug log).
    void Forwarded(const QString& what);
    // A request was given up: no address, the log-on failed or timed out.
    void Dropped(const QString& why);

private:
    struct Request {
        enum class Kind { Set, Clear, Login, Close } kind;
        QString text;
    };

    void enqueue(Request request);
    void pump();
    bool pumpOne();
    bool beginLogOn(const CLog& log, bool again);
    void endWait(bool loggedOn, const QString& why);
    void logOnNow();
    std::shared_ptr<CLog> log() const;

    ZIRClient m_client;
    platform::ClockTimer m_waitTimer;
    std::function<std::shared_ptr<CLog>()> m_logSource;
    std::deque<Request> m_queue;
    double m_timeOut = 10.0;
    int m_port = 4000;
    bool m_bPassLoggedOn = false;
    bool m_waiting = false;
    bool m_pumping = false;
};
