// The pass-through as a small state machine: not logged on, connecting, logging on, logged on.
// A request that finds the connection logged on goes out at once; otherwise the connection is made
// (or the log-on repeated) and the queue waits for the outcome, at most ZIRTimeOut seconds.
#include "capture/shell/logwindow/core/logdlspassthrough.h"

#include "platform/errors/raisederror.h"
#include "shared/general/bdgeneral.h"
#include "shared/logmodel/clog.h"

#include <cmath>

namespace {

void debug(const QString& text) { WriteDebugLog(QStringLiteral("frmLogControl pass-through: ") + text, dlProcedure); }

}  // namespace

LogDlsPassThrough::LogDlsPassThrough(QObject* parent) : QObject(parent)
{
    m_waitTimer.setSingleShot(true);
    connect(&m_waitTimer, &platform::ClockTimer::timeout, this,
            [this] { endWait(false, QStringLiteral("no answer within ZIRTimeOut")); });
    connect(&m_client, &ZIRClient::Connected, this, [this] { logOnNow(); });
    connect(&m_client, &ZIRClient::LoginSuccess, this, [this] { endWait(true, QString()); });
    connect(&m_client, &ZIRClient::LoginFailure, this, [this] { endWait(false, QStringLiteral("log-on refused")); });
    connect(&m_client, &ZIRClient::ConnectFailure, this,
            [this] { endWait(false, QStringLiteral("the server could not be reached")); });
    connect(&m_client, &ZIRClient::Closed, this, [this] { endWait(false, QStringLiteral("the connection closed")); });
}

LogDlsPassThrough::~LogDlsPassThrough()
{
    m_client.disconnect(this);
}

void LogDlsPassThrough::setZIRTimeOut(double seconds)
{
    if (!(seconds > 0 && seconds < 3600))
        throw RaisedError(380, QStringLiteral("frControl.ZIRTimeOut"),
                          QStringLiteral("ZIRTimeOut must be between 0 and 3600"));
    m_timeOut = seconds;
}

LogDlsPassThrough::State LogDlsPassThrough::state() const
{
    if (m_bPassLoggedOn)
        return State::LoggedOn;
    switch (m_client.State()) {
    case ZIRConnecting:
        return State::Connecting;
    case ZIRConnected:
    case ZIRLoggingOn:
        return m_waiting ? State::LoggingOn : State::NotLoggedOn;
    default:
        return State::NotLoggedOn;
    }
}

std::shared_ptr<CLog> LogDlsPassThrough::log() const { return m_logSource ? m_logSource() : nullptr; }

void LogDlsPassThrough::RequestClear() { enqueue({Request::Kind::Clear, QString()}); }
void LogDlsPassThrough::RequestSetDLS(const QString& text) { enqueue({Request::Kind::Set, text}); }
void LogDlsPassThrough::RequestLogin() { enqueue({Request::Kind::Login, QString()}); }
void LogDlsPassThrough::RequestClose() { enqueue({Request::Kind::Close, QString()}); }

void LogDlsPassThrough::enqueue(Request request)
{
    // With pass-through off nothing is queued; a close still reaches the client.
    if (request.kind != Request::Kind::Close) {
        const auto l = log();
        if (!l || !l->ZIRPassThru)
            return;
    }
    if (int(m_queue.size()) >= kMaxQueued) {
        debug(QStringLiteral("too many requests waiting; the oldest was dropped"));
        m_queue.pop_front();
        emit Dropped(QStringLiteral("queue full"));
    }
    m_queue.push_back(std::move(request));
    pump();
}

void LogDlsPassThrough::pump()
{
    // Client signals raised inside a request (a refused log-on) come back here: the outer loop goes on.
    if (m_pumping)
        return;
    m_pumping = true;
    try {
        while (!m_waiting && !m_queue.empty()) {
            if (!pumpOne())
                break;
        }
    } catch (const std::exception& e) {
        debug(QStringLiteral("a request failed: ") + QString::fromUtf8(e.what()));
    }
    m_pumping = false;
}

// Handles the front request; false when it now waits for the log-on.
bool LogDlsPassThrough::pumpOne()
{
    const Request request = m_queue.front();
    if (request.kind == Request::Kind::Close) {
        m_queue.pop_front();
        m_bPassLoggedOn = false;
        m_client.CloseConnection();
        return true;
    }
    const auto l = log();
    if (!l || !l->ZIRPassThru) {
        m_queue.pop_front();   // switched off since it was queued
        return true;
    }
    if (request.kind == Request::Kind::Login) {
        // A client logged on to our service: log on to the other server once more.
        m_bPassLoggedOn = false;
        return !beginLogOn(*l, true);
    }
    if (!m_bPassLoggedOn)
        return !beginLogOn(*l, false);
    m_queue.pop_front();
    if (request.kind == Request::Kind::Set) {
        m_client.SetDLS(request.text);
        emit Forwarded(QStringLiteral("SetDLS"));
    } else {
        m_client.ClearDLS();
        emit Forwarded(QStringLiteral("ClearDLS"));
    }
    return true;
}

// Starts making the connection or the log-on for the front request. False when it could not be
// started (the request is dropped); true when the queue now waits.
bool LogDlsPassThrough::beginLogOn(const CLog& l, bool again)
{
    const QString address = l.ZIRPassIPAddr().trimmed();
    if (address.isEmpty()) {
        m_queue.pop_front();
        debug(QStringLiteral("no server address is set; the request is not forwarded"));
        emit Dropped(QStringLiteral("no address"));
        return false;
    }
    m_waiting = true;
    m_waitTimer.start(qMax(1, int(std::lround(m_timeOut * 1000))));
    const ZIRStatus s = m_client.State();
    if (s == ZIRConnected || s == ZIRLoggedOn || (s == ZIRLoggingOn && again)) {
        logOnNow();
    } else if (s == ZIRClosed) {
        if (m_client.Connect(address, m_port) != DABRSuccess)
            endWait(false, QStringLiteral("the connection could not be started"));
    }
    // Still connecting from an earlier request: its Connected handler logs on.
    return m_waiting;
}

void LogDlsPassThrough::logOnNow()
{
    const auto l = log();
    if (!l)
        return;
    m_client.ServiceLogin(l->ZIRPassServiceName, l->ZIRPassServicePassword);
}

void LogDlsPassThrough::endWait(bool loggedOn, const QString& why)
{
    m_bPassLoggedOn = loggedOn;
    if (!m_waiting)
        return;
    m_waiting = false;
    m_waitTimer.stop();
    if (loggedOn) {
        if (!m_queue.empty() && m_queue.front().kind == Request::Kind::Login)
            m_queue.pop_front();
    } else {
        // Everything that waited for this attempt is given up, as one failure (closes stay).
        std::deque<Request> kept;
        int dropped = 0;
        for (Request& r : m_queue) {
            if (r.kind == Request::Kind::Close)
                kept.push_back(std::move(r));
            else
                ++dropped;
        }
        m_queue.swap(kept);
        debug(QStringLiteral("%1 request(s) not forwarded: %2").arg(dropped).arg(why));
        emit Dropped(why);
    }
    pump();
}
