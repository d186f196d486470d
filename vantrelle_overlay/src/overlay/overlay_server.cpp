/*
 * Serves the overlay page files and a /ws WebSocket on top of Qt's abstract HTTP server. A
 * RequestGate takes each TCP connection first. listen creates the gate, records the port actually
 * bound and rebuilds the HostCheck from it. handleRequest answers page requests and refuses bad
 * ones with plain text; for a WebSocket handshake it only says whether Qt may complete it, and
 * missingHandler writes the refusal when it may not. Accepted sockets become viewers that get the
 * latest frame at once, are pinged on a shared timer that runs only while viewers exist, and are
 * dropped on disconnect.
 */
#include "overlay/overlay_server.h"

#include "overlay/request_gate.h"

#include <QFile>
#include <QLoggingCategory>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QWebSocket>
#include <algorithm>

namespace vantrelle::overlay {
namespace {

// Maps a URL path to the Qt resource served for it and the Content-Type sent with it.
struct PageFile {
    const char* path;
    const char* resource;
    const char* mimeType;
};

// Each path is compared with the URL's exact path, which leaves out any query, so "/overlay?x" is
// served but "/overlay/" is not found.
constexpr PageFile kPageFiles[] = {
    {"/overlay", ":/overlay/overlay.html", "text/html; charset=utf-8"},
    {"/overlay.js", ":/overlay/overlay.js", "text/javascript; charset=utf-8"},
    {"/overlay.css", ":/overlay/overlay.css", "text/css; charset=utf-8"},
};

// An unreadable resource gives an empty body, which handleRequest still sends with status 200.
QByteArray resource(const char* name) {
    QFile file(QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The page loads nothing but its own script and style and talks only to this server.
constexpr auto kContentSecurityPolicy = "default-src 'none'; script-src 'self'; "
                                        "style-src 'self'; connect-src 'self'; "
                                        "base-uri 'none'; form-action 'none'";

// One request per connection: the gate looks at each request before the HTTP server reads
// it, which a second request on the same connection would pass by.
void closeAfterAnswer(QTcpSocket* socket) {
    // disconnectFromHost closes only after pending data is written, so the answer just queued
    // still reaches the client.
    socket->disconnectFromHost();
}

// Every text answer ends with a newline, asks for the connection to close, and then closes it.
void writeText(QHttpServerResponder& responder, QTcpSocket* socket, const QByteArray& text,
               QHttpServerResponder::StatusCode status) {
    responder.write(text + '\n',
                    {{"Content-Type", "text/plain; charset=utf-8"},
                     {"Cache-Control", "no-store"},
                     {"X-Content-Type-Options", "nosniff"},
                     {"Connection", "close"}},
                    status);
    closeAfterAnswer(socket);
}

// Qt warns about every WebSocket handshake the server refuses. A page that keeps trying
// would fill the log with them; the refusal is the answer, so they are left out.
QLoggingCategory::CategoryFilter previousFilter = nullptr;
// Any filter installed earlier runs first, so its settings still apply. After that, only warnings
// of the "qt.httpserver" category are turned off.
void withoutRefusalWarnings(QLoggingCategory* category) {
    if (previousFilter)
        previousFilter(category);
    if (qstrcmp(category->categoryName(), "qt.httpserver") == 0)
        category->setEnabled(QtWarningMsg, false);
}

// hasToken compares case-insensitively against each comma-separated part, so "Upgrade: WebSocket"
// counts.
bool isWebSocketUpgrade(const QHttpServerRequest& request) {
    return namesWebSocket(request.value("Upgrade"));
}

// Without it, Qt's server takes the request for a plain one that nobody answers.
bool asksToUpgrade(const QHttpServerRequest& request) {
    return hasToken(request.value("Connection"), "upgrade");
}

} // namespace

OverlayServer::OverlayServer(const OverlayTimeouts& timeouts, QObject* parent)
    : QAbstractHttpServer(parent), m_timeouts(timeouts) {
    // The static initializer installs the filter once per process, however many servers are
    // constructed.
    static const bool filtered = [] {
        previousFilter = QLoggingCategory::installFilter(&withoutRefusalWarnings);
        return true;
    }();
    Q_UNUSED(filtered);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this,
            &OverlayServer::acceptWebSockets);
    // The timer is only configured here; acceptWebSockets starts it when the first viewer arrives.
    m_pingTimer.setInterval(m_timeouts.ping);
    connect(&m_pingTimer, &QTimer::timeout, this, &OverlayServer::pingViewers);
}

// Disconnecting first keeps the disconnected signal that abort raises from reaching dropClient
// while the server is being destroyed.
OverlayServer::~OverlayServer() {
    for (const Viewer& viewer : m_viewers) {
        viewer.socket->disconnect(this);
        viewer.socket->abort();
    }
}

// Only one gate per server. When a listen attempt fails, its gate is deleted and m_gate stays
// null, so isListening stays false.
bool OverlayServer::listen(const ListenAddress& address) {
    if (m_gate) {
        m_error = QStringLiteral("The overlay is already listening.");
        return false;
    }
    auto* server = new RequestGate(m_timeouts, this);
    if (!server->listen(address.address, address.port)) {
        m_error = QStringLiteral("Cannot listen on %1: %2")
                      .arg(address.toString(), server->errorString());
        delete server;
        return false;
    }
    m_address = address;
    // With port 0 the gate picks a free port, and serverPort reports it. The HostCheck must use
    // that port: if 51234 is chosen, allowsHost demands ":51234", and the requested 0 would match
    // no header.
    m_address.port = server->serverPort();
    m_hostCheck = HostCheck(m_address);
    m_gate = server;
    m_error.clear();
    // Binding hands the gate to QAbstractHttpServer, so the connections the gate hands over reach
    // handleRequest.
    bind(server);
    return true;
}

QString OverlayServer::pageUrl() const {
    return m_address.pageUrl();
}

// The checks run in this order: a foreign Host or Origin gets 403 even on a wrong path, and the
// viewer limit is checked only for an allowed /ws.
std::optional<OverlayServer::StatusCode>
OverlayServer::webSocketRefusal(const QHttpServerRequest& request) const {
    if (!m_hostCheck.allowsHost(request.value("Host")) ||
        !m_hostCheck.allowsOrigin(request.value("Origin")))
        return StatusCode::Forbidden;
    if (request.url().path() != QStringLiteral("/ws"))
        return StatusCode::NotFound;
    if (clientCount() >= maxClients)
        return StatusCode::ServiceUnavailable;
    return std::nullopt;
}

bool OverlayServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // Qt answers a WebSocket handshake itself once this says yes, and sends what
    // missingHandler writes otherwise.
    if (isWebSocketUpgrade(request) && asksToUpgrade(request))
        return !webSocketRefusal(request);
    QHttpServerResponder responder = makeResponder(request, socket);
    // A handshake that names websocket without "Connection: upgrade" is answered with 400 here,
    // rather than left unanswered.
    if (isWebSocketUpgrade(request)) {
        writeText(responder, socket, "A WebSocket handshake needs \"Connection: Upgrade\".",
                  StatusCode::BadRequest);
        return true;
    }
    // Page requests are checked on Host only, with 421 when it does not match. Origin is checked
    // only for the WebSocket.
    if (!m_hostCheck.allowsHost(request.value("Host"))) {
        writeText(responder, socket, "This server only answers to its own address.",
                  StatusCode::MisdirectedRequest);
        return true;
    }
    // The path is checked before the method, so a POST to an unknown path gets 404 and a POST to
    // /overlay gets 405.
    const QString path = request.url().path();
    const auto file = std::find_if(std::begin(kPageFiles), std::end(kPageFiles),
                                   [&](const PageFile& f) { return path == QLatin1String(f.path); });
    if (file == std::end(kPageFiles)) {
        writeText(responder, socket, "Not found. The overlay page is at /overlay.",
                  StatusCode::NotFound);
        return true;
    }
    if (request.method() != QHttpServerRequest::Method::Get) {
        writeText(responder, socket, "The overlay can only be read.",
                  StatusCode::MethodNotAllowed);
        return true;
    }
    responder.write(resource(file->resource),
                    {{"Content-Type", file->mimeType},
                     {"Cache-Control", "no-store"},
                     {"X-Content-Type-Options", "nosniff"},
                     {"Referrer-Policy", "no-referrer"},
                     {"Content-Security-Policy", kContentSecurityPolicy},
                     {"Connection", "close"}},
                    StatusCode::Ok);
    closeAfterAnswer(socket);
    return true;
}

// Reached for plain requests that nothing handled, and for handshakes that handleRequest refused.
// value_or maps a handshake that would now be taken to 404.
void OverlayServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    QHttpServerResponder responder = makeResponder(request, socket);
    if (!isWebSocketUpgrade(request)) {
        writeText(responder, socket, "Not found.", StatusCode::NotFound);
        return;
    }
    switch (webSocketRefusal(request).value_or(StatusCode::NotFound)) {
    case StatusCode::Forbidden:
        writeText(responder, socket, "Only pages of this server may connect.",
                  StatusCode::Forbidden);
        break;
    case StatusCode::ServiceUnavailable:
        writeText(responder, socket, "Too many viewers.", StatusCode::ServiceUnavailable);
        break;
    default:
        writeText(responder, socket, "Not found. The overlay's WebSocket is at /ws.",
                  StatusCode::NotFound);
        break;
    }
}

