// The DLS text client control. Every request that expects an answer joins a queue, and each
// "OK" or "FAIL" settles the oldest one, so one answer never settles a second request.
#include "Common/Components/DlsLink/zirclient.h"

#include "Common/Components/DlsLink/dlsprotocol.h"
#include "Common/Components/DlsLink/guardedcall.h"
#include "platform/clock/clock.h"
#include "platform/profile/ansi.h"
#include "shared/general/bdgeneral.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {

// Speaks a line protocol to a DLS text server over one TCP socket, and turns every socket and
// timer event into a guarded call on the client. Connect starts the attempt, the server's greeting
// starts the version check, and its OK makes the connection usable for log-on, texts and clears.
// m_pending holds the requests in the order they went out, because answers carry no identity; a
// request must be queued in the same order as it is written. m_state and m_ignoreSocket decide
// whether a socket signal counts as a lost connection.
template <typename F>
void guarded(const char* where, F&& f)
{
    DlsProtocol::guardedCall("ZIRClient", where, std::forward<F>(f));
}

// The cast to qint16 cannot overflow as long as both limits fit the type; 300 is the largest
// passed here.
qint16 limited(int v, int lo, int hi) { return qint16(qBound(lo, v, hi)); }

}  // namespace

ZIRClient::ZIRClient(QObject* parent) : QObject(parent)
{
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, [this] { guarded("Connect", [this] { onConnected(); }); });
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { guarded("DataArrival", [this] { onReadyRead(); }); });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { guarded("Close", [this] { onSocketGone(); }); });
    // One failure can raise both the error and the disconnected signal. Both lead to onSocketGone,
    // which ignores the second because the state is closed by then.
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] { guarded("Error", [this] { onSocketGone(); }); });

    m_tmrTimeOut = new platform::ClockTimer(this);
    // Only the time-out fires once per start; the keep-alive and refresh timers repeat until
    // stopped.
    m_tmrTimeOut->setSingleShot(true);
    m_tmrTimeOut->setInterval(m_timeOut * 1000);
    m_tmrKeepAlive = new platform::ClockTimer(this);
    m_tmrKeepAlive->setInterval(m_pollInterval * 1000);
    m_tmrKeepMsgAlive = new platform::ClockTimer(this);
    m_tmrKeepMsgAlive->setInterval(m_msgPollInterval * 1000);
    connect(m_tmrTimeOut, &platform::ClockTimer::timeout, this, [this] { guarded("TimeOut", [this] { onTimeOut(); }); });
    connect(m_tmrKeepAlive, &platform::ClockTimer::timeout, this, [this] { guarded("KeepAlive", [this] { onKeepAlive(); }); });
    connect(m_tmrKeepMsgAlive, &platform::ClockTimer::timeout, this, [this] { guarded("Refresh", [this] { onRefresh(); }); });
}

// The socket is a child object and outlives the members of this class, so its signals are cut off
// before abort(); otherwise the close could run handlers on an object being destroyed.
ZIRClient::~ZIRClient()
{
    m_ending = true;
    m_socket->disconnect(this);
    m_socket->abort();
}

void ZIRClient::InitProperties()
{
    setTimeOut(10);
    setPollInterval(20);
    setMsgPollInterval(15);
}

// A missing or non-numeric entry falls back to its default, which must match the defaults
// WriteProperties leaves out.
void ZIRClient::ReadProperties(const QVariantMap& bag)
{
    auto read = [&bag](const char* key, int def) {
        bool ok = false;
        const int v = bag.value(QLatin1String(key)).toInt(&ok);
        return ok ? v : def;
    };
    // Bounding before the cast keeps large values large: 40000 becomes 32767 and the setter then
    // makes it 300. Cast directly, it would wrap to -25536 and end up as 1.
    setTimeOut(qint16(qBound(-32768, read("TimeOut", 10), 32767)));
    setPollInterval(qint16(qBound(-32768, read("PollInterval", 20), 32767)));
    setMsgPollInterval(qint16(qBound(-32768, read("MsgPollInterval", 15), 32767)));
}

QVariantMap ZIRClient::WriteProperties() const
{
    QVariantMap bag;
    if (m_timeOut != 10)
        bag.insert(QStringLiteral("TimeOut"), m_timeOut);
    if (m_pollInterval != 20)
        bag.insert(QStringLiteral("PollInterval"), m_pollInterval);
    if (m_msgPollInterval != 15)
        bag.insert(QStringLiteral("MsgPollInterval"), m_msgPollInterval);
    return bag;
}

