/*
 * Makes a one-run certificate with the openssl tool and serves one canned HTTPS reply on loopback.
 * make() runs openssl into a temporary folder and loads the certificate and EC key into memory
 * before that folder goes. The server takes that identity, listens on a port the system picks, and
 * accept() wires each new socket. Each socket gathers bytes until the header's blank line, notes
 * the request line, then writes whatever m_response holds at that moment, so setResponse() must
 * come before the request arrives.
 */
#include "local_https_server.h"

#include <QHostAddress>
#include <QProcess>
#include <QSslSocket>
#include <memory>

namespace vantrelle::testing {

// `error` is written only on failure, and then it must not be null.
std::optional<ThrowAwayCertificate> ThrowAwayCertificate::make(QString* error) {
    QTemporaryDir dir;
    const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    const QStringList arguments = {QStringLiteral("req"),
                                   QStringLiteral("-x509"),
                                   QStringLiteral("-newkey"),
                                   QStringLiteral("ec"),
                                   QStringLiteral("-pkeyopt"),
                                   QStringLiteral("ec_paramgen_curve:prime256v1"),
                                   QStringLiteral("-nodes"),
                                   QStringLiteral("-days"),
                                   QStringLiteral("1"),
                                   QStringLiteral("-subj"),
                                   QStringLiteral("/CN=127.0.0.1"),
                                   QStringLiteral("-addext"),
                                   QStringLiteral("subjectAltName=IP:127.0.0.1"),
                                   QStringLiteral("-keyout"),
                                   keyPath,
                                   QStringLiteral("-out"),
                                   certPath};
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() is also false when openssl cannot start, for instance when it is not on
    // PATH; errorString() then says so.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl failed: ") + openssl.errorString() +
                 QString::fromLocal8Bit(openssl.readAllStandardError());
        return std::nullopt;
    }
    // Exactly one certificate is expected in the file openssl wrote.
    const auto certificates = QSslCertificate::fromPath(certPath);
    QFile keyFile(keyPath);
    if (certificates.size() != 1 || !keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("openssl wrote no usable certificate");
        return std::nullopt;
    }
    // QSsl::Ec matches "-newkey ec" above; the key is read as PEM, openssl's default output.
    QSslKey key(&keyFile, QSsl::Ec);
    if (key.isNull()) {
        *error = QStringLiteral("openssl wrote no usable key");
        return std::nullopt;
    }
    return ThrowAwayCertificate{certificates.first(), key};
}

QSslConfiguration ThrowAwayCertificate::trustingClient() const {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({certificate});
    return tls;
}

LocalHttpsServer::LocalHttpsServer(const ThrowAwayCertificate& identity) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(identity.certificate);
    tls.setPrivateKey(identity.key);
    // Clients are not asked for a certificate of their own.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Offer HTTP/2 first, as the real host does; this server only speaks HTTP/1.1, so a
    // client that takes the offer fails every test.
    tls.setAllowedNextProtocols({QSslConfiguration::ALPNProtocolHTTP2, "http/1.1"});
    m_server.setSslConfiguration(tls);
    QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server,
                     [this] { accept(); });
    // Port 0 lets the system choose a free port, which host() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
}

QString LocalHttpsServer::host() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort());
}

QByteArray LocalHttpsServer::response(const QByteArray& statusLine, const QByteArray& contentType,
                                      const QByteArray& body) {
    // For example, ("HTTP/1.1 200 OK", "text/plain", "hi") gives the status line, the Content-Type
    // line, "Content-Length: 2", "Connection: close", a blank line, then "hi".
    QByteArray raw = statusLine + "\r\n";
    if (!contentType.isEmpty())
        raw += "Content-Type: " + contentType + "\r\n";
    raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    raw += "Connection: close\r\n\r\n";
    return raw + body;
}

void LocalHttpsServer::accept() {
    while (m_server.hasPendingConnections()) {
        QTcpSocket* socket = m_server.nextPendingConnection();
        // Shared so that the buffer lives as long as the lambda that holds it.
        auto received = std::make_shared<QByteArray>();
        // With hold-open set, the socket lives until the client hangs up.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            // Whether the header was already complete is taken before appending. The reply
            // therefore goes out only on the read where the blank line first shows up, and later
            // bytes are ignored.
            const bool complete = received->contains("\r\n\r\n");
            *received += socket->readAll();
            if (complete || !received->contains("\r\n\r\n"))
                return;
            m_requestLines.append(received->left(received->indexOf("\r\n")));
            socket->write(m_response);
            if (!m_holdOpen)
                socket->disconnectFromHost();
        });
    }
}

} // namespace vantrelle::testing
