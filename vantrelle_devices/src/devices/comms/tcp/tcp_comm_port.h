#pragma once

#include "devices/comms/polled_comm_port.h"

#include <QPointer>
#include <QTimer>
#include <coroutine>

class QTcpSocket;

namespace vantrelle::devices {

// A socket failure under a TCP port; a closed connection counts as the device being gone.
class SocketException : public PortIoError {
public:
    SocketException(QString message, bool connectionLost)
        : PortIoError(QStringLiteral("SocketException"), std::move(message), 0),
          m_connectionLost(connectionLost) {}
    bool connectionLost() const { return m_connectionLost; }

private:
    bool m_connectionLost;
};

// A pad reached over TCP: the virtual pad, or a real pad shared by a serial-to-TCP
// bridge. Identified as "tcp:HOST:PORT"; it reports itself closed once the peer is gone.
class TcpCommPort : public PolledCommPort {
public:
    TcpCommPort(QString host, quint16 port);
    ~TcpCommPort() override;

    // "tcp:HOST:PORT" -> host and port; false for anything else.
    static bool parseId(const QString& id, QString* host, quint16* port);
    static QString makeId(const QString& host, quint16 port);

    QString id() const override;
    QString name() const override;
    bool isOpen() const override;
    QCoro::Task<bool> open() override;
    QCoro::Task<bool> close() override;
    QCoro::Task<> flush() override;

    // How long open() waits for the connection.
    static constexpr std::chrono::milliseconds connectTimeout{2000};

protected:
    qint64 inputWaiting() override;
    qint64 readNonBlocking(char* buffer, qint64 max) override;
    qint64 writeNonBlocking(const char* data, qint64 size) override;
    QCoro::Task<> waitForInput(std::chrono::nanoseconds limit) override;
    bool meansDeviceGone(const PortIoError& error) const override;

private:
    bool peerHasClosed() const;
    void wakeReader();

    QString m_host;
    quint16 m_port;
    std::unique_ptr<QTcpSocket> m_socket;
    // The read waiting for input, woken by the socket or by the deadline timer.
    std::coroutine_handle<> m_reader;
    QTimer m_waitTimer;
};

} // namespace vantrelle::devices
