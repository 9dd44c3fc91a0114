// The DLS text server control.
#include "Common/Components/DlsLink/zirserver.h"

#include "Common/Components/DlsLink/dlsprotocol.h"
#include "Common/Components/DlsLink/guardedcall.h"
#include "platform/clock/clock.h"
#include "platform/errors/raisederror.h"
#include "platform/profile/ansi.h"
#include "shared/general/bdgeneral.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <utility>

using DlsProtocol::ClientLine;

namespace {

template <typename F>
void guarded(const char* where, F&& f)
{
    DlsProtocol::guardedCall("ZIRServer", where, std::forward<F>(f));
}

QString ansi(const QByteArray& bytes) { return platform::Ansi::toUnicode(bytes); }

}  // namespace

ZIRServer::ZIRServer(QObject* parent) : QObject(parent)
{
    m_services.resize(1);
    m_resetTimer = new platform::ClockTimer(this);
    m_resetTimer->setInterval(500);
    connect(m_resetTimer, &platform::ClockTimer::timeout, this, [this] { guarded("ResetTick", [this] { onResetTick(); }); });
    m_turnTimer = new platform::ClockTimer(this);
    m_turnTimer->setSingleShot(true);
    connect(m_turnTimer, &platform::ClockTimer::timeout, this, [this] { guarded("LogOnTurn", [this] { onTurn(); }); });
}

ZIRServer::~ZIRServer()
{
    EndListen();
    TerminateConnections();
}

void ZIRServer::InitProperties()
{
    setListenPort(DlsProtocol::kDefaultPort);
    setMsgTimeOut(kDefaultMsgTimeOut);
}

void ZIRServer::ReadProperties(const QVariantMap& bag)
{
    bool ok = false;
    const auto port = bag.value(QStringLiteral("ListenPort")).toInt(&ok);
    // Ports saved as signed 16-bit numbers come back negative above 32767.
    m_listenPort = DlsProtocol::kDefaultPort;
    if (ok) {
        const int p = (port < 0 && port >= -32768) ? port + 65536 : port;
        if (p >= 1 && p <= 65535)
            m_listenPort = p;
    }
    const auto t = bag.value(QStringLiteral("MsgTimeOut")).toInt(&ok);
    m_msgTimeOut = ok ? t : kDefaultMsgTimeOut;
}

QVariantMap ZIRServer::WriteProperties() const
{
    QVariantMap bag;
    if (m_listenPort != DlsProtocol::kDefaultPort)
        bag.insert(QStringLiteral("ListenPort"), m_listenPort);
    if (m_msgTimeOut != kDefaultMsgTimeOut)
        bag.insert(QStringLiteral("MsgTimeOut"), m_msgTimeOut);
    return bag;
}

void ZIRServer::setListenPort(int port)
{
    if (port < 1 || port > 65535)
        return;
    m_listenPort = port;
    emit PropertyChanged(QStringLiteral("ListenPort"));
}

void ZIRServer::setMsgTimeOut(qint32 seconds)
{
    m_msgTimeOut = qMax(0, seconds);
    emit PropertyChanged(QStringLiteral("MsgTimeOut"));
}

int ZIRServer::findService(const QString& name) const
{
    if (name.isEmpty())   // an empty name never matches a blank slot
        return -1;
    for (int i = 0; i < m_services.size(); ++i)
        if (m_services.at(i).Name == name)
            return i;
    return -1;
}

bool ZIRServer::AddService(const QString& ServiceName, const QString& servicePassword, const QString& defaultMessage)
{
    if (ServiceName.isEmpty() || findService(ServiceName) >= 0)
        return false;
    int slot = -1;
    for (int i = 0; i < m_services.size(); ++i)
        if (m_services.at(i).Name.isEmpty()) {
            slot = i;
            break;
        }
    if (slot < 0) {
        m_services.append(DLSService());
        slot = int(m_services.size()) - 1;
    }
    DLSService& s = m_services[slot];
    s.Name = ServiceName;
    s.Password = servicePassword;
    s.Connection = -1;
    s.CurrentText = defaultMessage;
    s.DefaultText = defaultMessage;
    emit ClearDLS(ServiceName, defaultMessage);
    return true;
}