// The time-out timer keeps its present interval; the next Connect applies the new value.
void ZIRClient::setTimeOut(qint16 seconds)
{
    m_timeOut = limited(seconds, 1, 300);
    emit PropertyChanged(QStringLiteral("TimeOut"));
}

void ZIRClient::setPollInterval(qint16 seconds)
{
    m_pollInterval = limited(seconds, 1, 60);
    m_tmrKeepAlive->setInterval(m_pollInterval * 1000);
    emit PropertyChanged(QStringLiteral("PollInterval"));
}

void ZIRClient::setMsgPollInterval(qint16 seconds)
{
    m_msgPollInterval = limited(seconds, 1, 60);
    m_tmrKeepMsgAlive->setInterval(m_msgPollInterval * 1000);
    emit PropertyChanged(QStringLiteral("MsgPollInterval"));
}

QString ZIRClient::ServerAddress() const
{
    return m_state == ZIRClosed ? QString() : m_socket->peerName();
}

QString ZIRClient::ServerAddressIP() const
{
    if (m_state == ZIRClosed)
        return QString();
    // An IPv4 peer seen through an IPv6 socket has a mapped address; converting it gives the plain
    // dotted form.
    QHostAddress a = m_socket->peerAddress();
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    if (ok)
        a = QHostAddress(v4);
    return a.isNull() ? QString() : a.toString();
}

int ZIRClient::ServerPort() const { return m_socket->peerPort(); }

QString ZIRClient::ServerVersion() const { return m_state == ZIRConnected ? m_version : QString(); }

bool ZIRClient::socketConnected() const { return m_socket->state() == QAbstractSocket::ConnectedState; }

bool ZIRClient::awaiting(Request kind) const
{
    for (const Sent& s : m_pending)
        if (s.kind == kind)
            return true;
    return false;
}

// Texts and clears are not timed: they stay queued until an answer comes or the connection ends.
bool ZIRClient::awaitingTimedAnswer() const { return awaiting(Request::Version) || awaiting(Request::Login); }

// write() only buffers the bytes, so a return without a log entry does not mean that the server
// has received them.
void ZIRClient::send(const QByteArray& bytes)
{
    if (m_socket->write(bytes) < 0)
        WriteDebugLog(QStringLiteral("ZIRClient: a write to the DLS server failed: %1").arg(m_socket->errorString()), dlProcedure);
}

void ZIRClient::dropSocket()
{
    // Our own close: the socket's close and error signals that it raises now are not the peer's.
    m_ignoreSocket = true;
    // abort() discards unsent bytes and raises its signals during the call, so the flag need only
    // be set around it.
    m_socket->abort();
    m_ignoreSocket = false;
}

void ZIRClient::restartTimeOut()
{
    m_tmrTimeOut->stop();
    m_tmrTimeOut->start();
}

// Leaves m_state and m_version alone; callers set those themselves where the connection ends.
void ZIRClient::resetConnectionState()
{
    m_reader.clear();
    m_pending.clear();
    m_tcpUp = false;
}

// Success means only that the attempt has begun. The time-out started here covers both the TCP
// connection and the wait for the server's greeting.
ZIRResult ZIRClient::Connect(const QString& ipAddress, int port)
{
    if (port <= 0 || port > 65535 || m_state >= ZIRConnecting || ipAddress.isEmpty())
        return DABRInvalidState;
    resetConnectionState();
    dropSocket();
    m_socket->connectToHost(ipAddress, quint16(port));
    m_tmrTimeOut->stop();
    m_tmrTimeOut->setInterval(m_timeOut * 1000);
    m_tmrTimeOut->start();
    m_state = ZIRConnecting;
    return DABRSuccess;
}

// With a version already held, the comparison is local and the signal is raised before the return;
// otherwise the server is asked. True therefore means that a check was made or started, not that
// the version matched.
bool ZIRClient::CheckVersion(const QString& version)
{
    if (!m_version.isEmpty()) {
        // The signals pass a non-const reference, so listeners get a copy and cannot alter the
        // caller's text or m_version.
        QString v = version;
        if (m_version == version)
            emit VersionSuccess(v);
        else
            emit VersionFailure(v);
        return true;
    }
    if (!socketConnected())
        return false;
    m_pending.push_back({Request::Version});
    QString v = version;
    // A carriage return ends a protocol line, so one inside the argument would split the command.
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    send(QByteArray(DlsProtocol::kVersion) + ' ' + platform::Ansi::fromUnicode(v) + '\r');
    restartTimeOut();
    return true;
}

