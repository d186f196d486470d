#include "devices/comms/tcp/tcp_comm_port.h"

#include "devices/comms/wake_up.h"

#include <QTcpSocket>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <cerrno>
#include <sys/socket.h>
#endif

namespace vantrelle::devices {

TcpCommPort::TcpCommPort(QString host, quint16 port) : m_host(std::move(host)), m_port(port) {
    m_waitTimer.setSingleShot(true);
    m_waitTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_waitTimer, &QTimer::timeout, [this] { wakeReader(); });
}

TcpCommPort::~TcpCommPort() {
    // The socket says "disconnected" while it is destroyed; that must not reach a port
    // that is half gone.
    if (m_socket)
        m_socket->disconnect();
}

bool TcpCommPort::parseId(const QString& id, QString* host, quint16* port) {
    if (!id.startsWith(QStringLiteral("tcp:")))
        return false;
    const QString rest = id.mid(4);
    const auto colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    bool ok = false;
    const uint number = rest.mid(colon + 1).toUInt(&ok);
    if (!ok || number == 0 || number > 65535)
        return false;
    QString h = rest.left(colon);
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    if (host)
        *host = h;
    if (port)
        *port = static_cast<quint16>(number);
    return true;
}

QString TcpCommPort::makeId(const QString& host, quint16 port) {
    const bool v6 = host.contains(QLatin1Char(':'));
    return QStringLiteral("tcp:%1:%2")
        .arg(v6 ? QLatin1Char('[') + host + QLatin1Char(']') : host)
        .arg(port);
}

QString TcpCommPort::id() const {
    return makeId(m_host, m_port);
}

QString TcpCommPort::name() const {
    return QStringLiteral("    tcp[\n      address:%1:%2]").arg(m_host).arg(m_port);
}

bool TcpCommPort::isOpen() const {
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

QCoro::Task<bool> TcpCommPort::open() {
    if (isOpen())
        co_return true;
    auto self = shared_from_this();
    m_socket = std::make_unique<QTcpSocket>();
    // Frames are tiny and answered one by one; never let Nagle hold one back.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QTcpSocket* socket = m_socket.get();
    // Unbuffered: writes go straight to the socket and reads come straight from it, like a
    // serial port; the buffered mode toggles a write notifier on every frame, and each
    // toggle wakes the event loop once more.
    socket->connectToHost(m_host, m_port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    if (socket->state() != QAbstractSocket::ConnectedState &&
        socket->state() != QAbstractSocket::UnconnectedState) {
        co_await WakeUp(connectTimeout, [socket](QObject* context, std::function<void()> wake) {
            QObject::connect(socket, &QTcpSocket::connected, context, wake);
            QObject::connect(socket, &QTcpSocket::errorOccurred, context, wake);
        });
    }
    if (m_socket.get() == socket && isOpen()) {
        // One pair of connections for the socket's life, rather than new ones for every
        // wait: a read waits once per frame, and the bookkeeping showed in the exchange rate.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            if (m_reader)
                return wakeReader();
            // Unbuffered sockets learn of the end of the stream only by reading it. While
            // no read is waiting, a readable socket with nothing to read is the peer
            // leaving: close now, so that watchers of isOpen() see the pad go.
            if (socket->bytesAvailable() == 0 && peerHasClosed())
                socket->abort();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { wakeReader(); });
        co_return true;
    }
    if (m_socket.get() == socket)
        m_socket.reset();
    co_return false;
}

QCoro::Task<bool> TcpCommPort::close() {
    if (m_socket) {
        m_socket->disconnect(); // no more callbacks into this port
        m_socket->abort();
        // Deleting from inside one of the socket's own signals is not allowed.
        m_socket.release()->deleteLater();
    }
    // A read still waiting for the pad ends now, as closed, rather than at its deadline
    // (which may be seconds away); from the loop, not inside whoever is closing.
    if (m_reader)
        m_waitTimer.start(0);
    co_return true;
}

QCoro::Task<> TcpCommPort::flush() {
    if (m_socket && isOpen())
        m_socket->skip(m_socket->bytesAvailable());
    co_return;
}

qint64 TcpCommPort::inputWaiting() {
    // A non-blocking read tells as much as a byte count does and costs the same one call,
    // so an open socket always counts as "maybe" and the read finds out.
    return isOpen() ? 1 : -1;
}

qint64 TcpCommPort::readNonBlocking(char* buffer, qint64 max) {
    const qint64 got = m_socket->read(buffer, max);
    if (got < 0)
        throw SocketException(m_socket->errorString(), !isOpen());
    return got;
}

qint64 TcpCommPort::writeNonBlocking(const char* data, qint64 size) {
    const qint64 written = m_socket->write(data, size);
    if (written < 0)
        throw SocketException(m_socket->errorString(),
                              !isOpen() || peerHasClosed() ||
                                  m_socket->error() == QAbstractSocket::RemoteHostClosedError);
    return written;
}

void TcpCommPort::wakeReader() {
    m_waitTimer.stop();
    if (auto reader = std::exchange(m_reader, nullptr))
        reader.resume();
}

QCoro::Task<> TcpCommPort::waitForInput(std::chrono::nanoseconds limit) {
    if (!isOpen())
        throw SocketException(QStringLiteral("The connection to the device was closed"), true);
    auto self = shared_from_this();
    struct Wait {
        TcpCommPort* port;
        std::chrono::milliseconds limit;
        bool await_ready() const noexcept { return limit.count() <= 0; }
        void await_suspend(std::coroutine_handle<> reader) {
            port->m_reader = reader;
            port->m_waitTimer.start(limit);
        }
        void await_resume() const noexcept {}
    };
    co_await Wait{this, std::chrono::ceil<std::chrono::milliseconds>(limit)};
    // A peer that went away while we waited ends the read now rather than at its deadline.
    // Unbuffered sockets only notice the end of the stream when somebody reads it, so a
    // wake-up with nothing to read is checked with a peek.
    if (isOpen() && m_socket->bytesAvailable() == 0 && peerHasClosed())
        m_socket->abort();
    if (!isOpen())
        throw SocketException(QStringLiteral("The connection to the device was closed"), true);
}

bool TcpCommPort::peerHasClosed() const {
    char probe = 0;
    const auto fd = m_socket->socketDescriptor();
    if (fd < 0)
        return true;
#ifdef Q_OS_WIN
    const int n = ::recv(static_cast<SOCKET>(fd), &probe, 1, MSG_PEEK);
#else
    const auto n = ::recv(static_cast<int>(fd), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
#endif
    if (n == 0)
        return true; // orderly shutdown by the peer
#ifdef Q_OS_WIN
    const int error = WSAGetLastError();
    return n < 0 && error != WSAEWOULDBLOCK && error != WSAEINTR;
#else
    // A reset connection is gone just as well; "nothing yet" is not.
    return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
#endif
}

bool TcpCommPort::meansDeviceGone(const PortIoError& error) const {
    const auto* socketError = dynamic_cast<const SocketException*>(&error);
    return socketError && socketError->connectionLost();
}

} // namespace vantrelle::devices
