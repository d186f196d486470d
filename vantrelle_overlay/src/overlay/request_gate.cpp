#include "overlay/request_gate.h"

#include "vantrelle/core/log.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace vantrelle::overlay {
namespace {

// Ends what the server sends (the client sees the end of the answer) while what the client
// still sends can be read and dropped: closing outright with unread data resets the
// connection, and the client may then lose the answer it was about to read.
void shutdownSending(QTcpSocket* socket) {
#ifdef Q_OS_WIN
    ::shutdown(static_cast<SOCKET>(socket->socketDescriptor()), SD_SEND);
#else
    ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
#endif
}

// Where the request line and headers end, after their blank line; -1 while they go on.
qsizetype headEnd(const QByteArray& data) {
    const qsizetype crlf = data.indexOf("\r\n\r\n");
    const qsizetype lf = data.indexOf("\n\n");
    if (crlf < 0)
        return lf < 0 ? -1 : lf + 2;
    return lf < 0 || crlf < lf ? crlf + 4 : lf + 2;
}

struct RequestHead {
    bool hasBody = false;
    QByteArray upgrade;
    QByteArray connection;
};

RequestHead readHead(const QByteArray& head) {
    RequestHead result;
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            result.hasBody = result.hasBody || value.toLongLong(&ok) != 0 || !ok;
        } else if (name == "transfer-encoding") {
            result.hasBody = true;
        } else if (name == "upgrade") {
            result.upgrade += value + ',';
        } else if (name == "connection") {
            result.connection += value + ',';
        }
    }
    return result;
}

} // namespace

bool hasToken(QByteArrayView value, QByteArrayView token) {
    for (const QByteArray& part : value.toByteArray().split(','))
        if (QByteArrayView(part.trimmed()).compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool namesWebSocket(QByteArrayView upgrade) {
    return hasToken(upgrade, "websocket");
}

RequestGate::RequestGate(const OverlayTimeouts& timeouts, QObject* parent)
    : QTcpServer(parent), m_timeouts(timeouts) {
    // Out of file descriptors, QTcpServer stops accepting for good; the others' connections
    // end soon enough (every one is bounded in time here), so it tries again.
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        logLine(QStringLiteral("The stream overlay cannot take a connection now: %1")
                    .arg(errorString()));
        QTimer::singleShot(m_timeouts.acceptRetry, this, [this] {
            if (isListening())
                resumeAccepting();
        });
    });
}

RequestGate::~RequestGate() {
    for (QTcpSocket* socket : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
        socket->disconnect(this);
    for (const Entry& entry : m_entries)
        entry.socket->disconnect(this);
}

void RequestGate::incomingConnection(qintptr handle) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    if (!makeRoom()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Nothing past this is read until the request is known to be one the server takes.
    socket->setReadBufferSize(kMaxRequestHeadBytes);
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, socket] { cut(socket); });
    m_entries.push_back({socket, Stage::request, deadline});
    deadline->start(m_timeouts.request);

    connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        if (const Entry* entry = find(socket);
            entry && (entry->stage == Stage::request || entry->stage == Stage::refused))
            socket->deleteLater();
    });
    watchBacklog(socket);
    connect(socket, &QIODevice::readyRead, this, [this, socket] { readRequest(socket); });
}

RequestGate::Entry* RequestGate::find(const QTcpSocket* socket) {
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [socket](const Entry& e) { return e.socket == socket; });
    return it == m_entries.end() ? nullptr : &*it;
}

void RequestGate::forget(const QTcpSocket* socket) {
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [socket](const Entry& e) { return e.socket == socket; });
    if (it == m_entries.end())
        return;
    it->deadline->stop();
    m_entries.erase(it);
}

void RequestGate::cut(QTcpSocket* socket) {
    const Entry* entry = find(socket);
    const bool ours = entry && (entry->stage == Stage::request || entry->stage == Stage::refused);
    forget(socket);
    socket->abort();
    if (ours)
        socket->deleteLater();
}

