// The whole device stack against the virtual pad: DeviceManager, ProtocolDeviceFinder,
// Protocol and TcpCommPort, as the console and the command line use them.
#include "devices/comms/comm_port_manager.h"
#include "devices/comms/tcp/tcp_comm_port.h"
#include "devices/comms/tcp/tcp_comm_port_finder.h"
#include "devices/device_manager.h"
#include "devices/protocol_device_finder.h"
#include "devices/stepbox/stepbox_device_impl.h"
#include "devices/unknown_device.h"
#include "loopback_devices.h"
#include "devices/protocol/exceptions.h"
#include "run_task.h"
#include "sim/pad_server.h"
#include "vantrelle/core/log.h"

#include <QTcpServer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vantrelle::devices;
using vantrelle::sim::Arrow;
using vantrelle::sim::PadConfig;
using vantrelle::sim::PadServer;
using vantrelle::testing::runTask;
using vantrelle::testing::spinUntil;

namespace {
// Builds a manager whose only finder probes the given local ports.
DeviceManager managerFor(const std::vector<quint16>& ports) {
    return DeviceManager({vantrelle::devices::testing::loopbackFinder(ports)});
}

class DeviceStackTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free port, so tests always take the real port from
    // serverPort.
    void SetUp() override { ASSERT_TRUE(pad.listen(QHostAddress::LocalHost, 0)); }

    // The pad found by a scan, opened.
    std::shared_ptr<StepboxDeviceImpl> openPad() {
        auto manager = managerFor({pad.serverPort()});
        auto device =
            runTask(manager.findDevice(TcpCommPort::makeId("127.0.0.1", pad.serverPort())));
        // A device that is not a stepbox gives a null pointer plus a recorded failure. Callers
        // must ASSERT on the result before using it.
        auto stepbox = std::dynamic_pointer_cast<StepboxDeviceImpl>(device);
        EXPECT_TRUE(stepbox);
        if (stepbox) {
            EXPECT_TRUE(runTask(stepbox->open()));
        }
        return stepbox;
    }

    // Time enough for the pad of this process on a loaded machine; the silent ports of
    // some tests cost this much each.
    vantrelle::devices::testing::ScopedReplyLimit replyLimit{2s};
    PadServer pad{PadConfig{}, 7u};
};
} // namespace

TEST_F(DeviceStackTest, DiscoversPadsAndUnknownDevicesAndSkipsSilentPorts) {
    PadConfig otherConfig;
    otherConfig.deviceType = 9;
    otherConfig.serialNumber = 42;
    PadServer other(otherConfig);
    QTcpServer silent; // accepts, never answers
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));

    QStringList log;
    vantrelle::ScopedLogSink sink([&](const QString& line) { log << line; });
    auto manager = managerFor({pad.serverPort(), silent.serverPort(), other.serverPort()});
    const auto devices = runTask(manager.getAvailableDevices());

    // The silent port contributes no device. The pad and the unknown device are expected in the
    // same order as their ports.
    ASSERT_EQ(devices.size(), 2u);
    auto stepbox = std::dynamic_pointer_cast<StepboxDeviceImpl>(devices[0]);
    ASSERT_TRUE(stepbox);
    // These are the default PadConfig's serial and version, seen through identification. The
    // device is not opened by the scan.
    EXPECT_EQ(stepbox->serialNumber(), 12345678u);
    EXPECT_EQ(stepbox->version(), LocalVersion(1, 2, 12));
    EXPECT_TRUE(stepbox->isClosed());
    auto unknown = std::dynamic_pointer_cast<UnknownDevice>(devices[1]);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->serialNumber(), 42u);

    // The send's limit and the read's limit end within a millisecond of each other;
    // whichever the loop sees first is the cause.
    ASSERT_EQ(log.size(), 1);
    const QString lead =
        QStringLiteral("Failed to identify device on port     tcp[\n      address:127.0.0.1:%1]: ")
            .arg(silent.serverPort());
    EXPECT_THAT(log[0].toStdString(),
                ::testing::AnyOf(
                    (lead + "TimeoutException: No answer to the command within 2000 ms.").toStdString(),
                    (lead + "CommPortTimeoutException: Timeout while reading from comm port")
                        .toStdString()));
}