void OverlayServer::acceptWebSockets() {
    while (hasPendingWebSocketConnections()) {
        // release takes the socket out of its unique_ptr. The parent then makes the server delete
        // it at the latest when the server itself is destroyed.
        QWebSocket* client = nextPendingWebSocketConnection().release();
        client->setParent(this);
        // Checked again after the handshake, for Qt versions that answer it without asking
        // handleRequest (and for viewers that arrived together): a refused client is closed
        // before it has received anything.
        const QByteArray host = client->request().rawHeader("Host");
        if (client->requestUrl().path() != QStringLiteral("/ws") ||
            !m_hostCheck.allowsHost(host) || !m_hostCheck.allowsOrigin(client->origin().toUtf8())) {
            client->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("not allowed"));
            client->deleteLater();
            continue;
        }
        // The count is checked for each client, so with 8 viewers the next one in the same batch
        // is closed with 1013.
        if (clientCount() >= maxClients) {
            // 1013: try again later
            client->close(static_cast<QWebSocketProtocol::CloseCode>(1013),
                          QStringLiteral("too many viewers"));
            client->deleteLater();
            continue;
        }
        // Viewers only listen; anything they send is read and dropped, in small pieces.
        client->setMaxAllowedIncomingFrameSize(1024);
        client->setMaxAllowedIncomingMessageSize(1024);
        // dropClient removes the viewer from the list and deletes the socket when it disconnects.
        connect(client, &QWebSocket::disconnected, this, [this, client] { dropClient(client); });
        // Any pong resets the count that pingViewers builds up.
        connect(client, &QWebSocket::pong, this, [this, client] {
            if (const auto it = findViewer(client); it != m_viewers.end())
                it->unansweredPings = 0;
        });
        // The gate matches the viewer to its pending entry by peer address and port, then stops
        // that entry's deadline and watches its backlog again.
        m_gate->adoptViewer(*client);
        m_viewers.push_back({client});
        if (!m_pingTimer.isActive())
            m_pingTimer.start();
        // m_frame stays empty until the first broadcast; before that a new viewer gets nothing.
        if (!m_frame.isEmpty())
            client->sendTextMessage(QString::fromUtf8(m_frame));
        emit clientCountChanged(clientCount());
    }
}

