/*
 * Helpers shared by the session tests. StateLog records each state a holder emits. OpenPad starts
 * a virtual pad on a loopback port, finds and opens its device before the test body runs, and
 * closes it again at the end.
 */
#pragma once

#include "console/common/cubit.h"
#include "loopback_devices.h"
#include "run_task.h"
#include "sim/pad_server.h"

#include <QObject>
#include <gtest/gtest.h>
#include <vector>

namespace vantrelle::console::testing {

// Every state a holder goes through, first emission included.
template <typename Holder> class StateLog {
public:
    // The receiver is m_context, so the connection dies with the log even when the holder lives
    // on.
    explicit StateLog(Holder& holder) : m_holder(holder) {
        QObject::connect(&holder, &CubitBase::stateChanged, &m_context,
                         [this] { states.push_back(m_holder.state()); });
    }
    template <typename S> int count() const {
        int n = 0;
        for (const auto& s : states)
            n += std::holds_alternative<S>(s) ? 1 : 0;
        return n;
    }
    // The element type is the holder's state type with const and reference stripped.
    std::vector<std::decay_t<decltype(std::declval<Holder&>().state())>> states;

private:
    Holder& m_holder;
    QObject m_context;
};

// A virtual pad on a loopback port and an opened session device for it.
struct OpenPad {
    explicit OpenPad(sim::PadConfig config = {}) : server(std::move(config)) {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        manager = devices::testing::loopbackDeviceManager({server.serverPort()});
        const auto found = vantrelle::testing::runTask(manager->findDevice(id()));
        device = std::dynamic_pointer_cast<devices::StepboxDevice>(found);
        EXPECT_TRUE(device);
        EXPECT_TRUE(vantrelle::testing::runTask(device->open()));
    }
    ~OpenPad() {
        // Closes only a device that is still open, so a test may close it itself first.
        if (device && device->isOpen())
            vantrelle::testing::runTask(device->close());
    }
    QString id() const { return QStringLiteral("tcp:127.0.0.1:%1").arg(server.serverPort()); }

    // Declared first, so it is destroyed after the device and manager that talk to it.
    sim::PadServer server;
    std::shared_ptr<devices::DeviceManager> manager;
    devices::StepboxDevicePtr device;
};

} // namespace vantrelle::console::testing