bool RequestGate::makeRoom() {
    if (static_cast<int>(m_entries.size()) < kMaxOpenRequests)
        return true;
    const auto oldest = std::find_if(m_entries.begin(), m_entries.end(),
                                     [](const Entry& e) { return e.stage == Stage::request; });
    if (oldest == m_entries.end())
        return false;
    cut(oldest->socket);
    return true;
}

void RequestGate::watchBacklog(QTcpSocket* socket) {
    // Checked whenever the client sends something, before it is handled: a client that
    // sends (pings, say) and does not read its answers is cut off within one read of the
    // limit. Later, from the loop, so that whoever is reading the socket now finishes first.
    connect(socket, &QIODevice::readyRead, this, [socket] {
        if (socket->bytesToWrite() > kMaxQueuedBytes)
            QMetaObject::invokeMethod(socket, [socket] { socket->abort(); }, Qt::QueuedConnection);
    });
}

void RequestGate::restartDeadline(Entry& entry, std::chrono::milliseconds after) {
    entry.deadline->start(after);
}

void RequestGate::readRequest(QTcpSocket* socket) {
    Entry* entry = find(socket);
    if (!entry)
        return;
    if (entry->stage == Stage::refused) {
        socket->skip(socket->bytesAvailable());
        return;
    }
    if (entry->stage != Stage::request)
        return;
    const QByteArray data = socket->peek(kMaxRequestHeadBytes);
    const qsizetype end = headEnd(data);
    if (end < 0) {
        if (data.size() >= kMaxRequestHeadBytes)
            refuse(*entry, 431, "Request Header Fields Too Large",
                   "The request's line and headers are too long.");
        return;
    }
    const RequestHead head = readHead(data.left(end));
    if (head.hasBody) {
        refuse(*entry, 413, "Content Too Large", "The overlay takes no request body.");
        return;
    }
    handOver(*entry, namesWebSocket(head.upgrade) && hasToken(head.connection, "upgrade"));
}

void RequestGate::refuse(Entry& entry, int status, const char* reason, const QByteArray& text) {
    entry.stage = Stage::refused;
    restartDeadline(entry, m_timeouts.linger);
    QTcpSocket* socket = entry.socket;
    const QByteArray body = text + '\n';
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                  "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                  QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\nCache-Control: no-store\r\n"
                  "X-Content-Type-Options: nosniff\r\n\r\n" +
                  body);
    socket->skip(socket->bytesAvailable());
    connect(socket, &QIODevice::bytesWritten, this, [socket] {
        if (socket->bytesToWrite() == 0)
            shutdownSending(socket);
    });
    socket->flush();
    if (socket->bytesToWrite() == 0)
        shutdownSending(socket);
}

void RequestGate::handOver(Entry& entry, bool upgrade) {
    entry.stage = upgrade ? Stage::upgrading : Stage::answering;
    // The server answers at once; a client that does not take the answer, or a handshake
    // that does not become a viewer, is cut off at the same limit as a request.
    restartDeadline(entry, m_timeouts.request);
    const QPointer<QTcpSocket> socket = entry.socket;
    addPendingConnection(socket);
    // Qt's HTTP server takes connections on one of these two signals, depending on the
    // version; the other finds none left.
    emit newConnection();
    // It reads when told that there is something to read, and the request is here already.
    if (socket && socket->bytesAvailable() > 0)
        emit socket->readyRead();
}

void RequestGate::adoptViewer(const QWebSocket& viewer) {
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
        return e.stage == Stage::upgrading && e.socket->peerPort() == viewer.peerPort() &&
               e.socket->peerAddress() == viewer.peerAddress();
    });
    if (it == m_entries.end())
        return;
    QTcpSocket* socket = it->socket;
    delete it->deadline;
    m_entries.erase(it);
    // The HTTP server dropped every reader of the socket when it handed it on.
    watchBacklog(socket);
}

} // namespace vantrelle::overlay