std::vector<OverlayServer::Viewer>::iterator OverlayServer::findViewer(const QWebSocket* client) {
    return std::find_if(m_viewers.begin(), m_viewers.end(),
                        [client](const Viewer& v) { return v.socket == client; });
}

// Clients not in the list are ignored, so a second disconnected signal does nothing. deleteLater
// is used because this runs from the socket's own signal.
void OverlayServer::dropClient(QWebSocket* client) {
    const auto it = findViewer(client);
    if (it == m_viewers.end())
        return;
    m_viewers.erase(it);
    client->deleteLater();
    if (m_viewers.empty())
        m_pingTimer.stop();
    emit clientCountChanged(clientCount());
}

// The count of unanswered pings climbs 0, 1, 2 over two ticks without a pong. On the third tick 2
// reaches kMaxUnansweredPings, and the viewer is aborted, about 12 s after its last answer at the
// default 4000 ms.
void OverlayServer::pingViewers() {
    // A browser answers pings by itself, page script or not; a viewer that has not answered
    // the last one is gone or has stopped reading.
    std::vector<QWebSocket*> silent;
    for (Viewer& viewer : m_viewers) {
        if (viewer.unansweredPings >= kMaxUnansweredPings) {
            silent.push_back(viewer.socket);
            continue;
        }
        ++viewer.unansweredPings;
        viewer.socket->ping();
    }
    // Aborting happens after the loop because it leads to dropClient, which erases from m_viewers
    // and would break the iteration above.
    for (QWebSocket* socket : silent)
        socket->abort(); // dropClient follows from its disconnected()
}

// A viewer with more than 64 KiB unsent skips frames until it drains. Once it has caught up it
// gets only the next frame. m_frame is kept for viewers that arrive later.
void OverlayServer::broadcast(const QByteArray& frame) {
    m_frame = frame;
    const QString text = QString::fromUtf8(frame);
    for (const Viewer& viewer : m_viewers)
        if (viewer.socket->bytesToWrite() <= maxBacklogBytes)
            viewer.socket->sendTextMessage(text);
}

} // namespace vantrelle::overlay
