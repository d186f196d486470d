/*
 * Serves the demo's firmware catalogue over TLS on the loopback interface: a JSON manifest plus
 * one generated image per release, at paths under a fixed repository prefix. imageFor seeds its
 * generator from the version, so a release always gets the same bytes, and releaseOf maps an image
 * back to its release by comparing bytes. Each connection is answered once, from its first request
 * line, and is then closed.
 */
#include "vantrelle/demo/demo_catalogue.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QtEndian>
#include <array>
#include <memory>

namespace vantrelle::demo {

namespace {

const QByteArray kRepositoryPath = "/vantrelle-eu/vantrelle-firmwares/main/";

// A request head bigger than this is no request of ours.
constexpr qsizetype kMaxRequestHead = 8 * 1024;

// Each answer states its body length and closes the connection, which fits accept serving one
// request per socket.
QByteArray response(const QByteArray& status, const QByteArray& contentType,
                    const QByteArray& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Looks like a build for the pad: a vector table (initial stack pointer at the top of
// RAM, reset handler in flash), code-like filler and the version string.
QByteArray imageFor(int major, int minor, int patch) {
    // For 1.2.12 the seed is 0x0102000C. The size is 40 KiB plus 0 to 15 whole KiB, which is
    // always a multiple of 4, so the word loop fills the image exactly.
    const quint32 seed = quint32(major << 24 | minor << 16 | patch);
    QRandomGenerator random(seed);
    const qsizetype size = 40 * 1024 + qsizetype(random.bounded(16)) * 1024;
    QByteArray image(size, '\0');
    for (qsizetype i = 0; i < size; i += 4)
        qToLittleEndian(random.generate(), image.data() + i);
    qToLittleEndian(quint32(0x20020000), image.data());
    for (int vector = 1; vector < 98; ++vector)
        qToLittleEndian(quint32(0x08000000 + 0x188 + 8 * vector + 1), image.data() + 4 * vector);
    const QByteArray banner =
        QStringLiteral("Stepbox firmware %1.%2.%3").arg(major).arg(minor).arg(patch).toLatin1();
    // The version text and its terminating zero are written over the filler at offset 0x400. The
    // replaced length equals the inserted length, so the image size does not change.
    image.replace(0x400, banner.size() + 1, banner + '\0');
    return image;
}

} // namespace

QString DemoRelease::version() const {
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

QString DemoRelease::path() const {
    return QStringLiteral("stepbox/stepbox-%1.bin").arg(version());
}

QList<DemoRelease> DemoCatalogue::defaultReleases() {
    QList<DemoRelease> releases;
    // The first release in this list is the one the manifest marks as latest.
    for (const auto& [major, minor, patch] : {std::array{1, 3, 0}, std::array{1, 2, 12},
                                              std::array{1, 2, 0}})
        releases.append(DemoRelease{major, minor, patch, imageFor(major, minor, patch)});
    return releases;
}

DemoCatalogue::DemoCatalogue(LoopbackIdentity identity, QList<DemoRelease> releases,
                             QObject* parent)
    : QObject(parent), m_releases(std::move(releases)) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(identity.certificate);
    tls.setPrivateKey(identity.key);
    // Peers are not asked for certificates; only the catalogue presents an identity.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(tls);
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &DemoCatalogue::accept);
}

bool DemoCatalogue::listen() {
    // Port 0 lets the system pick a free port, and host() reports that port once listening.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString DemoCatalogue::host() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort());
}

std::optional<DemoRelease> DemoCatalogue::releaseOf(const QByteArray& image) const {
    for (const DemoRelease& release : m_releases)
        if (release.image == image)
            return release;
    return std::nullopt;
}

QByteArray DemoCatalogue::manifest() const {
    QJsonArray releases;
    for (qsizetype i = 0; i < m_releases.size(); ++i) {
        const DemoRelease& release = m_releases[i];
        // Size and MD5 are computed from the same bytes that answer serves for the release's path,
        // and latest is set only for index 0.
        releases.append(QJsonObject{
            {QStringLiteral("version"), release.version()},
            {QStringLiteral("path"), release.path()},
            {QStringLiteral("size"), release.image.size()},
            {QStringLiteral("md5"),
             QString::fromLatin1(
                 QCryptographicHash::hash(release.image, QCryptographicHash::Md5).toHex())},
            {QStringLiteral("latest"), i == 0},
        });
    }
    const QJsonObject stepbox{
        {QStringLiteral("id"), QStringLiteral("stepbox")},
        {QStringLiteral("name"), QStringLiteral("Stepbox")},
        {QStringLiteral("firmwares"), QJsonObject{{QStringLiteral("releases"), releases},
                                                  {QStringLiteral("experimental"), QJsonArray()}}},
    };
    return QJsonDocument(QJsonObject{{QStringLiteral("devices"), QJsonArray{stepbox}}}).toJson();
}

QByteArray DemoCatalogue::answer(const QByteArray& requestLine) const {
    const QList<QByteArray> parts = requestLine.split(' ');
    // Only a request line with exactly three space-separated parts and the GET method is served.
    // Anything else gets 405.
    if (parts.size() != 3 || parts[0] != "GET")
        return response("405 Method Not Allowed", "text/plain", "GET only\n");
    QByteArray path = parts[1];
    // The manifest's address has a doubled slash, which some clients merge on the wire.
    while (path.startsWith("//"))
        path.remove(0, 1);
    if (!path.startsWith(kRepositoryPath))
        return response("404 Not Found", "text/plain", "Not Found\n");
    const QByteArray file = path.mid(kRepositoryPath.size());
    if (file == "firmwares.json")
        return response("200 OK", "application/json; charset=utf-8", manifest());
    // Release files are matched by exact path, such as stepbox/stepbox-1.2.12.bin.
    for (const DemoRelease& release : m_releases)
        if (file == release.path().toLatin1())
            return response("200 OK", "application/octet-stream", release.image);
    return response("404 Not Found", "text/plain", "Not Found\n");
}

void DemoCatalogue::accept() {
    // All pending connections are taken in one pass. Each one gets its own buffer, which its
    // readyRead handler keeps alive.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            // Once a complete head has been seen the socket has been answered, so any later data
            // is ignored.
            if (received->contains("\r\n\r\n"))
                return; // answered already
            *received += socket->readAll();
            // If more than 8 KiB has arrived in total, the connection is aborted, even when the
            // end of the head is in that data.
            if (received->size() > kMaxRequestHead) {
                socket->abort();
                socket->deleteLater();
                return;
            }
            const qsizetype headEnd = received->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            // Only the request line, up to the first line break, is answered; the headers are not
            // read. disconnectFromHost closes once the answer has been written, and the
            // disconnected signal then deletes the socket.
            socket->write(answer(received->left(received->indexOf("\r\n"))));
            socket->disconnectFromHost();
        });
    }
}

} // namespace vantrelle::demo
