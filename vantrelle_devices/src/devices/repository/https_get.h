#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace vantrelle::devices {

struct HttpResponse {
    int statusCode = 0;
    // Empty when the server sent none.
    QString reasonPhrase;
    QByteArray contentType;
    QByteArray body;

    // The body as text in the character set the content type names, Latin-1 when it names
    // none or one we do not know. Throws FormatException when the bytes are not valid in it.
    QString text() const;
};

// One plain GET over HTTP/1.1, awaited to the end. A body (or announced body) above `maxBytes`
// aborts the transfer and throws ResponseTooLargeException; a failure below HTTP throws
// NetworkException with the transport's text. Any HTTP status is returned, not thrown.
// Everything the request needs lives in the coroutine frame, so the caller may go away
// while it is pending.
QCoro::Task<HttpResponse> httpsGet(QUrl url, QSslConfiguration tls, qint64 maxBytes);

// Ends every request still in flight at once, as if the transfer broke off: each pending
// httpsGet throws NetworkException. The program calls it when it ends, so that a slow
// server never keeps it waiting and no request is left half done at exit.
void abortPendingHttpsGets();

} // namespace vantrelle::devices
