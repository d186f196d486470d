#pragma once

#include "devices/comms/polled_comm_port.h"
#include "devices/comms/wake_up.h"
#include "devices/protocol/packet.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

namespace vantrelle::devices::testing {

// Bytes written as hexadecimal digits ("a55a01"), the way the protocol's tables show them.
inline QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}

class InputSignal : public QObject {
    Q_OBJECT
signals:
    void arrived();
};

// An in-memory device for the command engine. It uses the real read algorithm of the
// ports; the test decides what the "device" answers to each written frame and when.
class ScriptedPort : public PolledCommPort {
public:
    struct Reply {
        std::chrono::milliseconds delay;
        QByteArray bytes;
    };
    // Called with each written frame and its index; returns the replies to deliver.
    using Responder = std::function<std::vector<Reply>(const QByteArray& frame, int index)>;

    explicit ScriptedPort(Responder responder = {}) : m_responder(std::move(responder)) {}
    ~ScriptedPort() override { m_alive.reset(); }

    void setResponder(Responder responder) { m_responder = std::move(responder); }
    // The device sends `bytes` now, whatever was written.
    void deviceSends(const QByteArray& bytes) { deliver(bytes); }
    // How many replies have reached the input so far.
    int deliveries() const { return m_deliveries; }
    void setWriteLimit(int limit) { m_writeLimit = limit; }
    const std::vector<QByteArray>& writes() const { return m_writes; }
    const std::vector<qint64>& writeTimes() const { return m_writeTimes; }

    QString id() const override { return QStringLiteral("scripted"); }
    QString name() const override { return QStringLiteral("    scripted[]"); }
    bool isOpen() const override { return m_open; }
    QCoro::Task<bool> open() override {
        m_open = true;
        co_return true;
    }
    QCoro::Task<bool> close() override {
        m_open = false;
        co_return true;
    }
    QCoro::Task<> flush() override {
        m_input.clear();
        co_return;
    }

    QElapsedTimer clock;

protected:
    qint64 inputWaiting() override { return m_input.size(); }
    qint64 readNonBlocking(char* buffer, qint64 max) override {
        const qint64 n = std::min<qint64>(max, m_input.size());
        std::copy_n(m_input.constData(), n, buffer);
        m_input.remove(0, n);
        return n;
    }
    qint64 writeNonBlocking(const char* data, qint64 size) override {
        const qint64 accepted = m_writeLimit >= 0 ? std::min<qint64>(size, m_writeLimit) : size;
        QByteArray frame(data, accepted);
        m_writes.push_back(frame);
        m_writeTimes.push_back(clock.isValid() ? clock.elapsed() : 0);
        if (m_responder) {
            const int index = static_cast<int>(m_writes.size()) - 1;
            for (Reply& reply : m_responder(frame, index)) {
                std::weak_ptr<bool> alive = m_alive;
                QTimer::singleShot(reply.delay, [this, alive, bytes = reply.bytes] {
                    if (alive.lock())
                        deliver(bytes);
                });
            }
        }
        return accepted;
    }
    QCoro::Task<> waitForInput(std::chrono::nanoseconds limit) override {
        InputSignal* signal = &m_signal;
        co_await WakeUp(limit, [signal](QObject* context, std::function<void()> wake) {
            QObject::connect(signal, &InputSignal::arrived, context, std::move(wake));
        });
    }
    bool meansDeviceGone(const PortIoError&) const override { return false; }

private:
    void deliver(const QByteArray& bytes) {
        ++m_deliveries;
        m_input += bytes;
        emit m_signal.arrived();
    }

    Responder m_responder;
    bool m_open = true;
    int m_writeLimit = -1;
    int m_deliveries = 0;
    QByteArray m_input;
    std::vector<QByteArray> m_writes;
    std::vector<qint64> m_writeTimes;
    InputSignal m_signal;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vantrelle::devices::testing
