#include "firmware_update/image/image_download.h"

#include "repository/network_exception.h"
#include "vantrelle/core/log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace vantrelle::firmware {

namespace {

// Replies and managers are still inside their own signals when the coroutine resumes,
// and nothing of the coroutine may be called from them once it has ended.
struct DisconnectAndDeleteLater {
    void operator()(QObject* object) const {
        object->disconnect();
        object->deleteLater();
    }
};

// What arrives, checked piece by piece as it comes.
struct Transfer {
    qint64 declaredSize = 0;
    qint64 received = 0;
    bool wrongStatus = false;
    bool tooLarge = false;
    qint64 announced = -1; // what the server said it would send, when that was too much
    bool writeFailed = false;
    QCryptographicHash md5{QCryptographicHash::Md5};

    bool stopped() const { return wrongStatus || tooLarge || writeFailed; }

    // A server that announces more than the catalogue declares is stopped before it sends it.
    bool announcesTooMuch(QNetworkReply* reply) {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid() || length.toLongLong() <= declaredSize)
            return false;
        tooLarge = true;
        announced = length.toLongLong();
        reply->abort();
        return true;
    }

    void take(QNetworkReply* reply, QSaveFile& file) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (stopped() || !status.isValid())
            return;
        if (status.toInt() != 200) {
            // Only the status matters then; the body is the server's error page.
            wrongStatus = true;
            reply->abort();
            return;
        }
        if (announcesTooMuch(reply))
            return;
        const QByteArray piece = reply->readAll();
        received += piece.size();
        if (received > declaredSize) {
            tooLarge = true;
            reply->abort();
            return;
        }
        md5.addData(piece);
        if (file.write(piece) != piece.size()) {
            writeFailed = true;
            reply->abort();
        }
    }
};

} // namespace

QCoro::Task<std::optional<FirmwareImage>> downloadOnlineImage(devices::OnlineVersion version,
                                                              QString directory,
                                                              QSslConfiguration tls) {
    if (!QDir().mkpath(directory))
        throw GenericException(QStringLiteral("Cannot create the folder %1").arg(directory));
    const QString path = directory + QLatin1Char('/') + QLatin1String(kDownloadedImageName);
    // Written aside and moved into place only once it checks out: a refused download
    // never replaces the last good image.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw GenericException(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));

    const std::unique_ptr<QNetworkAccessManager, DisconnectAndDeleteLater> manager(
        new QNetworkAccessManager);
    QNetworkRequest request{QUrl(version.url)};
    request.setSslConfiguration(tls);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    const std::unique_ptr<QNetworkReply, DisconnectAndDeleteLater> reply(manager->get(request));

    Transfer transfer;
    transfer.declaredSize = version.size;
    QNetworkReply* const raw = reply.get();
    QObject::connect(raw, &QNetworkReply::readyRead, raw,
                     [&transfer, raw, &file] { transfer.take(raw, file); });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&transfer, raw] {
        if (!transfer.stopped() &&
            raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
            transfer.announcesTooMuch(raw);
    });

    co_await qCoro(raw).waitForFinished();
    transfer.take(raw, file); // whatever arrived with the end of the transfer

    if (transfer.tooLarge && transfer.announced >= 0)
        throw FirmwareImageException(
            QStringLiteral("The server announced %1 bytes for firmware %2, but the catalogue "
                           "declares %3 bytes; the download was stopped")
                .arg(QString::number(transfer.announced), version.toString(),
                     QString::number(version.size)));
    if (transfer.tooLarge)
        throw FirmwareImageException(
            QStringLiteral("The server sent more than the %1 bytes the catalogue declares for "
                           "firmware %2; the download was stopped")
                .arg(QString::number(version.size), version.toString()));
    if (transfer.wrongStatus)
        co_return std::nullopt;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || (status.toInt() == 200 && raw->error() != QNetworkReply::NoError))
        throw devices::NetworkException(raw->errorString());
    if (status.toInt() != 200)
        co_return std::nullopt;
    if (transfer.writeFailed)
        throw GenericException(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));

    if (transfer.received != version.size)
        throw FirmwareImageException(
            QStringLiteral("The downloaded firmware %1 is %2 bytes, but the catalogue declares %3 "
                           "bytes")
                .arg(version.toString(), QString::number(transfer.received),
                     QString::number(version.size)));
    const QString md5 = QString::fromLatin1(transfer.md5.result().toHex());
    if (md5 != version.md5.trimmed().toLower())
        throw FirmwareImageException(
            QStringLiteral("The downloaded firmware %1 has the MD5 checksum %2, but the catalogue "
                           "declares %3")
                .arg(version.toString(), md5, version.md5));
    if (transfer.received == 0)
        throw FirmwareImageException(
            QStringLiteral("The downloaded firmware %1 is empty").arg(version.toString()));
    if (!file.commit())
        throw GenericException(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));

    logLine(QStringLiteral("Downloaded firmware to ") + path);
    co_return FirmwareImage{path, kFlashStart, transfer.received, nullptr};
}

} // namespace vantrelle::firmware
