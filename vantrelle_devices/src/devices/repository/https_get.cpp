#include "devices/repository/https_get.h"

#include "devices/repository/network_exception.h"
#include "vantrelle/core/errors.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <memory>
#include <optional>
#include <qcoro/qcoronetworkreply.h>

namespace vantrelle::devices {

namespace {

// The reply is still inside its finished() emission when the awaiting coroutine resumes,
// so neither it nor its manager may be deleted on the spot.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

QByteArray charsetOf(const QByteArray& contentType) {
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

// The replies of the requests in flight, for abortPendingHttpsGets().
QList<QPointer<QNetworkReply>>& pendingReplies() {
    static QList<QPointer<QNetworkReply>> replies;
    return replies;
}

struct PendingReply {
    explicit PendingReply(QNetworkReply* reply) : reply(reply) { pendingReplies().append(reply); }
    ~PendingReply() { pendingReplies().removeAll(reply); }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    QPointer<QNetworkReply> reply;
};

} // namespace

void abortPendingHttpsGets() {
    // Aborting finishes the reply, and its request resumes (and unregisters) at once.
    const QList<QPointer<QNetworkReply>> replies = pendingReplies();
    for (const QPointer<QNetworkReply>& reply : replies)
        if (reply)
            reply->abort();
}

QString HttpResponse::text() const {
    const QByteArray charset = charsetOf(contentType);
    std::optional<QStringConverter::Encoding> encoding;
    if (!charset.isEmpty())
        encoding = QStringConverter::encodingForName(charset.constData());
    QStringDecoder decoder(encoding.value_or(QStringConverter::Latin1));
    QString decoded = decoder.decode(body);
    if (decoder.hasError())
        throw FormatException(QStringLiteral("The response body is not valid %1 text")
                                  .arg(QString::fromLatin1(charset)));
    return decoded;
}

QCoro::Task<HttpResponse> httpsGet(QUrl url, QSslConfiguration tls, qint64 maxBytes) {
    std::unique_ptr<QNetworkAccessManager, DeleteLater> manager(new QNetworkAccessManager);
    QNetworkRequest request(url);
    request.setSslConfiguration(tls);
    // HTTP/2 carries no reason phrase, and failure texts show the server's ("Not Found").
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply* reply = manager->get(request);

    // Stop as soon as the server announces or sends more than we will hold, instead of
    // buffering whatever it cares to send. The flag outlives this frame with the lambda.
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, tooLarge, maxBytes](qint64 received, qint64 total) {
                         if (*tooLarge || (received <= maxBytes && total <= maxBytes))
                             return;
                         *tooLarge = true;
                         reply->abort();
                     });

    {
        const PendingReply pending(reply);
        co_await qCoro(reply).waitForFinished();
    }

    if (*tooLarge || reply->bytesAvailable() > maxBytes)
        throw ResponseTooLargeException(QStringLiteral("%1 is larger than %2 bytes")
                                            .arg(url.toDisplayString(), QString::number(maxBytes)));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int statusCode = status.toInt();
    // An error status is the server's answer and goes back to the caller; a transfer that
    // broke off after a success status is a transport failure like one that never started.
    const bool succeeded = statusCode >= 200 && statusCode < 300;
    if (!status.isValid() || (succeeded && reply->error() != QNetworkReply::NoError))
        throw NetworkException(reply->errorString());

    HttpResponse response;
    response.statusCode = statusCode;
    response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    response.contentType = reply->rawHeader("Content-Type");
    response.body = reply->readAll();
    co_return response;
}

} // namespace vantrelle::devices
