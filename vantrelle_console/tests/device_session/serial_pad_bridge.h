#pragma once

#include "sim/virtual_pad.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <string>

namespace vantrelle::console::testing {

// Serves a virtual pad on a port of the fake serial library: once the console opens the
// port, frames written to it are answered from the pad, as a pad on a USB cable would.
class SerialPadBridge : public QObject {
public:
    explicit SerialPadBridge(std::string portName);
    ~SerialPadBridge() override;

    sim::VirtualPad& pad() { return m_pad; }

private:
    void poll();
    void serve();

    std::string m_portName;
    sim::VirtualPad m_pad;
    int m_fd = -1;
    int m_opens = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_pending;
    QTimer* m_poll;
};

} // namespace vantrelle::console::testing
