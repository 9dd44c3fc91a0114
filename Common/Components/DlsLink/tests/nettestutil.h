// Helpers of the communication tests: waiting on the event loop with a deadline, and a raw TCP
// peer on 127.0.0.1 that records what it receives.
#pragma once

#include "testsupport/polling.h"

#include <QDeadlineTimer>
#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <ostream>
#include <memory>

// Readable QString and QStringList in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace nettest {

// Runs the event loop until cond holds or the deadline passes; returns cond's last value.
inline bool waitFor(const std::function<bool()>& cond, int ms = 5000)
{
    return testsupport::pollUntil(cond, ms);
}

// Lets events already queued run (socket notifications of bytes that have arrived, deferred deletes).
inline void drain(int rounds = 20)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

class Peer {
public:
    Peer()
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
    }
    explicit Peer(QTcpSocket* accepted) : m_accepted(accepted)
    {
        QObject::connect(accepted, &QTcpSocket::readyRead, [this] { received += m_accepted->readAll(); });
    }
    QTcpSocket& sock() { return m_accepted ? *m_accepted : socket; }
    // from: the loopback address to come from (any of 127.0.0.0/8), else the default one.
    bool connectTo(quint16 port, const QString& from = QString())
    {
        if (!from.isEmpty())
            socket.bind(QHostAddress(from));
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return waitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    void send(const QByteArray& bytes)
    {
        sock().write(bytes);
        sock().flush();
    }
    bool waitReceived(const QByteArray& expected, int ms = 5000)
    {
        return waitFor([&] { return received.size() >= expected.size(); }, ms) && received == expected;
    }
    bool waitClosed(int ms = 5000)
    {
        return waitFor([this] { return sock().state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    QByteArray take()
    {
        QByteArray r = received;
        received.clear();
        return r;
    }

    QTcpSocket socket;
    QByteArray received;

private:
    QTcpSocket* m_accepted = nullptr;
};

// A listener written in the test: hands out each accepted connection as a Peer.
class ScriptedServer {
public:
    ScriptedServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection())
                peers.push_back(std::make_unique<Peer>(s));
        });
    }
    quint16 port() const { return server.serverPort(); }
    bool waitPeer(size_t n = 1) { return waitFor([&] { return peers.size() >= n; }); }
    Peer& peer(size_t i = 0) { return *peers.at(i); }

    QTcpServer server;
    std::vector<std::unique_ptr<Peer>> peers;
};

}  // namespace nettest
