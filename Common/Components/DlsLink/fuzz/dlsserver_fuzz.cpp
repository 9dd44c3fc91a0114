// Fuzz target: bytes a DLS client sends, in pieces, to the DLS text server over 127.0.0.1.
// A byte 0xFF ends a piece (each piece is one write), so lines split over writes are reached too.
#include "Common/Components/DlsLink/fuzz/fuzzsupport.h"
#include "Common/Components/DlsLink/zirserver.h"
#include "platform/clock/clock.h"

#include <QTcpSocket>
#include <cstdint>

namespace {
ZIRServer* g_server = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::setUp();
    // Time moves only between inputs: a failed log-on delays the next one of the same input for
    // good, and never one of the next input.
    platform::Clock::setSimulated(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
    g_server = new ZIRServer;
    g_server->setListenPort(1);
    g_server->AddService(QStringLiteral("svc"), QStringLiteral("pw"), QStringLiteral("default"));
    g_server->AddService(QStringLiteral("SERVICE"), QString(), QString());
    // Any free port: try a few until one listens.
    for (int port = 47000; port < 47100 && !g_server->isListening(); ++port) {
        g_server->setListenPort(port);
        try {
            g_server->Listen();
        } catch (...) {
        }
    }
    if (!g_server->isListening())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    platform::Clock::advance(ZIRServer::kLongestLogOnDelayMs);
    QTcpSocket peer;
    peer.connectToHost(QStringLiteral("127.0.0.1"), g_server->serverPort());
    fuzzsupport::runUntil([&] { return peer.state() == QAbstractSocket::ConnectedState; });
    fuzzsupport::runUntil([&] { return g_server->connectionCount() == 1; });
    const qint64 base = g_server->bytesReceived();
    qint64 sent = 0;
    const QByteArray all(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& piece : all.split('\xFF')) {
        if (peer.state() != QAbstractSocket::ConnectedState)
            break;
        peer.write(piece);
        peer.flush();
        sent += piece.size();
        // The piece has been taken in, or the server has closed the connection, or it holds a
        // log-on (and leaves the rest unread) for the delay earlier failures earned.
        fuzzsupport::runUntil([&] {
            return g_server->bytesReceived() - base >= sent || g_server->connectionCount() == 0 || g_server->delayedLogOns() > 0;
        });
    }
    peer.abort();
    fuzzsupport::runUntil([&] { return g_server->connectionCount() == 0; });
    return 0;
}
