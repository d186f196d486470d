#pragma once

#include "overlay/overlay_limits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QTcpServer>
#include <vector>

class QTcpSocket;
class QTimer;
class QWebSocket;

namespace vantrelle::overlay {

// True when an Upgrade header asks for a WebSocket.
bool namesWebSocket(QByteArrayView upgrade);
// True when a comma-separated header value (Connection: keep-alive, Upgrade) holds `token`.
bool hasToken(QByteArrayView value, QByteArrayView token);

// The overlay's listening socket, and the first look at every connection before Qt's HTTP
// server reads from it. A request must arrive whole within OverlayTimeouts::request, its
// request line and headers within kMaxRequestHeadBytes, and without a body (nothing here
// takes one); anything else is answered and closed by the gate, having read no more than
// that. Only then is the connection handed to the HTTP server, which answers once and
// closes (OverlayServer). At most kMaxOpenRequests such connections are open at once, and
// any connection, a viewer's too, whose unsent data passes kMaxQueuedBytes is cut off.
class RequestGate : public QTcpServer {
    Q_OBJECT
public:
    explicit RequestGate(const OverlayTimeouts& timeouts, QObject* parent = nullptr);
    ~RequestGate() override;

    // A WebSocket handed on by the HTTP server has become a viewer: from now on it is no
    // request that must end, but it is still cut off when it stops reading.
    void adoptViewer(const QWebSocket& viewer);

protected:
    void incomingConnection(qintptr handle) override;

private:
    enum class Stage {
        request,   // its request line and headers are still arriving
        refused,   // answered here; what it still sends is read and dropped
        answering, // with the HTTP server, which answers and closes
        upgrading, // with the HTTP server, becoming a WebSocket
    };
    struct Entry {
        QTcpSocket* socket;
        Stage stage;
        QTimer* deadline; // a child of the socket
    };

    Entry* find(const QTcpSocket* socket);
    void watchBacklog(QTcpSocket* socket);
    void readRequest(QTcpSocket* socket);
    void refuse(Entry& entry, int status, const char* reason, const QByteArray& text);
    void handOver(Entry& entry, bool upgrade);
    void restartDeadline(Entry& entry, std::chrono::milliseconds after);
    void forget(const QTcpSocket* socket);
    // Closes a connection at once (it is deleted here while the gate owns it).
    void cut(QTcpSocket* socket);
    bool makeRoom();

    OverlayTimeouts m_timeouts;
    std::vector<Entry> m_entries; // oldest first
};

} // namespace vantrelle::overlay
