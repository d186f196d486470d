/*
 * Tests the device list state holder against loopback pad servers and silent TCP endpoints. The
 * holder starts in a load-in-progress state, reaches a success state holding device records, and
 * keeps refreshing until closed. WatchedFinder wraps a real finder so a test can count scans,
 * record how many overlap and change the pad's behaviour between scans. Tests wait with spinUntil
 * on the holder's variant state. Tests that reach a pad or endpoint close the holder, or destroy
 * it, and then wait for the refresh in flight to end.
 */
#include "devices/comms/comm_port_manager.h"
#include "devices/comms/tcp/tcp_comm_port_finder.h"
#include "console/device_list/state/device_list_cubit.h"
#include "devices/device_manager.h"
#include "devices/protocol_device_finder.h"
#include "loopback_devices.h"
#include "run_task.h"
#include "sim/pad_server.h"
#include "vantrelle/core/detached.h"
#include "vantrelle/core/log.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vantrelle::console;
using namespace vantrelle::devices;
using vantrelle::sim::PadConfig;
using vantrelle::devices::testing::ScopedReplyLimit;
using vantrelle::sim::PadServer;
using vantrelle::testing::spinUntil;

namespace {
// Counts scans and how many run at once; can run a hook after each scan.
class WatchedFinder : public DeviceFinder {
public:
    // The wrapped finder does the real scan; this object only observes it and passes the devices
    // through unchanged.
    explicit WatchedFinder(DeviceFinderPtr inner) : m_inner(std::move(inner)) {}
    QCoro::Task<std::vector<DevicePtr>> findAvailableDevices() override {
        ++scans;
        // running rises before the await and falls after it, so maxConcurrent is the largest
        // number of scans in flight at once; strictly sequential scans keep it at 1.
        maxConcurrent = std::max(maxConcurrent, ++running);
        auto devices = co_await m_inner->findAvailableDevices();
        --running;
        // The hook runs after the inner scan has identified the devices but before they reach the
        // caller, so it can change the server between identification and any later reads.
        if (afterScan)
            afterScan();
        co_return devices;
    }
    int scans = 0;
    int running = 0;
    int maxConcurrent = 0;
    std::function<void()> afterScan;

private:
    DeviceFinderPtr m_inner;
};

std::shared_ptr<ProtocolDeviceFinder> tcpFinder(const std::vector<quint16>& ports) {
    return vantrelle::devices::testing::loopbackFinder(ports);
}

const DeviceListLoadSuccess* success(const DeviceListCubit& cubit) {
    return std::get_if<DeviceListLoadSuccess>(&cubit.state());
}

// True once the holder shows a success state, false if spinUntil gives up first.
bool waitForSuccess(const DeviceListCubit& cubit) {
    return spinUntil([&] { return success(cubit) != nullptr; });
}
} // namespace

TEST(DeviceListCubit, NoDeviceShowsCheckingForAtLeastOnePeriodThenAnEmptyList) {
    QElapsedTimer clock;
    clock.start();
    // With no finders there is nothing to scan, so the 500 ms lower bound checked below must come
    // from the holder keeping the checking state for a minimum period.
    DeviceListCubit cubit(std::make_shared<DeviceManager>(std::vector<DeviceFinderPtr>{}));
    EXPECT_TRUE(std::holds_alternative<DeviceListLoadInProgress>(cubit.state()));
    ASSERT_TRUE(waitForSuccess(cubit));
    // elapsed() is in milliseconds.
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_TRUE(success(cubit)->devices.empty());

    // Reload goes back to "checking" and restarts the period.
    clock.restart();
    cubit.reload();
    EXPECT_TRUE(std::holds_alternative<DeviceListLoadInProgress>(cubit.state()));
    ASSERT_TRUE(waitForSuccess(cubit));
    EXPECT_GE(clock.elapsed(), 500);
}

TEST(DeviceListCubit, ListsAPadWithItsAliasAndAnUnknownDeviceWithout) {
    const ScopedReplyLimit generous;
    PadServer pad;
    PadConfig otherConfig;
    // A device type the console does not recognise, so this pad's record is expected to come out
    // as unknown.
    otherConfig.deviceType = 2;
    PadServer other(otherConfig);
    // Port 0 lets the system pick a free port, read back later with serverPort().
    ASSERT_TRUE(pad.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));

    DeviceListCubit cubit(std::make_shared<DeviceManager>(
        std::vector<DeviceFinderPtr>{tcpFinder({pad.serverPort(), other.serverPort()})}));
    ASSERT_TRUE(waitForSuccess(cubit));
    const auto& devices = success(cubit)->devices;
    ASSERT_EQ(devices.size(), 2u);

    const DeviceInfo& stepbox = *devices[0];
    // The id is built from the loopback address and the port the pad listens on.
    EXPECT_EQ(stepbox.deviceId, QStringLiteral("tcp:127.0.0.1:%1").arg(pad.serverPort()));
    EXPECT_EQ(stepbox.type, DeviceType::stepbox);
    EXPECT_EQ(stepbox.name, QStringLiteral("Stepbox"));
    EXPECT_EQ(stepbox.alias, QStringLiteral("Virtual Stepbox"));
    EXPECT_EQ(stepbox.firmwareVersion, LocalVersion(1, 2, 12));
    // Expected to be usb even though the test reaches the pad over TCP.
    EXPECT_EQ(stepbox.connectionMethod, ConnectionMethod::usb);

    const DeviceInfo& unknown = *devices[1];
    EXPECT_EQ(unknown.name, QStringLiteral("Unknown device"));
    EXPECT_EQ(unknown.type, DeviceType::unknown);
    // An unrecognised device gets no alias, version or connection method, not empty values.
    EXPECT_FALSE(unknown.alias.has_value());
    EXPECT_FALSE(unknown.firmwareVersion.has_value());
    EXPECT_FALSE(unknown.connectionMethod.has_value());

    // Every refresh makes new records, so the next result is a new state even when the
    // same devices are attached.
    const DeviceInfoPtr first = devices[0];
    int changes = 0;
    // Connected only after the first success, so changes counts later refreshes only.
    QObject::connect(&cubit, &CubitBase::stateChanged, [&] { ++changes; });
    ASSERT_TRUE(spinUntil([&] { return changes >= 1; }));
    // Compares pointers, not contents: a fresh record is expected for the same pad.
    EXPECT_NE(success(cubit)->devices[0], first);
    cubit.close();
    EXPECT_TRUE(spinUntil([&] { return !cubit.isRefreshing(); }));
}