void ZIRClient::ServiceLogin(const QString& ServiceName, const QString& servicePassword)
{
    if (!socketConnected())
        return;
    // A CR would end the line early and let the rest pass as a command of its own.
    if (ServiceName.contains(QLatin1Char('\r')) || servicePassword.contains(QLatin1Char('\r'))) {
        WriteDebugLog(QStringLiteral("ZIRClient: a service name or password holding a carriage return was refused"), dlProcedure);
        emit LoginFailure();
        return;
    }
    // One entry stands for both lines below, since only the PASSWORD line is answered. A second
    // entry would shift each later answer to the wrong request.
    m_pending.push_back({Request::Login});
    restartTimeOut();
    m_state = ZIRLoggingOn;
    // The SERVICE line gets no answer; both lines go in one write.
    send(QByteArray(DlsProtocol::kService) + ' ' + platform::Ansi::fromUnicode(ServiceName) + '\r' +
         DlsProtocol::kPassword + ' ' + platform::Ansi::fromUnicode(servicePassword) + '\r');
}

void ZIRClient::sendText(const QString& msg, bool refresh)
{
    QString text = msg;
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    m_pending.push_back({Request::Text, refresh});
    send(QByteArray(DlsProtocol::kSetDls) + ' ' + platform::Ansi::fromUnicode(text) + '\r');
}

void ZIRClient::SetDLS(const QString& msg)
{
    if (!socketConnected())
        return;
    // Kept as soon as it is sent, without waiting for the answer; onRefresh repeats this text.
    m_lastText = msg;
    sendText(msg, false);
}

void ZIRClient::ClearDLS()
{
    if (!socketConnected())
        return;
    m_pending.push_back({Request::Clear});
    send(QByteArray(DlsProtocol::kClearDls) + '\r');
}

ZIRResult ZIRClient::CloseConnection()
{
    if (m_state < ZIRConnected)
        return DABRInvalidState;
    m_tmrKeepAlive->stop();
    m_state = ZIRClosing;
    if (socketConnected()) {
        // Not queued, because the connection ends here without waiting for the answer.
        send(QByteArray(DlsProtocol::kCloseDls) + '\r');
        m_socket->flush();
    }
    m_ignoreSocket = true;
    // Buffered bytes may delay the actual disconnect until after the flag is reset; onSocketGone
    // then ignores it because the state is already closed.
    m_socket->disconnectFromHost();
    m_ignoreSocket = false;
    m_state = ZIRClosed;
    m_version.clear();
    resetConnectionState();
    // Raised last, when the state is reset, so a listener may call Connect at once.
    emit Closed();
    return DABRSuccess;
}

void ZIRClient::onConnected()
{
    // From here a lost socket is reported at once by onSocketGone instead of being left to the
    // time-out.
    m_tcpUp = true;
    m_reader.clear();
    send(QByteArray(DlsProtocol::kClientHello) + '\r');
}

void ZIRClient::onReadyRead()
{
    m_reader.append(m_socket->readAll());
    QByteArray line;
    // One read may bring part of a line or several lines; an unfinished one stays in the reader
    // for the next read.
    for (;;) {
        const DlsLineReader::Result r = m_reader.next(line);
        if (r == DlsLineReader::Result::None)
            break;
        if (r == DlsLineReader::Result::Line)
            handleLine(line);   // overlong lines are dropped
    }
}

void ZIRClient::handleLine(const QByteArray& line)
{
    switch (DlsProtocol::parseServerLine(line)) {
    case DlsProtocol::ServerLine::Hello:
        // Once connected, a greeting is just the reply to a keep-alive and needs no action.
        if (m_state < ZIRConnected) {
            m_tmrTimeOut->stop();
            // Must run before m_version is set: with the version already held, CheckVersion would
            // compare the text with itself and report success without asking the server. It also
            // restarts the time-out for the answer.
            CheckVersion(QString::fromLatin1(DlsProtocol::kSupportedVersion));
            m_version = QString::fromLatin1(DlsProtocol::kSupportedVersion);
        }
        return;
    case DlsProtocol::ServerLine::Ok:
        settle(true);
        return;
    case DlsProtocol::ServerLine::Fail:
        settle(false);
        return;
    case DlsProtocol::ServerLine::Other:
        return;
    }
}

