#include "firmware_update/image/image_download.h"

#include "devices/repository/network_exception.h"
#include "vantrelle/core/file_replace.h"
#include "vantrelle/core/log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace vantrelle::firmware {

namespace {

// Qt 6.4's timers count int milliseconds (about 24 days): a longer interval would wrap
// into a short or negative one, and a limit meant to be generous would end at once.
constexpr qint64 kLongestTimerMs = std::numeric_limits<int>::max();

std::chrono::milliseconds timerInterval(qint64 ms) {
    return std::chrono::milliseconds(std::clamp<qint64>(ms, 0, kLongestTimerMs));
}

} // namespace

std::chrono::milliseconds DownloadLimits::totalFor(qint64 size) const {
    const qint64 perSecond = std::max<qint64>(bytesPerSecond, 1);
    const qint64 seconds = std::max<qint64>(size, 0) / perSecond;
    const qint64 baseMs = timerInterval(base.count()).count();
    // Compared before it is multiplied: no size can overflow the sum.
    if (seconds >= (kLongestTimerMs - baseMs) / 1000)
        return timerInterval(kLongestTimerMs);
    return timerInterval(baseMs + seconds * 1000);
}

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
    std::optional<FileWriteException> writeFailure;
    bool stalled = false;
    bool tookTooLong = false;
    QCryptographicHash md5{QCryptographicHash::Md5};

    bool stopped() const {
        return wrongStatus || tooLarge || writeFailure || stalled || tookTooLong;
    }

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

    void take(QNetworkReply* reply, FileReplacement& file) {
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
        try {
            file.write(piece);
        } catch (const FileWriteException& error) {
            writeFailure = error;
            reply->abort();
        }
    }
};

QString secondsText(std::chrono::milliseconds duration) {
    return QString::number(double(duration.count()) / 1000.0, 'g', 4);
}

} // namespace

QCoro::Task<std::optional<FirmwareImage>> downloadOnlineImage(devices::OnlineVersion version,
                                                              QString directory,
                                                              QSslConfiguration tls,
                                                              DownloadLimits limits) {
    if (version.size > kMaxImageBytes)
        throw FirmwareImageException(
            QStringLiteral("The catalogue declares %1 bytes for firmware %2, more than any "
                           "pad's flash can hold (at most %3 bytes); nothing was downloaded")
                .arg(QString::number(version.size), version.toString(),
                     QString::number(kMaxImageBytes)));
    if (!QDir().mkpath(directory))
        throw FileWriteException(directory, QStringLiteral("the folder cannot be created"));
    // A name of this run's own: another window or a command-line run fetching at the same
    // time cannot replace the image this run checked. The name stays taken until the run
    // lets go of the image, and the file goes with it.
    auto runFile = std::make_shared<QTemporaryFile>(
        QDir(directory).filePath(QStringLiteral("firmware-XXXXXX.bin")));
    if (!runFile->open())
        throw FileWriteException(runFile->fileTemplate(), runFile->errorString());
    runFile->close();
    const QString path = runFile->fileName();
    // Filled aside and moved into place only once it checks out and has reached the disk.
    FileReplacement file(path);

    const std::unique_ptr<QNetworkAccessManager, DisconnectAndDeleteLater> manager(
        new QNetworkAccessManager);
    QNetworkRequest request{QUrl(version.url)};
    request.setSslConfiguration(tls);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    const std::unique_ptr<QNetworkReply, DisconnectAndDeleteLater> reply(manager->get(request));

    Transfer transfer;
    transfer.declaredSize = version.size;
    QNetworkReply* const raw = reply.get();

    // Both limits are timers owned by the reply, so that nothing fires once it is gone.
    auto* stall = new QTimer(raw);
    stall->setSingleShot(true);
    stall->setInterval(timerInterval(limits.stall.count()));
    QObject::connect(stall, &QTimer::timeout, raw, [&transfer, raw] {
        if (transfer.stopped())
            return;
        transfer.stalled = true;
        raw->abort();
    });
    const std::chrono::milliseconds total = limits.totalFor(version.size);
    auto* deadline = new QTimer(raw);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, raw, [&transfer, raw] {
        if (transfer.stopped())
            return;
        transfer.tookTooLong = true;
        raw->abort();
    });
    stall->start();
    deadline->start(total);

    QObject::connect(raw, &QNetworkReply::readyRead, raw, [&transfer, raw, &file, stall] {
        stall->start();
        transfer.take(raw, file);
    });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&transfer, raw, stall] {
        stall->start();
        if (!transfer.stopped() &&
            raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
            transfer.announcesTooMuch(raw);
    });

    co_await qCoro(raw).waitForFinished();
    stall->stop();
    deadline->stop();
    transfer.take(raw, file); // whatever arrived with the end of the transfer

    // What stopped the transfer comes first: the abort itself reads as a network error.
    if (transfer.writeFailure)
        throw *transfer.writeFailure;
    if (transfer.stalled)
        throw DownloadTimeoutException(
            QStringLiteral("The server sent nothing for %1 s after %2 of %3 bytes of firmware "
                           "%4; the download was stopped")
                .arg(secondsText(limits.stall), QString::number(transfer.received),
                     QString::number(version.size), version.toString()));
    if (transfer.tookTooLong)
        throw DownloadTimeoutException(
            QStringLiteral("Firmware %1 was not downloaded within %2 s (%3 of %4 bytes had "
                           "arrived); the download was stopped")
                .arg(version.toString(), secondsText(total), QString::number(transfer.received),
                     QString::number(version.size)));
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
    file.commit();

    logLine(QStringLiteral("Downloaded firmware to ") + path);
    co_return FirmwareImage{path, kFlashStart, transfer.received, md5, std::move(runFile)};
}

} // namespace vantrelle::firmware
