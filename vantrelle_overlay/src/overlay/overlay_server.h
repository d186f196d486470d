#pragma once

#include "overlay/listen_address.h"
#include "overlay/overlay_limits.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHttpServerResponder>
#include <optional>
#include <QString>
#include <QTimer>
#include <vector>

class QWebSocket;

namespace vantrelle::overlay {

class RequestGate;

// The overlay's web side: the page at /overlay (with its script and style) and, at /ws, a
// WebSocket that receives every frame. It only ever sends: nothing a client says reaches
// the pad. Requests whose Host (and, for the WebSocket, Origin) names another site are
// refused, and at most maxClients WebSockets are served at once. Every connection passes a
// RequestGate first, and is closed once its request is answered; viewers are pinged and
// dropped when they stop answering or reading.
class OverlayServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    static constexpr int maxClients = 8;
    // A viewer this far behind no longer gets frames until it has caught up.
    static constexpr qint64 maxBacklogBytes = 64 * 1024;

    explicit OverlayServer(const OverlayTimeouts& timeouts = {}, QObject* parent = nullptr);
    ~OverlayServer() override;

    // Starts listening; false with errorString() when the address cannot be had.
    bool listen(const ListenAddress& address);
    bool isListening() const { return m_gate != nullptr; }
    QString errorString() const { return m_error; }
    // The address really listened on (the port chosen when 0 was asked for).
    const ListenAddress& address() const { return m_address; }
    // "http://127.0.0.1:7347/overlay"
    QString pageUrl() const;

    int clientCount() const { return static_cast<int>(m_viewers.size()); }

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
    void pingViewers();

    struct Viewer {
        QWebSocket* socket;
        int unansweredPings = 0;
    };

    std::vector<Viewer>::iterator findViewer(const QWebSocket* client);

    OverlayTimeouts m_timeouts;
    RequestGate* m_gate = nullptr;
    ListenAddress m_address;
    HostCheck m_hostCheck{ListenAddress{}};
    QString m_error;
    std::vector<Viewer> m_viewers;
    QTimer m_pingTimer;
    QByteArray m_frame;
};

} // namespace vantrelle::overlay
