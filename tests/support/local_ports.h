#pragma once

#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

namespace vantrelle::testing {

// A loopback port on which nothing listens, kept for the life of the object: the socket is
// bound without listening and without address sharing, so a connection there is refused at
// once and no other program can take the port meanwhile (a port freed by closing a
// listener can be taken by anybody before the test uses it). Needs Qt Network.
class ClosedLocalPort {
public:
    ClosedLocalPort() { m_socket.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress); }

    quint16 port() const { return m_socket.localPort(); }
    QString endpoint() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

private:
    QTcpSocket m_socket;
};

// A loopback port free at this moment, for a server the code under test starts there
// itself soon after (another program could take it meanwhile, which the test then reports).
inline quint16 freeLocalPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace vantrelle::testing
