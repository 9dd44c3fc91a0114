// A local TCP port kept for one test while the code under test is told its number and listens on
// it later, or never.
//
// Finding a free port by listening and closing again leaves it open to anything: the system hands
// the same number to the next outgoing connection of any program, and a server told it then fails
// with "address already in use". Tests run side by side make that happen. A socket bound to the
// port (allowing address reuse, never listening) keeps it out of the system's hands for this
// object's life, while a server that allows address reuse, as Qt's do, may still bind it and
// listen. Until one does, every connection to the port is refused.
#pragma once

#include <QHostAddress>
#include <QTcpSocket>

namespace testsupport {

class ReservedPort {
public:
    ReservedPort() { m_socket.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::ReuseAddressHint); }
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;

    // 0 when no port could be bound.
    quint16 number() const { return m_socket.state() == QAbstractSocket::BoundState ? m_socket.localPort() : 0; }

private:
    QTcpSocket m_socket;
};

}  // namespace testsupport