bool ZIRServer::RemoveService(const QString& ServiceName)
{
    const int i = findService(ServiceName);
    if (i < 0)
        return false;
    // A connection logged on to the service leaves it, so it cannot act on a blank or reused slot.
    const int conn = m_services.at(i).Connection;
    if (conn >= 1 && conn <= kMaxClients && m_clients[conn].service == i) {
        m_clients[conn].service = -1;
        m_clients[conn].resetOn = false;
        if (m_clients[conn].socket)
            restartIdle(conn);   // no longer logged on: it has 30 s to log on again
    }
    m_services[i] = DLSService();
    updateResetTimer();
    return true;
}

bool ZIRServer::ChangeServicePassword(const QString& ServiceName, const QString& newPass, const QString& confirmPass)
{
    const int i = findService(ServiceName);
    if (i < 0 || newPass != confirmPass)
        return false;
    m_services[i].Password = newPass;
    return true;
}

qint16 ZIRServer::ServiceCount() const
{
    for (const DLSService& s : m_services)
        if (!s.Name.isEmpty())
            return qint16(m_services.size());
    return 0;
}

QString ZIRServer::ServiceName(qint16& Index) const
{
    if (Index < 1)
        Index = 1;
    if (Index > m_services.size())
        Index = qint16(m_services.size());
    return m_services.at(Index - 1).Name;
}

void ZIRServer::Listen()
{
    if (m_server && m_server->isListening())
        throw RaisedError(40020, QStringLiteral("ZIRServer.Listen"), QStringLiteral("Invalid operation at current state"));
    if (!m_server) {
        m_server = new QTcpServer(this);
        m_server->setMaxPendingConnections(kMaxClients + 10);
        connect(m_server, &QTcpServer::newConnection, this, [this] { guarded("ConnectionRequest", [this] { onNewConnection(); }); });
    }
    if (!m_server->listen(QHostAddress::Any, quint16(m_listenPort)))
        throw RaisedError(10048, QStringLiteral("ZIRServer.Listen"), m_server->errorString());
}

void ZIRServer::EndListen()
{
    if (m_server)
        m_server->close();
}

bool ZIRServer::isListening() const { return m_server && m_server->isListening(); }

quint16 ZIRServer::serverPort() const { return m_server ? m_server->serverPort() : 0; }

int ZIRServer::connectionCount() const
{
    int n = 0;
    for (int i = 1; i <= kMaxClients; ++i)
        if (m_clients[i].socket)
            ++n;
    return n;
}

QString ZIRServer::currentText(const QString& service) const
{
    const int i = findService(service);
    return i < 0 ? QString() : m_services.at(i).CurrentText;
}

void ZIRServer::TerminateConnections()
{
    m_abandonedFailures.clear();
    m_abandonedPlaces = 0;
    for (int i = 1; i <= kMaxClients; ++i) {
        Client& c = m_clients[i];
        if (c.service >= 0 && c.service < m_services.size() && m_services[c.service].Connection == i)
            m_services[c.service].Connection = -1;
        c.service = -1;
        c.resetOn = false;
        if (c.socket)
            closeSlot(i);
    }
    updateResetTimer();
}

QString ZIRServer::peerAddressText(const QTcpSocket* socket)
{
    if (!socket)
        return QString();
    QHostAddress a = socket->peerAddress();
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    if (ok)
        a = QHostAddress(v4);
    return a.toString();
}