void ZIRClient::settle(bool ok)
{
    if (m_pending.empty())
        return;   // an answer nothing waits for
    const Sent sent = m_pending.front();
    // Removed before any signal, so a listener that sends a new request finds a queue without the
    // settled one.
    m_pending.pop_front();
    switch (sent.kind) {
    case Request::Version:
        m_tmrTimeOut->stop();
        if (ok) {
            QString v = m_version;
            emit VersionSuccess(v);
            m_state = ZIRConnected;
            emit Connected();
            m_tmrKeepAlive->start();
        } else {
            QString v = m_version;
            emit VersionFailure(v);
            m_version.clear();
            // dropSocket suppresses the socket's signals, so a refused version raises
            // VersionFailure without a Closed after it.
            dropSocket();
            m_state = ZIRClosed;
            resetConnectionState();
        }
        return;
    case Request::Login:
        // With two log-ons queued, the first answer leaves the timer running for the second.
        if (!awaitingTimedAnswer())
            m_tmrTimeOut->stop();
        if (ok) {
            m_state = ZIRLoggedOn;
            emit LoginSuccess();
        } else {
            m_state = ZIRConnected;
            emit LoginFailure();
        }
        return;
    case Request::Text:
        if (ok) {
            if (!sent.refresh)
                emit SetDLSSuccess();
            // A running timer is not restarted, so answers to refreshes do not push the next
            // refresh back.
            if (!m_tmrKeepMsgAlive->isActive())
                m_tmrKeepMsgAlive->start();
        } else if (!sent.refresh) {
            emit SetDLSFailure();
        }
        return;
    case Request::Clear:
        if (ok) {
            m_tmrKeepMsgAlive->stop();
            emit ClearDLSSuccess();
        } else {
            emit ClearDLSFailure();
        }
        return;
    }
}

void ZIRClient::onSocketGone()
{
    if (m_ending || m_ignoreSocket || m_state == ZIRClosed || m_state == ZIRClosing)
        return;
    if (m_state == ZIRConnecting && !m_tcpUp) {
        // The attempt failed (refused, unreachable): the time-out reports it as ConnectFailure.
        dropSocket();
        return;
    }
    // Works on a copy, since listeners may change the queue while the failures are being reported.
    const std::deque<Sent> pending = m_pending;
    m_pending.clear();
    m_reader.clear();
    // Failures are reported by kind in this fixed order, not in the order sent; Closed follows
    // them all.
    for (Request kind : {Request::Login, Request::Clear, Request::Text, Request::Version}) {
        for (const Sent& s : pending) {
            if (s.kind != kind)
                continue;
            QString v = m_version;
            switch (kind) {
            case Request::Login: emit LoginFailure(); break;
            case Request::Clear: emit ClearDLSFailure(); break;
            case Request::Text: emit SetDLSFailure(); break;
            case Request::Version: emit VersionFailure(v); break;
            }
        }
    }
    m_tmrTimeOut->stop();
    m_tmrKeepAlive->stop();
    dropSocket();
    m_state = ZIRClosed;
    m_version.clear();
    resetConnectionState();
    emit Closed();
}

void ZIRClient::onTimeOut()
{
    m_tmrTimeOut->stop();
    // Covers a refused connection, a missing greeting and an unanswered first version check alike;
    // each ends as ConnectFailure alone.
    if (m_state == ZIRConnecting) {
        dropSocket();
        m_state = ZIRClosed;
        m_version.clear();
        resetConnectionState();
        emit ConnectFailure();
        return;
    }
    // Reached when the state has moved on with the check still open, for instance if ServiceLogin
    // was called before the version answer.
    if (awaiting(Request::Version)) {
        dropSocket();
        m_state = ZIRClosed;
        QString v = m_version;
        resetConnectionState();
        emit VersionFailure(v);
        m_version.clear();
        emit ConnectFailure();
        return;
    }
    // The connection stays open. Were the entry removed, a late FAIL for the log-on would settle
    // the next request, such as a text.
    if (awaiting(Request::Login))
        emit LoginFailure();   // the request stays: a late answer still settles it
}

void ZIRClient::onKeepAlive()
{
    // Sent only when no answer is due. It is not queued, because the reply is a greeting and not
    // an OK or FAIL.
    if (m_pending.empty() && socketConnected())
        send(QByteArray(DlsProtocol::kClientHello) + '\r');
}

void ZIRClient::onRefresh()
{
    // Only a logged-on connection refreshes; the timer keeps running until a clear is answered.
    if (m_state == ZIRLoggedOn && socketConnected())
        sendText(m_lastText, true);
}
