#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace vantrelle::testing {

// A self-signed certificate for 127.0.0.1, made by the openssl tool for this test run only.
struct ThrowAwayCertificate {
    QSslCertificate certificate;
    QSslKey key;

    // Empty when openssl is missing or failed; `error` says why.
    static std::optional<ThrowAwayCertificate> make(QString* error);

    // A client configuration that trusts this certificate and nothing else.
    QSslConfiguration trustingClient() const;
};

// An HTTPS server on 127.0.0.1 that answers every request with one canned response,
// written as raw bytes so that tests control the status line and headers exactly.
class LocalHttpsServer {
public:
    explicit LocalHttpsServer(const ThrowAwayCertificate& identity);

    // "127.0.0.1:<port>", what the repository takes as its host.
    QString host() const;
    void setResponse(QByteArray raw) { m_response = std::move(raw); }
    // Keeps each connection open after the response instead of closing it: with a
    // Content-Length larger than what was sent, a server that stalls mid-body.
    void setHoldOpen(bool hold) { m_holdOpen = hold; }
    // The request lines seen so far ("GET /path HTTP/1.1").
    const QList<QByteArray>& requestLines() const { return m_requestLines; }

    // A complete response with Content-Length and Connection: close.
    static QByteArray response(const QByteArray& statusLine, const QByteArray& contentType,
                               const QByteArray& body);

private:
    void accept();

    QSslServer m_server;
    QByteArray m_response;
    bool m_holdOpen = false;
    QList<QByteArray> m_requestLines;
};

} // namespace vantrelle::testing