void ZIRServer::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* s = m_server->nextPendingConnection();
        if (!s)
            break;
        const QString address = peerAddressText(s);
        if (waitingFrom(address) >= kMaxWaitingPerAddress) {
            refuse(s, QStringLiteral("%1 connections from it wait for a log-on").arg(kMaxWaitingPerAddress));
            continue;
        }
        const bool known = isKnownPeer(address);
        const bool keptSlotsOnly = !known && strangerCount() >= kMaxClients - kSlotsKeptForKnownPeers;
        int slot = keptSlotsOnly ? -1 : freeSlot();
        if (slot < 0)
            slot = known ? slotForKnownPeer() : slotForNewAddress(address);
        if (slot < 0) {
            // No slot for it: the request is refused and the others are left alone.
            refuse(s, keptSlotsOnly ? QStringLiteral("the other %1 slots are kept for peers that have logged on before")
                                          .arg(kSlotsKeptForKnownPeers)
                                    : QStringLiteral("all %1 slots in use").arg(kMaxClients));
            continue;
        }
        s->setParent(this);
        // One read brings at most this much: a flood is taken in steps, with the answers of each
        // step checked against what the peer leaves unread.
        s->setReadBufferSize(16 * 1024);
        Client& c = m_clients[slot];
        platform::ClockTimer* idle = c.idle;
        platform::ClockTimer* hold = c.hold;
        c = Client{};
        c.socket = s;
        c.address = address;
        c.connectedMs = platform::Clock::elapsedMs();
        c.generation = ++m_generationCounter;
        const quint64 gen = c.generation;
        if (!idle) {
            idle = new platform::ClockTimer(this);
            idle->setSingleShot(true);
            connect(idle, &platform::ClockTimer::timeout, this,
                    [this, slot] { guarded("IdleTimeOut", [this, slot] { onIdle(slot); }); });
        }
        if (!hold) {
            hold = new platform::ClockTimer(this);
            hold->setSingleShot(true);
            connect(hold, &platform::ClockTimer::timeout, this,
                    [this, slot] { guarded("LogOnDelay", [this, slot] { onHoldEnd(slot); }); });
        }
        c.idle = idle;
        c.hold = hold;
        restartIdle(slot);
        WriteDebugLog(QStringLiteral("ZIRServer: DLS connection from %1 on slot %2").arg(peerAddressText(s)).arg(slot), dlProcedure);
        connect(s, &QTcpSocket::readyRead, this, [this, slot, gen] {
            if (m_clients[slot].generation == gen)
                guarded("DataArrival", [this, slot] { onReadyRead(slot); });
        });
        auto closed = [this, slot, gen] {
            if (m_clients[slot].generation == gen && m_clients[slot].socket)
                guarded("Close", [this, slot] { onClosed(slot); });
        };
        connect(s, &QTcpSocket::disconnected, this, closed);
        connect(s, &QTcpSocket::errorOccurred, this, closed);
    }
}

QString ZIRServer::maskPasswords(int slot, const QByteArray& chunk) const
{
    const DlsLineReader& reader = m_clients[slot].reader;
    QByteArray carry = reader.overflowing() ? QByteArray() : reader.pending();
    QByteArray out;
    out.reserve(chunk.size());
    qsizetype pos = 0;
    while (pos < chunk.size()) {
        const qsizetype cr = chunk.indexOf('\r', pos);
        const qsizetype end = cr < 0 ? chunk.size() : cr;
        const QByteArray part = chunk.mid(pos, end - pos);
        const QByteArray full = carry + part;
        int at = -1;
        if (full.size() <= DlsLineReader::kMaxLine) {
            const ClientLine c = DlsProtocol::parseClientLine(full);
            // An unfinished line counts once its PASSWORD token is followed by a blank.
            if (c.kind == ClientLine::Password && (cr >= 0 || c.argumentOffset > 0))
                at = c.argumentOffset;
        }
        if (at >= 0) {
            const qsizetype inPart = qMax<qsizetype>(0, at - carry.size());
            if (inPart < part.size() || cr >= 0)
                out += part.left(inPart) + "****";
            else
                out += part;
        } else {
            out += part;
        }
        if (cr >= 0)
            out += '\r';
        carry.clear();
        pos = end + 1;
    }
    return ansi(out);
}

void ZIRServer::onReadyRead(int slot)
{
    Client& c = m_clients[slot];
    // While a log-on waits for its delay, what follows stays in the socket (whose buffer is
    // bounded): it is read once the log-on is answered.
    if (!c.socket || c.held)
        return;
    const quint64 gen = c.generation;
    const QByteArray chunk = c.socket->readAll();
    if (chunk.isEmpty())
        return;
    m_bytesReceived += chunk.size();
    emit DataArrival(QStringLiteral("Data Arrival: ") + maskPasswords(slot, chunk));
    if (c.generation != gen)
        return;
    c.reader.append(chunk);
    handleLines(slot);
}