TEST_F(DeviceStackTest, EveryPadOperationRoundTrips) {
    auto device = openPad();
    ASSERT_TRUE(device);

    EXPECT_EQ(runTask(device->getAlias()), QStringLiteral("Virtual Stepbox"));
    // The ü takes two bytes in UTF-8, so a multi-byte alias is checked to round-trip intact.
    runTask(device->setAlias(QStringLiteral("Wohnzimmer ü")));
    EXPECT_EQ(runTask(device->getAlias()), QStringLiteral("Wohnzimmer ü"));
    EXPECT_EQ(runTask(device->getPendingChanges()),
              std::vector<PendingChange>{PendingChange::alias});

    const auto state = runTask(device->getArrowState(ArrowDirection::up));
    EXPECT_GE(state.force, 0.0);
    EXPECT_LE(state.force, 1.0);
    EXPECT_GE(state.position, -1.0);
    EXPECT_LE(state.position, 1.0);

    const ArrowThresholdCurve before =
        runTask(device->getArrowThresholdCurve(ArrowDirection::left));
    ASSERT_GE(before.points.size(), 2u);
    // A point in the middle of the first gap, then moved a little, then removed again.
    const double x = (before.points[0].position() + before.points[1].position()) / 2;
    runTask(device->addArrowThresholdPoint(ArrowDirection::left, {x, 0.5}, 1));
    auto curve = runTask(device->getArrowThresholdCurve(ArrowDirection::left));
    ASSERT_EQ(curve.points.size(), before.points.size() + 1);
    EXPECT_NEAR(curve.points[1].position(), x, 1e-6);
    EXPECT_NEAR(curve.points[1].force(), 0.5, 1e-6);
    runTask(device->moveArrowThresholdPoint(ArrowDirection::left, {x, 0.25}, 1));
    EXPECT_NEAR(runTask(device->getArrowThresholdCurve(ArrowDirection::left)).points[1].force(),
                0.25, 1e-6);
    runTask(device->removeArrowThresholdPoint(ArrowDirection::left, 1));
    EXPECT_EQ(runTask(device->getArrowThresholdCurve(ArrowDirection::left)).points.size(),
              before.points.size());

    const auto pending = runTask(device->getPendingChanges());
    EXPECT_EQ(pending,
              (std::vector<PendingChange>{PendingChange::alias, PendingChange::sensorProfile}));
    // Only the alias goes back. The sensor edits stay pending until the save below covers every
    // kind.
    runTask(device->discardPendingChanges({PendingChange::alias}));
    EXPECT_EQ(runTask(device->getAlias()), QStringLiteral("Virtual Stepbox"));
    runTask(device->savePendingChanges(
        std::vector<PendingChange>(kPendingChanges.begin(), kPendingChanges.end())));
    EXPECT_TRUE(runTask(device->getPendingChanges()).empty());

    const PowerStats power = runTask(device->getPowerStats());
    EXPECT_GT(power.value0, 0);
    runTask(device->close());
    EXPECT_TRUE(device->isClosed());
}

TEST_F(DeviceStackTest, LongCurveComesAsAnExtendedAcknowledgement) {
    PadConfig config;
    auto& curve = config.curves[vantrelle::sim::arrowIndex(Arrow::right)];
    curve.points.clear();
    for (int i = 0; i < 10; ++i)
        curve.points.push_back({-0.9f + 0.2f * i, 0.1f * (i % 5) + 0.3f});
    PadServer longPad(config);
    ASSERT_TRUE(longPad.listen(QHostAddress::LocalHost, 0));
    auto device = std::dynamic_pointer_cast<StepboxDeviceImpl>(
        runTask(managerFor({longPad.serverPort()})
                    .findDevice(TcpCommPort::makeId("127.0.0.1", longPad.serverPort()))));
    ASSERT_TRUE(device);
    ASSERT_TRUE(runTask(device->open()));
    const auto read = runTask(device->getArrowThresholdCurve(ArrowDirection::right));
    ASSERT_EQ(read.points.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(read.points[i].position(), curve.points[i].position, 1e-6) << i;
        EXPECT_NEAR(read.points[i].force(), curve.points[i].force, 1e-6) << i;
    }
    // Only the top hysteresis is compared, because in an extended ack the bottom hysteresis's
    // lowest byte holds the frame count.
    EXPECT_NEAR(read.topHysteresis, curve.topHysteresis, 1e-6);
    runTask(device->close());
}

TEST_F(DeviceStackTest, RefusedEditSurfacesAsANack) {
    auto device = openPad();
    ASSERT_TRUE(device);
    // Position 1.0 lies right on the last point of the default curve, closer than the
    // pad allows.
    const auto curve = runTask(device->getArrowThresholdCurve(ArrowDirection::down));
    const auto last = curve.points.back();
    try {
        // Passing the point count as the index means appending after the last point, at the same
        // position as that point, which the pad refuses with code 7.
        runTask(device->addArrowThresholdPoint(ArrowDirection::down, {last.position(), 0.5},
                                               static_cast<int>(curve.points.size())));
        FAIL() << "the pad should have refused";
    } catch (const NackException& e) {
        EXPECT_EQ(e.toString(),
                  QStringLiteral("NackException: NACK { code: 0x7 desc: Out of range"));
    }
    // The link is fine afterwards.
    EXPECT_EQ(runTask(device->getArrowThresholdCurve(ArrowDirection::down)), curve);
    runTask(device->close());
}

TEST_F(DeviceStackTest, PadGoingAwayMidSessionLeavesTheDeviceClosed) {
    auto device = openPad();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->isOpen());
    pad.dropConnections();
    // Nobody sends anything: the device still learns that its pad is gone.
    EXPECT_TRUE(spinUntil([&] { return device->isClosed(); }));
    EXPECT_ANY_THROW(runTask(device->getAlias()));
}

TEST_F(DeviceStackTest, BootloaderJumpIsAcknowledgedThenThePadLeaves) {
    auto device = openPad();
    ASSERT_TRUE(device);
    runTask(device->jumpToBootloader());
    EXPECT_TRUE(spinUntil([&] { return device->isClosed(); }));
}

TEST_F(DeviceStackTest, DroppingAScanWhileItIdentifiesIsSafe) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    vantrelle::ScopedLogSink quiet([](const QString&) {});
    {
        auto manager =
            std::make_unique<DeviceManager>(managerFor({silent.serverPort(), pad.serverPort()}));
        auto scan = manager->getAvailableDevices();
        vantrelle::testing::spinFor(20ms); // the silent port is being identified now
        // Both the result and the manager go away; the identification runs to its end.
    }
    // ...which is the pad's probe, after the silent port gave up, and the pad closed again.
    EXPECT_TRUE(spinUntil([&] { return pad.commandsReceived() == 1 && pad.connectionCount() == 0; }));
}
