#include "serial_pad_bridge.h"

#include "fake_serialport.h"

#include <QTimer>
#include <unistd.h>

namespace vantrelle::console::testing {

SerialPadBridge::SerialPadBridge(std::string portName)
    : m_portName(std::move(portName)), m_poll(new QTimer(this)) {
    // The peer end exists only while the console holds the port open.
    connect(m_poll, &QTimer::timeout, this, &SerialPadBridge::poll);
    m_poll->start(1);
}

SerialPadBridge::~SerialPadBridge() = default;

void SerialPadBridge::poll() {
    // A port closed and opened again may get the same descriptor number: each open is a
    // new connection all the same.
    const int fd = fakesp::devicePeer(m_portName);
    const int opens = fakesp::counters().opens;
    if (fd == m_fd && opens == m_opens)
        return;
    m_opens = opens;
    m_notifier.reset();
    m_pending.clear();
    m_fd = fd;
    if (fd < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SerialPadBridge::serve);
}

void SerialPadBridge::serve() {
    char buffer[256];
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n <= 0) {
        m_notifier.reset();
        return;
    }
    m_pending.append(buffer, n);
    while (m_pending.size() >= 32) {
        const QByteArray frame = m_pending.left(32);
        m_pending.remove(0, 32);
        for (const QByteArray& answer : m_pad.answer(frame).frames)
            (void)::write(m_fd, answer.constData(), static_cast<size_t>(answer.size()));
    }
}

} // namespace vantrelle::console::testing