bool ZIRServer::handleLines(int slot)
{
    Client& c = m_clients[slot];
    const quint64 gen = c.generation;
    QByteArray line;
    while (!c.held) {
        const DlsLineReader::Result r = c.reader.next(line);
        if (r == DlsLineReader::Result::None)
            return true;
        if (r == DlsLineReader::Result::TooLong)
            answer(slot, DlsProtocol::kFail);
        else
            handleLine(slot, line);
        // A closed connection takes the rest of its data with it.
        if (c.generation != gen || !c.socket)
            return false;
        // Answers pile up in memory only while the peer does not read them.
        qint64 pending = c.socket->bytesToWrite();
        m_largestPending = qMax(m_largestPending, pending);
        if (pending > kMaxPendingOutput) {
            c.socket->flush();
            pending = c.socket->bytesToWrite();
            if (pending > kMaxPendingOutput) {
                dropSlot(slot, QStringLiteral("%1 bytes of answers left unread").arg(pending));
                return false;
            }
        }
    }
    return false;
}

void ZIRServer::onHoldEnd(int slot)
{
    Client& c = m_clients[slot];
    if (!c.socket || !c.held || c.waitsForTurn)
        return;
    const quint64 gen = c.generation;
    c.held = false;
    handleLine(slot, std::exchange(c.heldLine, QByteArray()));
    // Then the lines that came after it, and what waits in the socket.
    if (c.generation == gen && c.socket && handleLines(slot) && c.socket->bytesAvailable() > 0)
        onReadyRead(slot);
}

template <typename Pred>
int ZIRServer::countClients(Pred pred) const
{
    int n = 0;
    for (int i = 1; i <= kMaxClients; ++i)
        if (m_clients[i].socket && pred(m_clients[i]))
            ++n;
    return n;
}

int ZIRServer::delayedLogOns() const
{
    return countClients([](const Client& c) { return c.held; });
}

int ZIRServer::logOnsWaitingForTurn() const
{
    return countClients([](const Client& c) { return c.waitsForTurn; });
}

void ZIRServer::refuse(QTcpSocket* s, const QString& why)
{
    WriteDebugLog(QStringLiteral("ZIRServer: refused a DLS connection from %1 (%2)").arg(peerAddressText(s), why), dlProcedure);
    ++m_refused;
    s->abort();
    s->deleteLater();
}

int ZIRServer::waitingFrom(const QString& address) const
{
    return countClients([&address](const Client& c) { return c.service < 0 && c.address == address; });
}

bool ZIRServer::isStranger(const Client& c) const
{
    return c.socket && c.service < 0 && !isKnownPeer(c.address);
}

int ZIRServer::strangerCount() const
{
    // A failed log-on whose connection ended before its answer holds its place until its turn.
    return countClients([this](const Client& c) { return isStranger(c); }) + m_abandonedPlaces;
}

int ZIRServer::freeSlot() const
{
    for (int i = 1; i <= kMaxClients; ++i)
        if (!m_clients[i].socket)
            return i;
    return -1;
}

template <typename Allowed>
int ZIRServer::strangerToDrop(Allowed allowed, int* held) const
{
    QHash<QString, int> holds;
    for (int i = 1; i <= kMaxClients; ++i)
        if (isStranger(m_clients[i]))
            ++holds[m_clients[i].address];
    int victim = -1;
    int most = 0;
    for (int i = 1; i <= kMaxClients; ++i) {
        const Client& c = m_clients[i];
        if (!isStranger(c) || !allowed(c))
            continue;
        const int n = holds.value(c.address);
        if (n > most || (n == most && c.connectedMs < m_clients[victim].connectedMs)) {
            victim = i;
            most = n;
        }
    }
    *held = most;
    return victim;
}

int ZIRServer::slotForNewAddress(const QString& address)
{
    const int own = countClients([this, &address](const Client& c) { return isStranger(c) && c.address == address; });
    const bool newcomer = own == 0 && !onRecord(address);
    const qint64 now = platform::Clock::elapsedMs();
    // A newcomer's failed log-on to take owes its turn; the turns owed are bounded as the addresses
    // remembered are. An address on record (a crowd's, once it has guessed or taken such a slot)
    // spares the connections still in their time to log on, a newcomer's among them.
    const bool mayOwe = m_abandonedFailures.size() < size_t(kMaxFailingAddresses);
    int most = 0;
    const int victim = strangerToDrop(
        [&](const Client& c) {
            if (c.waitsForTurn)
                return newcomer && mayOwe;
            return newcomer || own > 0 || now - c.connectedMs >= kLogOnGraceMs;
        },
        &most);
    // Taking from an address that holds just one more would only swap who holds more. An address
    // that holds none always gets in: once every address holds one (from as many addresses as
    // slots, a newcomer cannot be told from the others), the longest waiting of them goes, so
    // however many addresses reconnect, each connection has its time to log on.
    if (victim < 0 || (most < own + 2 && own > 0))
        return -1;
    // Once: an address that takes such slots and never guesses would stay a newcomer.
    if (m_clients[victim].waitsForTurn)
        failuresOf(address, now).lastMs = now;
    return giveUpSlot(victim, most >= own + 2 ? QStringLiteral("its slot goes to a peer from an address that holds fewer")
                                              : QStringLiteral("its slot goes to a peer from an address that holds none"));
}

