#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QString>
#include <optional>

namespace vantrelle::overlay {

// Where the overlay listens. Only this machine by default: another address is the
// user's explicit choice.
struct ListenAddress {
    static constexpr quint16 kDefaultPort = 7347;

    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = kDefaultPort;

    // "127.0.0.1:7347", "[::1]:7347", "localhost:7347", "0.0.0.0:7347"; port 0 takes any
    // free port. Host names other than localhost are refused: the overlay never resolves.
    static std::optional<ListenAddress> parse(const QString& text);

    // Whether only this machine can reach the address.
    bool isLoopback() const { return address.isLoopback(); }
    // "127.0.0.1:7347", "[::1]:7347"
    QString toString() const;
    // The overlay page's address as a browser on this machine opens it.
    QString pageUrl() const;
    bool operator==(const ListenAddress&) const = default;
};

// Which names a request may give for the server, as its Host header or its Origin.
//
// A page of another site can reach a server on this machine through a name of its own
// whose address it then turns to 127.0.0.1 (DNS rebinding); its requests still carry that
// name. So only names that no outside DNS can answer are taken: "localhost" and address
// literals, the loopback ones and the listen address (any address literal when listening
// on every interface), each with the server's port.
class HostCheck {
public:
    explicit HostCheck(ListenAddress listen) : m_listen(std::move(listen)) {}

    // A Host header, "127.0.0.1:7347" or "[::1]:7347"; no port means 80.
    bool allowsHost(QByteArrayView host) const;
    // An Origin header: absent (programs other than browsers send none) or
    // "http://" followed by a host that allowsHost takes. "null" is refused.
    bool allowsOrigin(QByteArrayView origin) const;

private:
    ListenAddress m_listen;
};

} // namespace vantrelle::overlay
