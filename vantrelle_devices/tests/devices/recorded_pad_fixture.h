/*
 * Starts a simulated pad server on a free localhost port, finds it through a loopback device
 * manager as a Stepbox device, opens it, and closes it again when the fixture is destroyed. Tests
 * then build recorders on the open device. The members are made in declaration order before the
 * constructor body runs, so the server exists before it is told to listen, and the manager is
 * built only once the chosen port is known.
 */
#pragma once

// Needs stepbox_sim.
#include "devices/stepbox/recording/pad_recorder.h"
#include "loopback_devices.h"
#include "run_task.h"
#include "sim/pad_server.h"

#include <QHostAddress>
#include <gtest/gtest.h>
#include <memory>

namespace vantrelle::devices::testing {

// A virtual pad opened through the device stack as the programs open it.
struct RecordedPadFixture {
    // Faults are set before listening, so the first connection already sees them. Port 0 lets the
    // system pick a free port. gtest does not allow ASSERT macros in a constructor, so failures
    // here are reported with EXPECT and the test goes on.
    explicit RecordedPadFixture(sim::Faults faults = {}) {
        server.setFaults(faults);
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        manager = loopbackDeviceManager({server.serverPort()});
        // dynamic_pointer_cast gives null if the device found is not a StepboxDevice; the check
        // below reports that.
        device = std::dynamic_pointer_cast<StepboxDevice>(vantrelle::testing::runTask(
            manager->findDevice(QStringLiteral("tcp:127.0.0.1:%1").arg(server.serverPort()))));
        EXPECT_TRUE(device);
        EXPECT_TRUE(vantrelle::testing::runTask(device->open()));
    }
    // Closes only a device that exists and is still open, so a failed open or a close already made
    // by the test is not repeated.
    ~RecordedPadFixture() {
        if (device && device->isOpen())
            vantrelle::testing::runTask(device->close());
    }

    // Each call builds a fresh recorder over the one shared device, with the options passed
    // through unchanged.
    std::unique_ptr<PadRecorder> recorder(PadRecorder::Options options = {}) {
        return std::make_unique<PadRecorder>(device, QStringLiteral("0.9.0"), std::move(options));
    }

    // Declared first, so it is made before the server and device and destroyed after them.
    ScopedReplyLimit replyLimit;
    sim::PadServer server{sim::PadConfig{}, 7};
    std::shared_ptr<DeviceManager> manager;
    StepboxDevicePtr device;
};

} // namespace vantrelle::devices::testing