int ZIRServer::slotForKnownPeer()
{
    int victim = -1;
    // One that has made no guess goes before a failed log-on waiting for its answer.
    for (const bool waiting : {false, true}) {
        for (int i = 1; i <= kMaxClients; ++i) {
            const Client& c = m_clients[i];
            if (!c.socket || c.service >= 0 || c.waitsForTurn != waiting || m_knownPeers.contains(c.address))
                continue;
            if (victim < 0 || c.connectedMs < m_clients[victim].connectedMs)
                victim = i;
        }
        if (victim >= 0)
            break;
    }
    return victim < 0 ? -1 : giveUpSlot(victim, QStringLiteral("its slot goes to a peer that has logged on before"));
}

int ZIRServer::giveUpSlot(int slot, const QString& why)
{
    m_clients[slot].givenUp = true;
    dropSlot(slot, why);
    return !m_clients[slot].socket ? slot : -1;
}

bool ZIRServer::onRecord(const QString& address) const
{
    const auto it = m_failures.constFind(address);
    return it != m_failures.cend() && platform::Clock::elapsedMs() - it->lastMs < kForgetFailuresMs;
}

qint64 ZIRServer::logOnDelay(const QString& address)
{
    const auto it = m_failures.find(address);
    if (it == m_failures.end())
        return 0;
    const qint64 now = platform::Clock::elapsedMs();
    if (now - it->lastMs >= kForgetFailuresMs) {
        m_failures.erase(it);
        return 0;
    }
    return qMax<qint64>(0, it->nextLogOnMs - now);
}

bool ZIRServer::waitForTurn(int slot, const QString& service, const QString& host)
{
    Client& c = m_clients[slot];
    if (isKnownPeer(c.address))
        return false;
    const qint64 now = platform::Clock::elapsedMs();
    if (m_failureRate.hasRoom(now) && longestWaitingForTurn() < 0 && m_abandonedFailures.empty())
        return false;
    c.held = true;
    c.heldLine.clear();
    c.waitsForTurn = true;
    c.waitingSinceMs = now;
    c.failedService = service;
    c.failedHost = host;
    if (!m_turnTimer->isActive())
        armTurnTimer();
    return true;
}

void ZIRServer::answerFailure(int slot, const QString& service, const QString& ip, const QString& host)
{
    m_failureRate.noteFailure(platform::Clock::elapsedMs());
    answer(slot, DlsProtocol::kFail);
    closeSlot(slot);
    QString name = host;
    emit ClientLogin(service, false, ip, name);
}

void ZIRServer::armTurnTimer()
{
    const qint64 wait = m_failureRate.roomAtMs() - platform::Clock::elapsedMs();
    m_turnTimer->start(int(qBound(qint64(0), wait, qint64(kLongestLogOnDelayMs))));
}

int ZIRServer::longestWaitingForTurn() const
{
    int first = -1;
    for (int i = 1; i <= kMaxClients; ++i) {
        const Client& c = m_clients[i];
        if (c.socket && c.waitsForTurn && (first < 0 || c.waitingSinceMs < m_clients[first].waitingSinceMs))
            first = i;
    }
    return first;
}

void ZIRServer::onTurn()
{
    // Each answer uses the room up; so does the turn of one whose connection ended before it.
    for (int n = 0; n < 2 * kMaxClients && m_failureRate.hasRoom(platform::Clock::elapsedMs()); ++n) {
        const int slot = longestWaitingForTurn();
        if (!m_abandonedFailures.empty() && (slot < 0 || m_abandonedFailures.begin()->first <= m_clients[slot].waitingSinceMs)) {
            if (m_abandonedFailures.begin()->second)
                --m_abandonedPlaces;
            m_abandonedFailures.erase(m_abandonedFailures.begin());
            m_failureRate.noteFailure(platform::Clock::elapsedMs());
            continue;
        }
        if (slot < 0)
            return;
        const Client& c = m_clients[slot];
        answerFailure(slot, QString(c.failedService), QString(c.address), QString(c.failedHost));
    }
    if (longestWaitingForTurn() >= 0 || !m_abandonedFailures.empty())
        armTurnTimer();
}

