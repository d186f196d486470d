#include "overlay/listen_address.h"

namespace vantrelle::overlay {
namespace {

struct HostAndPort {
    QString host; // without IPv6 brackets, lower case
    quint16 port = 0;
};

// "host:port", "[v6]:port"; `defaultPort` when there is no port and one is allowed.
std::optional<HostAndPort> splitHostPort(const QString& text, std::optional<quint16> defaultPort) {
    QString host;
    QString rest;
    // Bracketed form: the host is what lies between '[' and the first ']', so "[::1]:7347" gives
    // host "::1" and rest ":7347". Anything after the ']' that is not a ':' part, as in "[::1]x",
    // is refused.
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        host = text.mid(1, close - 1);
        rest = text.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            return std::nullopt;
    } else {
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        host = colon < 0 ? text : text.left(colon);
        rest = colon < 0 ? QString() : text.mid(colon);
        if (host.contains(QLatin1Char(':')))
            return std::nullopt; // an IPv6 address needs its brackets
    }
    if (host.isEmpty())
        return std::nullopt;
    HostAndPort result{host.toLower(), 0};
    if (rest.isEmpty()) {
        if (!defaultPort)
            return std::nullopt;
        result.port = *defaultPort;
        return result;
    }
    const QString digits = rest.mid(1);
    bool ok = false;
    const uint port = digits.toUInt(&ok, 10);
    // "host:" leaves the digits empty and is refused. The first-character check lets only a port
    // that begins with a digit through. A value such as 70000 fails here rather than wrapping in
    // the cast below.
    if (!ok || port > 65535 || digits.isEmpty() || !digits.front().isDigit())
        return std::nullopt;
    result.port = static_cast<quint16>(port);
    return result;
}

// Matches any of Qt's three wildcard addresses. allowsHost uses it to take any address literal
// when the server listens on every interface.
bool isAnyAddress(const QHostAddress& address) {
    return address == QHostAddress(QHostAddress::Any) ||
           address == QHostAddress(QHostAddress::AnyIPv4) ||
           address == QHostAddress(QHostAddress::AnyIPv6);
}

} // namespace

std::optional<ListenAddress> ListenAddress::parse(const QString& text) {
    const auto parts = splitHostPort(text.trimmed(), std::nullopt);
    if (!parts)
        return std::nullopt;
    ListenAddress result;
    result.port = parts->port;
    if (parts->host == QStringLiteral("localhost"))
        result.address = QHostAddress(QHostAddress::LocalHost);
    else if (!result.address.setAddress(parts->host))
        return std::nullopt;
    return result;
}

// IPv6 addresses are bracketed so the port's colon stays distinct: ::1 with port 7347 gives
// "[::1]:7347", which parse reads back.
QString ListenAddress::toString() const {
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

QString ListenAddress::pageUrl() const {
    ListenAddress shown = *this;
    // A browser cannot open the "every interface" address; this machine's own can.
    if (shown.address == QHostAddress(QHostAddress::Any) ||
        shown.address == QHostAddress(QHostAddress::AnyIPv4))
        shown.address = QHostAddress(QHostAddress::LocalHost);
    else if (shown.address == QHostAddress(QHostAddress::AnyIPv6))
        shown.address = QHostAddress(QHostAddress::LocalHostIPv6);
    return QStringLiteral("http://%1/overlay").arg(shown.toString());
}

// The port must equal the listen port exactly. A header without a port counts as port 80, so a
// bare "localhost" passes only when the server listens on port 80.
bool HostCheck::allowsHost(QByteArrayView host) const {
    if (host.isEmpty())
        return false;
    const auto parts = splitHostPort(QString::fromLatin1(host), quint16(80));
    if (!parts || parts->port != m_listen.port)
        return false;
    if (parts->host == QStringLiteral("localhost"))
        return true;
    QHostAddress named;
    if (!named.setAddress(parts->host))
        return false; // a DNS name: exactly what a rebinding page would give
    return named.isLoopback() || named.isEqual(m_listen.address) ||
           isAnyAddress(m_listen.address);
}

bool HostCheck::allowsOrigin(QByteArrayView origin) const {
    // An absent header arrives empty and is let through.
    if (origin.isEmpty())
        return true;
    const QByteArrayView scheme = "http://";
    if (!origin.startsWith(scheme))
        return false;
    const QByteArrayView host = origin.sliced(scheme.size());
    if (host.contains('/'))
        return false;
    return allowsHost(host);
}

} // namespace vantrelle::overlay
