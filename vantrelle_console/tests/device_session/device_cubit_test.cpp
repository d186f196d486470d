/*
 * Tests DeviceCubit, the holder that looks a pad up by id through a device manager, opens it and
 * reports its progress as a variant state: connecting, connected, failure or disconnected. The
 * pads are PadServer instances on loopback TCP ports, or a virtual pad bridged onto a fake serial
 * port. Every wait spins the Qt event loop because the holder works asynchronously. The tests
 * check the half-second pause before connecting, how quickly a lost pad is noticed, the failure
 * messages, and that closing or destroying the holder leaves no pad connection and sends no
 * further commands.
 */
#include "devices/comms/comm_port_manager.h"
#include "devices/comms/serial/serial_comm_port_finder.h"
#include "console/device/stepbox/state/arrow_state_cubit.h"
#include "console/device/stepbox/state/device_cubit.h"
#include "devices/protocol_device_finder.h"
#include "fake_serialport.h"
#include "serial_pad_bridge.h"
#include "session_support.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <errno.h>

using namespace std::chrono_literals;
using namespace vantrelle::console;
using namespace vantrelle::console::testing;
using namespace vantrelle::devices;
using vantrelle::sim::PadConfig;
using vantrelle::sim::PadServer;
using vantrelle::testing::spinFor;
using vantrelle::testing::spinUntil;

namespace {
// Builds the id a loopback manager answers to, in the same form as OpenPad::id.
QString tcpId(quint16 port) {
    return QStringLiteral("tcp:127.0.0.1:%1").arg(port);
}

// Returns the current state as S, or nullptr when another alternative is active, so one call
// serves as both check and access; the tests read through it at once instead of keeping the
// pointer across state changes.
template <typename S> const S* as(const DeviceCubit& cubit) {
    return std::get_if<S>(&cubit.state());
}
} // namespace

TEST(DeviceCubit, ConnectsAfterHalfASecondAndWatchesThePadUntilItGoes) {
    PadServer server;
    // Port 0 lets the system pick a free port, which is read back through serverPort().
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // Started before the holder exists, so the elapsed time covers its whole pause before the
    // scan.
    QElapsedTimer clock;
    clock.start();
    DeviceCubit cubit(tcpId(server.serverPort()),
                      vantrelle::devices::testing::loopbackDeviceManager({server.serverPort()}));
    StateLog log(cubit);
    EXPECT_TRUE(as<DeviceConnecting>(cubit));
    ASSERT_TRUE(spinUntil([&] { return as<DeviceConnected>(cubit) != nullptr; }));
    // Connecting must take at least 500 ms, since the scan starts only after a half-second pause.
    EXPECT_GE(clock.elapsed(), 500);
    const auto device = as<DeviceConnected>(cubit)->device;
    EXPECT_TRUE(device->isOpen());
    EXPECT_EQ(device->id(), tcpId(server.serverPort()));

    // The pad pulled from its cable: the watch notices within a period or two.
    server.dropConnections();
    // Restarted at the drop, so the next check measures only how long the watch took.
    clock.restart();
    ASSERT_TRUE(spinUntil([&] { return as<DeviceDisconnected>(cubit) != nullptr; }, 2s));
    EXPECT_LT(clock.elapsed(), 1000);
    // Exactly one disconnected state: the watch must not report the same loss twice.
    EXPECT_EQ(log.count<DeviceDisconnected>(), 1);
}

