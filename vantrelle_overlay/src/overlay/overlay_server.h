#pragma once

#include "overlay/listen_address.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHttpServerResponder>
#include <optional>
#include <QString>
#include <vector>

class QTcpServer;
class QWebSocket;

namespace vantrelle::overlay {

// The overlay's web side: the page at /overlay (with its script and style) and, at /ws, a
// WebSocket that receives every frame. It only ever sends: nothing a client says reaches
// the pad. Requests whose Host (and, for the WebSocket, Origin) names another site are
// refused, and at most maxClients WebSockets are served at once.
class OverlayServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    static constexpr int maxClients = 8;
    // A viewer this far behind no longer gets frames until it has caught up.
    static constexpr qint64 maxBacklogBytes = 64 * 1024;

    explicit OverlayServer(QObject* parent = nullptr);
    ~OverlayServer() override;

    // Starts listening; false with errorString() when the address cannot be had.
    bool listen(const ListenAddress& address);
    bool isListening() const { return m_tcpServer != nullptr; }
    QString errorString() const { return m_error; }
    // The address really listened on (the port chosen when 0 was asked for).
    const ListenAddress& address() const { return m_address; }
    // "http://127.0.0.1:7347/overlay"
    QString pageUrl() const;

    int clientCount() const { return static_cast<int>(m_clients.size()); }

    // Sends `frame` to every viewer, and to each new one as its first message.
    void broadcast(const QByteArray& frame);

signals:
    void clientCountChanged(int count);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    using StatusCode = QHttpServerResponder::StatusCode;
    // Why a WebSocket handshake is refused; nullopt when it is taken.
    std::optional<StatusCode> webSocketRefusal(const QHttpServerRequest& request) const;
    void acceptWebSockets();
    void dropClient(QWebSocket* client);

    QTcpServer* m_tcpServer = nullptr;
    ListenAddress m_address;
    HostCheck m_hostCheck{ListenAddress{}};
    QString m_error;
    std::vector<QWebSocket*> m_clients;
    QByteArray m_frame;
};

} // namespace vantrelle::overlay