TEST(DeviceListCubit, AnAliasThatCannotBeReadLeavesThePadUnnamedAndIsLogged) {
    const ScopedReplyLimit generous;
    PadServer pad;
    ASSERT_TRUE(pad.listen(QHostAddress::LocalHost, 0));
    // Wrapped so the hook below can fire right after identification.
    auto finder = std::make_shared<WatchedFinder>(tcpFinder({pad.serverPort()}));
    // Identification went through; from now on the pad refuses everything.
    finder->afterScan = [&] {
        vantrelle::sim::Faults busy;
        // A rate of 1.0 makes the pad refuse every request as busy.
        busy.busyRate = 1.0;
        pad.setFaults(busy);
    };
    QStringList log;
    vantrelle::ScopedLogSink sink([&](const QString& line) { log << line; });
    DeviceListCubit cubit(std::make_shared<DeviceManager>(std::vector<DeviceFinderPtr>{finder}));
    ASSERT_TRUE(waitForSuccess(cubit));
    cubit.close();
    ASSERT_EQ(success(cubit)->devices.size(), 1u);
    EXPECT_FALSE(success(cubit)->devices[0]->alias.has_value());
    // The version still comes through, being read during identification before the faults began.
    EXPECT_EQ(success(cubit)->devices[0]->firmwareVersion, LocalVersion(1, 2, 12));
    ASSERT_FALSE(log.isEmpty());
    // The refused alias read leaves this NACK text as the last log line.
    EXPECT_EQ(log.last(), QStringLiteral("NackException: NACK { code: 0x5 desc: Busy"));
    EXPECT_TRUE(spinUntil([&] { return !cubit.isRefreshing(); }));
}

TEST(DeviceListCubit, SlowScansNeverOverlap) {
    // Six endpoints that accept and never answer: one scan takes at least 600 ms (the
    // product's limit on each), more than a refresh period.
    std::vector<std::unique_ptr<QTcpServer>> silent;
    std::vector<quint16> ports;
    for (int i = 0; i < 6; ++i) {
        silent.push_back(std::make_unique<QTcpServer>());
        ASSERT_TRUE(silent.back()->listen(QHostAddress::LocalHost, 0));
        ports.push_back(silent.back()->serverPort());
    }
    auto finder = std::make_shared<WatchedFinder>(tcpFinder(ports));
    // Swallows the log lines the timeouts on six silent ports produce.
    vantrelle::ScopedLogSink quiet([](const QString&) {});
    DeviceListCubit cubit(std::make_shared<DeviceManager>(std::vector<DeviceFinderPtr>{finder}));
    // Three scans, so that ticks fell during at least two of them.
    EXPECT_TRUE(spinUntil([&] { return finder->scans >= 3; }, 60s));
    cubit.close();
    // A value above 1 would mean a tick started a scan while another was still running.
    EXPECT_EQ(finder->maxConcurrent, 1);
    EXPECT_TRUE(spinUntil([&] { return !cubit.isRefreshing(); }));
}

TEST(DeviceListCubit, ClosingOrDestroyingDuringARefreshIsSafeAndSilent) {
    const ScopedReplyLimit generous;
    PadServer pad;
    ASSERT_TRUE(pad.listen(QHostAddress::LocalHost, 0));
    vantrelle::sim::Faults slow;
    slow.latency = 40ms;
    // Each reply is delayed by 40 ms so the refresh is still in flight when the holder is closed.
    pad.setFaults(slow);
    auto manager = std::make_shared<DeviceManager>(
        std::vector<DeviceFinderPtr>{tcpFinder({pad.serverPort()})});

    auto closed = std::make_unique<DeviceListCubit>(manager);
    int emitted = 0;
    QObject::connect(closed.get(), &CubitBase::stateChanged, [&] { ++emitted; });
    // Waiting until a refresh runs makes close() land in the middle of it.
    ASSERT_TRUE(spinUntil([&] { return closed->isRefreshing(); }));
    closed->close();
    EXPECT_TRUE(spinUntil([&] { return !closed->isRefreshing(); }));
    // After close the finished refresh must not publish a state, so the holder stays in progress.
    EXPECT_EQ(emitted, 0);
    EXPECT_TRUE(std::holds_alternative<DeviceListLoadInProgress>(closed->state()));

    QStringList log;
    vantrelle::ScopedLogSink sink([&](const QString& line) { log << line; });
    auto destroyed = std::make_unique<DeviceListCubit>(manager);
    ASSERT_TRUE(spinUntil([&] { return destroyed->isRefreshing(); }));
    destroyed.reset(); // the refresh in flight finishes against a dead holder
    // It runs to its end, leaves the pad closed, and nothing fails on the way.
    EXPECT_TRUE(spinUntil([&] { return vantrelle::detachedTasksRunning() == 0; }));
    EXPECT_TRUE(spinUntil([&] { return pad.connectionCount() == 0; }));
    // An empty log shows the refresh ended without any error being written.
    EXPECT_EQ(log, QStringList());
}