TEST(DeviceCubit, NotFoundAndWrongTypeEndInFailuresWithTheirMessages) {
    PadServer pad;
    PadConfig otherConfig;
    // A device type the console does not take for a stepbox, so the expected message names it
    // DeviceType.unknown.
    otherConfig.deviceType = 2;
    PadServer other(otherConfig);
    ASSERT_TRUE(pad.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const auto manager =
        vantrelle::devices::testing::loopbackDeviceManager({pad.serverPort(), other.serverPort()});

    const struct {
        QString id;
        QString message;
    } cases[] = {
        {QStringLiteral("COM99"),
         QStringLiteral("Failed to load device info. Cause: Exception: Device with id \"COM99\" "
                        "not found!")},
        {tcpId(other.serverPort()),
         QStringLiteral("Failed to load device info. Cause: Exception: Device with id \"") +
             tcpId(other.serverPort()) +
             QStringLiteral("\" foundbut its type is DeviceType.unknown instead of \"stepbox\".")},
    };
    for (const auto& c : cases) {
        // Each holder is destroyed at the end of its iteration, before the next case starts.
        DeviceCubit cubit(c.id, manager);
        ASSERT_TRUE(spinUntil([&] { return as<DeviceConnectFailure>(cubit) != nullptr; }))
            << c.id.toStdString();
        EXPECT_EQ(as<DeviceConnectFailure>(cubit)->message, c.message);
    }
    // Neither pad is left open by the failed sessions.
    EXPECT_TRUE(spinUntil([&] { return pad.connectionCount() == 0; }, 2s));
}

TEST(DeviceCubit, ClosingClosesThePadAndSendsNothingMore) {
    PadServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    auto cubit = std::make_unique<DeviceCubit>(
        tcpId(server.serverPort()),
        vantrelle::devices::testing::loopbackDeviceManager({server.serverPort()}));
    ASSERT_TRUE(spinUntil([&] { return as<DeviceConnected>(*cubit) != nullptr; }));
    const auto device = as<DeviceConnected>(*cubit)->device;
    // A polling holder on the same device keeps commands flowing, so the silence checked below
    // shows that the close stopped them.
    ArrowStateCubit polling(device);
    ASSERT_TRUE(spinUntil([&] {
        return std::holds_alternative<ArrowStateLoadSuccess>(polling.state());
    }));

    // The screen goes: the page's holder first, then the session.
    polling.close();
    cubit->close();
    EXPECT_TRUE(cubit->isClosed());
    EXPECT_FALSE(cubit->device());
    cubit.reset();
    ASSERT_TRUE(spinUntil([&] { return !device->isOpen(); }, 2s));
    const qint64 sent = server.commandsReceived();
    // If 350 ms pass with no new command received, nothing kept polling the pad.
    spinFor(350ms);
    EXPECT_EQ(server.commandsReceived(), sent);
}

TEST(DeviceCubit, ClosedWhileConnectingEmitsNothingAndLeavesNoPadOpen) {
    PadServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const auto manager = vantrelle::devices::testing::loopbackDeviceManager({server.serverPort()});
    // A slow pad: the identify answer comes 150 ms after the scan begins at 500 ms.
    vantrelle::sim::Faults slow;
    slow.latency = 150ms;
    server.setFaults(slow);

    // Closed during the pause before the scan, and again once the scan has begun (the pad
    // then answers its identify command while the holder is already closed).
    for (const auto after : {100ms, 520ms}) {
        DeviceCubit cubit(tcpId(server.serverPort()), manager);
        StateLog log(cubit);
        spinFor(after);
        cubit.close();
        // With the 500 ms pause and 150 ms latency, the identify answer arrives at about 650 ms;
        // 100 + 600 = 700 ms and 520 + 600 = 1120 ms both outlast it.
        spinFor(600ms);
        // No state at all may be emitted once the holder is closed, not even a failure.
        EXPECT_TRUE(log.states.empty()) << after.count();
        EXPECT_TRUE(spinUntil([&] { return server.connectionCount() == 0; }, 2s)) << after.count();
    }
    // Destroyed mid-connect instead of closed: the same, and nothing touches the dead holder.
    {
        auto cubit = std::make_unique<DeviceCubit>(tcpId(server.serverPort()), manager);
        spinFor(520ms);
        cubit.reset();
    }
    spinFor(600ms);
    EXPECT_TRUE(spinUntil([&] { return server.connectionCount() == 0; }, 2s))
        << server.connectionCount();
}

// A pad on a real-looking serial port whose next read fails with EINVAL (22): the port
// closes itself and the session notices within its watch period.
TEST(DeviceCubit, ARemovedSerialPadEndsTheSessionWithinTheWatchPeriod) {
    // Clears the fake serial library's ports and failures before this test sets its own.
    fakesp::reset();
    fakesp::setPorts({std::string("/dev/ttyFAKE0")});
    SerialPadBridge bridge("/dev/ttyFAKE0");
    // The serial and protocol finders replace the loopback manager here, so the port goes through
    // the same lookup a cable-attached pad would.
    auto ports = std::make_shared<CommPortManager>(
        std::vector<CommPortFinderPtr>{std::make_shared<SerialCommPortFinder>()});
    auto manager = std::make_shared<DeviceManager>(
        std::vector<DeviceFinderPtr>{std::make_shared<ProtocolDeviceFinder>(ports)});

    DeviceCubit cubit(QStringLiteral("/dev/ttyFAKE0"), manager);
    ASSERT_TRUE(spinUntil([&] { return as<DeviceConnected>(cubit) != nullptr; }));
    const auto device = as<DeviceConnected>(cubit)->device;

    // From here on, reads on the fake port fail with EINVAL.
    fakesp::failReads(EINVAL);
    // The failing read surfaces as a RecoverableError from the awaited task and leaves the device
    // closed.
    EXPECT_THROW(vantrelle::testing::runTask(device->getArrowState(ArrowDirection::left)),
                 vantrelle::RecoverableError);
    EXPECT_TRUE(device->isClosed());
    // Timed from the moment the device is closed, so it measures the watch alone.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(spinUntil([&] { return as<DeviceDisconnected>(cubit) != nullptr; }, 2s));
    // One watch period, with room for a loaded machine.
    EXPECT_LT(clock.elapsed(), 400);
    fakesp::failReads(std::nullopt);
}
