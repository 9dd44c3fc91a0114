// Fuzz target: what a DLS server sends to the DLS text client, mixed with the host's calls and the
// passing of time. A byte 0xFF followed by an operation byte is a call or a clock step; every
// other byte is sent by the server.
#include "Common/Components/DlsLink/fuzz/fuzzsupport.h"
#include "Common/Components/DlsLink/zirclient.h"
#include "platform/clock/clock.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <cstdint>

namespace {
QTcpServer* g_listener = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::setUp();
    platform::Clock::setSimulated(QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0)));
    g_listener = new QTcpServer;
    if (!g_listener->listen(QHostAddress::LocalHost, 0))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    ZIRClient client;
    QObject::connect(&client, &ZIRClient::Connected, [&] { client.ServiceLogin(QStringLiteral("svc"), QStringLiteral("pw")); });
    if (client.Connect(QStringLiteral("127.0.0.1"), g_listener->serverPort()) != DABRSuccess)
        std::abort();
    fuzzsupport::runUntil([&] { return g_listener->hasPendingConnections(); });
    QTcpSocket* server = g_listener->nextPendingConnection();
    QByteArray piece;
    auto flush = [&] {
        if (piece.isEmpty() || server->state() != QAbstractSocket::ConnectedState)
            return;
        server->write(piece);
        server->flush();
        piece.clear();
        // Let the client read what was sent (a short, bounded turn of the event loop).
        fuzzsupport::runUntil([] { return false; }, 2, false);
    };
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != 0xFF || i + 1 >= size) {
            piece.append(char(data[i]));
            continue;
        }
        flush();
        const uint8_t op = data[++i];
        switch (op % 8) {
        case 0: client.SetDLS(QStringLiteral("text %1").arg(op)); break;
        case 1: client.ClearDLS(); break;
        case 2: client.ServiceLogin(QStringLiteral("svc"), QStringLiteral("pw")); break;
        case 3: client.CheckVersion(QStringLiteral("1")); break;
        case 4: client.CloseConnection(); break;
        case 5: client.Connect(QStringLiteral("127.0.0.1"), g_listener->serverPort()); break;
        case 6: platform::Clock::advance(1000 * (op >> 3)); break;
        case 7: client.setPollInterval(qint16(op >> 3)); break;
        }
    }
    flush();
    server->abort();
    delete server;
    fuzzsupport::runUntil([] { return false; }, 2, false);
    // Connections the client opened again are let go.
    while (QTcpSocket* extra = g_listener->nextPendingConnection())
        delete extra;
    return 0;
}