ZIRServer::Failures& ZIRServer::failuresOf(const QString& address, qint64 now)
{
    if (!m_failures.contains(address) && m_failures.size() >= kMaxFailingAddresses) {
        // Room for one more: the forgotten go first, else the address whose last failure is oldest.
        for (auto it = m_failures.begin(); it != m_failures.end();)
            it = now - it->lastMs >= kForgetFailuresMs ? m_failures.erase(it) : std::next(it);
        if (m_failures.size() >= kMaxFailingAddresses) {
            auto oldest = m_failures.begin();
            for (auto it = m_failures.begin(); it != m_failures.end(); ++it)
                if (it->lastMs < oldest->lastMs)
                    oldest = it;
            m_failures.erase(oldest);
        }
    }
    Failures& f = m_failures[address];
    if (f.count > 0 && now - f.lastMs >= kForgetFailuresMs)
        f = Failures{};
    return f;
}

void ZIRServer::noteFailure(const QString& address)
{
    const qint64 now = platform::Clock::elapsedMs();
    Failures& f = failuresOf(address, now);
    ++f.count;
    f.lastMs = now;
    const qint64 delay = qMin<qint64>(qint64(kFirstLogOnDelayMs) << qMin(f.count - 1, 20), kLongestLogOnDelayMs);
    f.nextLogOnMs = now + delay;
}

void ZIRServer::noteLogOn(const QString& address)
{
    const bool added = !m_knownPeers.contains(address);
    m_knownPeers.insert(address, platform::Clock::elapsedMs());
    if (m_knownPeers.size() > kMaxKnownPeers) {
        auto oldest = m_knownPeers.begin();
        for (auto it = m_knownPeers.begin(); it != m_knownPeers.end(); ++it)
            if (it.value() < oldest.value())
                oldest = it;
        m_knownPeers.erase(oldest);
    }
    if (added)
        emit KnownPeersChanged();
}

QStringList ZIRServer::knownPeers() const
{
    QList<QPair<qint64, QString>> byTime;
    for (auto it = m_knownPeers.cbegin(); it != m_knownPeers.cend(); ++it)
        byTime.append({it.value(), it.key()});
    std::sort(byTime.begin(), byTime.end());
    QStringList addresses;
    for (const auto& [ms, address] : std::as_const(byTime))
        addresses << address;
    return addresses;
}

void ZIRServer::rememberPeers(const QStringList& addresses)
{
    // Before every log-on here, in their order; an address that logged on here already keeps its time.
    const qint64 first = platform::Clock::elapsedMs() - qint64(addresses.size()) - 1;
    const qsizetype skip = qMax<qsizetype>(0, addresses.size() - kMaxKnownPeers);
    for (qsizetype i = skip; i < addresses.size(); ++i) {
        const QHostAddress parsed(addresses[i]);
        if (parsed.isNull() || m_knownPeers.contains(addresses[i]))
            continue;
        if (m_knownPeers.size() >= kMaxKnownPeers)
            break;
        m_knownPeers.insert(addresses[i], first + i);
    }
}

qint64 ZIRServer::pendingOutput() const
{
    qint64 total = 0;
    for (int i = 1; i <= kMaxClients; ++i)
        if (m_clients[i].socket)
            total += m_clients[i].socket->bytesToWrite();
    return total;
}

void ZIRServer::restartIdle(int slot)
{
    if (platform::ClockTimer* t = m_clients[slot].idle)
        t->start(kIdleTimeoutMs);
}

void ZIRServer::onIdle(int slot)
{
    const Client& c = m_clients[slot];
    // A logged-on connection may stay quiet as long as it likes. One that has not logged on gets no
    // more time for sending lines: a playout system logs on straight after its version check, and
    // whole lines (even empty ones) sent now and then must not hold a slot for good. (A slot's timer
    // stops whenever its connection ends, so it fires for the connection that armed it.)
    // A failed log-on waiting for its answer waits for the server, not for the peer: it goes
    // with its answer (dropped now, its guess would be answered before its turn).
    if (!c.socket || c.service >= 0 || c.waitsForTurn)
        return;
    dropSlot(slot, QStringLiteral("no log-on within %1 s").arg(kIdleTimeoutMs / 1000));
}

