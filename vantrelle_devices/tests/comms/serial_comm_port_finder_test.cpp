/*
 * Tests how serial ports are listed and how a manager merges finders, against the scripted serial
 * library that SetUp and TearDown reset around each test. The real finder is run over scripted
 * port lists and enumeration failures. ListedFinder, a local finder with a fixed name list or a
 * forced throw, checks that CommPortManager joins results in finder order and that one failure
 * fails the whole call. The last test builds the full chain from DeviceManager through
 * ProtocolDeviceFinder and CommPortManager down to SerialCommPortFinder, and checks which failed
 * opens a scan reports as refused.
 */
#include "devices/comms/comm_port_manager.h"
#include "devices/comms/serial/serial_comm_port.h"
#include "devices/comms/serial/serial_comm_port_finder.h"
#include "devices/device_manager.h"
#include "devices/protocol_device_finder.h"
#include "fake_serialport.h"
#include "run_task.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <libserialport.h>

using namespace vantrelle::devices;
using vantrelle::testing::runTask;

namespace {
// Collects each port's id in vector order, so a comparison catches wrong order and lost or added
// duplicates, not just wrong contents.
QStringList ids(const std::vector<CommPortPtr>& ports) {
    QStringList result;
    for (const auto& port : ports)
        result << port->id();
    return result;
}

// A finder with a fixed answer, to check how the manager merges.
class ListedFinder : public CommPortFinder {
public:
    explicit ListedFinder(QStringList names, bool fails = false)
        : m_names(std::move(names)), m_fails(fails) {}
    QCoro::Task<std::vector<CommPortPtr>> findConnectedPorts() override {
        // The throw happens inside the coroutine body, so it surfaces only when the task is run,
        // which is where the manager test expects it.
        if (m_fails)
            throw SerialLibraryException(QStringLiteral("enumeration broke"), EIO);
        std::vector<CommPortPtr> ports;
        for (const auto& name : m_names) {
            sp_port* raw = nullptr;
            // Each name is resolved through the scripted library and the handle is passed to a new
            // SerialCommPort; the lookup's return code is not checked.
            sp_get_port_by_name(name.toUtf8().constData(), &raw);
            ports.push_back(std::make_shared<SerialCommPort>(raw));
        }
        co_return ports;
    }

private:
    QStringList m_names;
    bool m_fails;
};
} // namespace

class SerialCommPortFinderTest : public ::testing::Test {
protected:
    void SetUp() override { fakesp::reset(); }
    void TearDown() override { fakesp::reset(); }
};

TEST_F(SerialCommPortFinderTest, ListsEveryNamedPortInLibraryOrderWithoutFiltering) {
    // The nameless entry must vanish while the second COM7 stays, so the finder skips only unnamed
    // ports and neither sorts nor removes duplicates; listsFreed of 1 shows the library's list was
    // released once.
    fakesp::setPorts({"COM7", std::nullopt, "/dev/ttyACM0", "COM7"});
    const auto ports = runTask(SerialCommPortFinder().findConnectedPorts());
    EXPECT_EQ(ids(ports), (QStringList{"COM7", "/dev/ttyACM0", "COM7"}));
    for (const auto& port : ports)
        EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(fakesp::counters().listsFreed, 1);
}

TEST_F(SerialCommPortFinderTest, EmptyAndFailingEnumerations) {
    EXPECT_TRUE(runTask(SerialCommPortFinder().findConnectedPorts()).empty());

    fakesp::failListPorts(0); // failure without an OS code: nothing to list
    EXPECT_TRUE(runTask(SerialCommPortFinder().findConnectedPorts()).empty());

    // With a real OS code the failure is no longer treated as an empty list but raised as
    // SerialLibraryException.
    fakesp::failListPorts(EACCES);
    EXPECT_THROW(runTask(SerialCommPortFinder().findConnectedPorts()), SerialLibraryException);
}

TEST_F(SerialCommPortFinderTest, ManagerConcatenatesFindersInOrderAndFailsAsAWhole) {
    auto first = std::make_shared<ListedFinder>(QStringList{"A", "B"});
    auto second = std::make_shared<ListedFinder>(QStringList{"B", "C"});
    // "B" from both finders is kept twice: the manager concatenates without merging duplicates.
    EXPECT_EQ(ids(runTask(CommPortManager({first, second}).findConnectedPorts())),
              (QStringList{"A", "B", "B", "C"}));
    // No finders at all yields an empty list, not an error.
    EXPECT_TRUE(runTask(CommPortManager({}).findConnectedPorts()).empty());

    auto broken = std::make_shared<ListedFinder>(QStringList{}, true);
    // The first finder succeeds, yet the call throws and returns none of its ports.
    EXPECT_THROW(runTask(CommPortManager({first, broken}).findConnectedPorts()),
                 SerialLibraryException);
}

TEST_F(SerialCommPortFinderTest, AScanNamesThePortsItWasNotAllowedToOpen) {
    fakesp::setPorts({"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2"});
    fakesp::failOpen("/dev/ttyACM0", EACCES);
    fakesp::failOpen("/dev/ttyACM1", EBUSY); // in use by another program: no hint helps
    fakesp::failOpen("/dev/ttyACM2", EPERM);
    // Wires the real serial finder under a device manager, so the scan opens each listed port
    // through the scripted library.
    auto portManager = std::make_shared<CommPortManager>(
        std::vector<CommPortFinderPtr>{std::make_shared<SerialCommPortFinder>()});
    DeviceManager manager({std::make_shared<ProtocolDeviceFinder>(portManager)});

    const DeviceScan scan = runTask(manager.scanDevices());
    EXPECT_TRUE(scan.devices.empty());
    // EACCES and EPERM count as refusals, while EBUSY does not, so only ACM0 and ACM2 are named.
    EXPECT_EQ(scan.refusedPorts, (QStringList{"/dev/ttyACM0", "/dev/ttyACM2"}));

    // The next scan meets no refusal (the ports are merely busy now): nothing to report.
    fakesp::failOpen("/dev/ttyACM0", EBUSY);
    fakesp::failOpen("/dev/ttyACM2", EBUSY);
    EXPECT_TRUE(runTask(manager.scanDevices()).refusedPorts.isEmpty());
}
