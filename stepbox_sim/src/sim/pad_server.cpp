#include "sim/pad_server.h"

#include "devices/protocol/packet.h"
#include "vantrelle/core/log.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>
#include <deque>

namespace vantrelle::sim {

// One client of the pad. It owns its socket and its timer, so an answer still waiting
// for its latency goes away with the connection instead of firing into a dead socket.
class PadConnection : public QObject {
public:
    PadConnection(QTcpSocket* socket, PadServer* server)
        : QObject(server), m_server(server), m_socket(socket) {
        m_socket->setParent(this);
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_clock.start();
        m_sendTimer.setSingleShot(true);
        m_sendTimer.setTimerType(Qt::PreciseTimer);
        connect(&m_sendTimer, &QTimer::timeout, this, &PadConnection::sendDue);
        connect(m_socket, &QTcpSocket::readyRead, this, &PadConnection::receive);
        connect(m_socket, &QTcpSocket::disconnected, this, [this] {
            m_gone = true;
            deleteLater();
        });
        // Frames may have arrived together with the connection.
        receive();
    }

    ~PadConnection() override {
        // The socket dies after us as our child; its last signals must not reach us.
        QObject::disconnect(m_socket, nullptr, this, nullptr);
    }

    bool isLive() const { return !m_gone; }

    // Leaves the way a pad does when it reboots: whatever was sent still arrives, then the
    // connection ends.
    void detach() {
        m_gone = true;
        m_outbox.clear();
        m_socket->disconnectFromHost();
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            deleteLater();
    }

    // Leaves at once, like a pad pulled from its cable.
    void drop() {
        m_gone = true;
        m_closing = true;
        m_outbox.clear();
        m_socket->abort();
        deleteLater();
    }

private:
    struct Outgoing {
        qint64 dueMs;
        QByteArray bytes;
        bool detachAfter;
    };

    void receive() {
        m_buffer += m_socket->readAll();
        while (m_buffer.size() >= devices::kFrameSize && !m_closing) {
            const QByteArray frame = m_buffer.first(devices::kFrameSize);
            m_buffer.remove(0, devices::kFrameSize);
            handle(frame);
        }
        // A pad on its way out listens to nothing more.
        if (m_closing)
            m_buffer.clear();
    }

    void handle(const QByteArray& frame) {
        ++m_commands;
        ++m_server->m_commandsReceived;
        Q_EMIT m_server->commandReceived(static_cast<quint8>(frame.at(0)));
        const Faults& faults = m_server->m_faults;
        // Always drawn in this order, so that a seed replays the same run.
        const bool busy = m_server->draw(faults.busyRate);
        const bool dropped = m_server->draw(faults.dropRate);
        const bool corrupted = m_server->draw(faults.corruptRate);

        PadAnswer answer;
        if (busy)
            answer.frames.push_back(VirtualPad::nackFrame(NackCode::busy));
        else
            answer = m_server->m_pad.answer(frame);
        if (corrupted && !answer.frames.empty())
            answer.frames.front()[devices::kFrameSize - 1] ^= 0x5A;

        Outgoing out{m_clock.elapsed() + faults.latency.count(), {}, answer.rebootsIntoBootloader};
        if (!dropped) {
            for (const QByteArray& f : answer.frames)
                out.bytes += f;
        }
        if (faults.disconnectAfter > 0 && m_commands >= faults.disconnectAfter)
            out.detachAfter = true;
        if (answer.rebootsIntoBootloader)
            emit m_server->bootloaderJumpRequested();
        if (out.detachAfter)
            m_closing = true;
        m_outbox.push_back(std::move(out));
        schedule();
    }

    void schedule() {
        if (m_outbox.empty() || m_sendTimer.isActive())
            return;
        const qint64 wait = std::max<qint64>(0, m_outbox.front().dueMs - m_clock.elapsed());
        m_sendTimer.start(static_cast<int>(wait));
    }

    void sendDue() {
        while (!m_outbox.empty() && m_outbox.front().dueMs <= m_clock.elapsed()) {
            Outgoing out = std::move(m_outbox.front());
            m_outbox.pop_front();
            if (!out.bytes.isEmpty() && m_socket->write(out.bytes) != out.bytes.size()) {
                logLine(QStringLiteral("stepbox-sim: dropping a client that cannot take "
                                       "answers: ") +
                        m_socket->errorString());
                drop();
                return;
            }
            ++m_server->m_answersSent;
            if (out.detachAfter) {
                m_gone = true;
                QTimer::singleShot(PadServer::detachDelay, this, [this] { detach(); });
                return;
            }
        }
        schedule();
    }

    PadServer* m_server;
    QTcpSocket* m_socket;
    QByteArray m_buffer;
    std::deque<Outgoing> m_outbox;
    QTimer m_sendTimer;
    QElapsedTimer m_clock;
    int m_commands = 0;
    bool m_closing = false;
    bool m_gone = false;
};

PadServer::PadServer(PadConfig config, std::optional<quint32> seed, QObject* parent)
    : QTcpServer(parent), m_pad(std::move(config)),
      m_random(seed.value_or(QRandomGenerator::system()->generate())) {
    connect(this, &QTcpServer::newConnection, this, &PadServer::accept);
}

PadServer::~PadServer() {
    // Connections go before the pad they serve, not after it with the rest of our children.
    const QObjectList all = children(); // a copy: each deletion changes the list
    for (QObject* child : all) {
        if (auto* connection = dynamic_cast<PadConnection*>(child))
            delete connection;
    }
}

void PadServer::accept() {
    while (QTcpSocket* socket = nextPendingConnection())
        new PadConnection(socket, this);
}

bool PadServer::draw(double rate) {
    return rate > 0 && m_random.generateDouble() < rate;
}

int PadServer::connectionCount() const {
    int count = 0;
    for (QObject* child : children()) {
        if (auto* connection = dynamic_cast<PadConnection*>(child))
            count += connection->isLive() ? 1 : 0;
    }
    return count;
}

void PadServer::dropConnections() {
    const QObjectList all = children();
    for (QObject* child : all) {
        if (auto* connection = dynamic_cast<PadConnection*>(child))
            connection->drop();
    }
}

} // namespace vantrelle::sim