void ZIRServer::dropSlot(int slot, const QString& why)
{
    Client& c = m_clients[slot];
    QTcpSocket* s = c.socket;
    if (!s)
        return;
    WriteDebugLog(QStringLiteral("ZIRServer: dropped the DLS connection from %1 on slot %2: %3")
                      .arg(peerAddressText(s)).arg(slot).arg(why), dlProcedure);
    ++m_dropped;
    // Unsent answers go now, with their memory; then the slot is logged off as for a close.
    s->disconnect(this);
    s->abort();
    onClosed(slot);
}

void ZIRServer::answer(int slot, const char* word)
{
    QTcpSocket* s = m_clients[slot].socket;
    if (!s)
        return;
    QByteArray bytes(word);
    bytes += '\r';
    s->write(bytes);
}

void ZIRServer::handleLine(int slot, const QByteArray& line)
{
    Client& c = m_clients[slot];
    const quint64 gen = c.generation;
    const ClientLine cmd = DlsProtocol::parseClientLine(line);
    switch (cmd.kind) {
    case ClientLine::Hello:
        answer(slot, DlsProtocol::kServerHello);
        return;
    case ClientLine::Version:
        answer(slot, cmd.argument == DlsProtocol::kSupportedVersion ? DlsProtocol::kOk : DlsProtocol::kFail);
        return;
    case ClientLine::Service:
        c.serviceName = cmd.argument;
        c.hasServiceName = true;
        return;
    case ClientLine::Password: {
        // Earlier failures from the address: the log-on is checked once their delay has passed.
        if (const qint64 wait = logOnDelay(c.address); wait > 0 && c.hold) {
            c.held = true;
            c.heldLine = line;
            c.hold->start(int(wait));
            return;
        }
        if (c.service >= 0) {
            const int old = c.service;
            c.service = -1;
            if (old < m_services.size()) {
                m_services[old].Connection = -1;
                emit ClientTerminate(m_services.at(old).Name);
                if (c.generation != gen)
                    return;
            }
        }
        const QString name = c.hasServiceName ? ansi(c.serviceName) : QString();
        c.hasServiceName = false;
        c.serviceName.clear();
        // The peer's address is read while the socket is still open.
        const QString ip = peerAddressText(c.socket);
        QString host = c.socket ? c.socket->peerName() : QString();
        if (host.isEmpty())
            host = ip;
        const int i = findService(name);
        const bool ok = i >= 0 && m_services.at(i).Password == ansi(cmd.argument) && m_services.at(i).Connection == -1;
        if (ok) {
            answer(slot, DlsProtocol::kOk);
            c.service = i;
            m_services[i].Connection = qint16(slot);
            noteLogOn(c.address);
            emit ClientLogin(m_services.at(i).Name, true, ip, host);
        } else {
            // The address's next log-on waits for its delay from now; while failures over every
            // address are at their rate, this one's answer waits its turn.
            noteFailure(c.address);
            if (!waitForTurn(slot, name, host))
                answerFailure(slot, name, ip, host);
        }
        return;
    }
    case ClientLine::SetDls: {
        if (c.service < 0) {
            answer(slot, DlsProtocol::kFail);
            return;
        }
        answer(slot, DlsProtocol::kOk);
        const QString text = ansi(cmd.argument);
        if (text != m_services.at(c.service).CurrentText) {
            m_services[c.service].CurrentText = text;
            emit SetDLS(m_services.at(c.service).Name, text);
            if (c.generation != gen)
                return;
        }
        c.lastSetMs = platform::Clock::elapsedMs();
        c.resetOn = c.service >= 0;
        updateResetTimer();
        return;
    }
    case ClientLine::ClearDls: {
        if (c.service < 0) {
            answer(slot, DlsProtocol::kFail);
            return;
        }
        answer(slot, DlsProtocol::kOk);
        DLSService& s = m_services[c.service];
        if (s.CurrentText != s.DefaultText) {
            s.CurrentText = s.DefaultText;
            emit ClearDLS(s.Name, s.DefaultText);
        }
        return;
    }
    case ClientLine::CloseDls: {
        answer(slot, DlsProtocol::kOk);
        if (c.service >= 0) {
            const int i = c.service;
            c.resetOn = false;
            m_services[i].CurrentText = m_services.at(i).DefaultText;
            const QString name = m_services.at(i).Name;
            emit ClearDLS(name, m_services.at(i).DefaultText);
            if (c.generation == gen)
                emit ClientTerminate(name);
            if (c.generation == gen && c.service == i) {
                c.service = -1;
                if (i < m_services.size() && m_services.at(i).Connection == slot)
                    m_services[i].Connection = -1;
            }
        }
        if (c.generation == gen)
            closeSlot(slot);
        updateResetTimer();
        return;
    }
    case ClientLine::Unknown:
        answer(slot, DlsProtocol::kFail);
        return;
    }
}

void ZIRServer::onClosed(int slot)
{
    Client& c = m_clients[slot];
    const quint64 gen = c.generation;
    if (c.waitsForTurn) {
        // A failed log-on whose answer waited: it is told all the same, and keeps its place in the
        // turns (and among the strangers' slots, unless its slot went to another) until its turn:
        // a guess whose peer does not wait for the answer costs as much time as one that does.
        const QString service = c.failedService;
        const QString ip = c.address;
        QString host = c.failedHost;
        m_abandonedFailures.emplace(c.waitingSinceMs, !c.givenUp);
        if (!c.givenUp)
            ++m_abandonedPlaces;
        closeSlot(slot);
        updateResetTimer();
        emit ClientLogin(service, false, ip, host);
        return;
    }
    if (c.service >= 0 && c.service < m_services.size()) {
        const int i = c.service;
        c.resetOn = false;
        c.service = -1;
        DLSService& s = m_services[i];
        if (s.Connection == slot)
            s.Connection = -1;
        const QString name = s.Name;
        if (s.CurrentText != s.DefaultText) {
            s.CurrentText = s.DefaultText;
            emit ClearDLS(name, s.DefaultText);
        }
        emit ClientTerminate(name);
    }
    if (m_clients[slot].generation == gen)
        closeSlot(slot);
    updateResetTimer();
}

void ZIRServer::closeSlot(int slot)
{
    Client& c = m_clients[slot];
    QTcpSocket* s = c.socket;
    c.socket = nullptr;
    c.reader.clear();
    c.hasServiceName = false;
    c.serviceName.clear();
    c.resetOn = false;
    c.service = -1;
    c.held = false;
    c.heldLine.clear();
    c.waitsForTurn = false;
    c.failedService.clear();
    c.failedHost.clear();
    c.givenUp = false;
    c.generation = ++m_generationCounter;
    if (c.idle)
        c.idle->stop();
    if (c.hold)
        c.hold->stop();
    if (!s)
        return;
    s->disconnect(this);
    // Answers already written still go out before the connection ends.
    if (s->state() == QAbstractSocket::UnconnectedState) {
        s->deleteLater();
        return;
    }
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    s->disconnectFromHost();
    if (s->state() != QAbstractSocket::UnconnectedState)
        QTimer::singleShot(5000, s, [s] { s->abort(); s->deleteLater(); });
    else
        s->deleteLater();
}

void ZIRServer::updateResetTimer()
{
    bool any = false;
    for (int i = 1; i <= kMaxClients; ++i)
        any = any || m_clients[i].resetOn;
    if (any && !m_resetTimer->isActive())
        m_resetTimer->start();
    else if (!any && m_resetTimer->isActive())
        m_resetTimer->stop();
}

void ZIRServer::onResetTick()
{
    const qint64 nowSec = platform::Clock::elapsedMs() / 1000;
    for (int slot = 1; slot <= kMaxClients; ++slot) {
        Client& c = m_clients[slot];
        if (!c.resetOn)
            continue;
        const qint64 secs = qAbs(nowSec - c.lastSetMs / 1000);
        if (secs <= m_msgTimeOut)
            continue;
        c.resetOn = false;
        if (c.service >= 0 && c.service < m_services.size()) {
            DLSService& s = m_services[c.service];
            s.CurrentText = s.DefaultText;
            emit ClearDLS(s.Name, s.DefaultText);
        }
    }
    updateResetTimer();
}
