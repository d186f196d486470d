// Which serial ports discovery opens, over the scripted serial library: a desk with a pad,
// an Arduino-like board, the machine's own UART and a Bluetooth port.
#include "devices/comms/comm_port_manager.h"
#include "devices/comms/serial/exclusive_hold.h"
#include "devices/comms/serial/serial_comm_port.h"
#include "devices/comms/serial/serial_comm_port_finder.h"
#include "devices/device_manager.h"
#include "devices/protocol_device_finder.h"
#include "fake_serialport.h"
#include "run_task.h"
#include "sim/pad_server.h"
#include "vantrelle/core/log.h"

#include <QHostAddress>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libserialport.h>
#include <pty.h>
#include <unistd.h>

using namespace vantrelle::devices;
using vantrelle::testing::runTask;

namespace {

const std::string kPad = "/dev/ttyACM0";
const std::string kArduino = "/dev/ttyACM1";
const std::string kUart = "/dev/ttyS0";
const std::string kBluetooth = "/dev/rfcomm0";
const std::vector<std::string> kAllPorts = {kPad, kArduino, kUart, kBluetooth};

class SerialScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_pad.listen(QHostAddress::LocalHost, 0));
        setDesk();
    }
    // The desk afresh, its counts at zero.
    void setDesk() {
        fakesp::reset();
        fakesp::setMachine({
            {kPad, fakesp::Transport::usb, 0x0483, 0x5740, m_pad.serverPort()},
            {kArduino, fakesp::Transport::usb, 0x2341, 0x0043},
            {kUart, fakesp::Transport::native, -1, -1},
            {kBluetooth, fakesp::Transport::bluetooth, -1, -1},
        });
    }
    void TearDown() override { fakesp::reset(); }

    std::shared_ptr<DeviceManager> manager(std::shared_ptr<SerialScanPolicy> policy) {
        auto ports = std::make_shared<CommPortManager>(std::vector<CommPortFinderPtr>{
            std::make_shared<SerialCommPortFinder>(std::move(policy))});
        return std::make_shared<DeviceManager>(
            std::vector<DeviceFinderPtr>{std::make_shared<ProtocolDeviceFinder>(ports)});
    }

    static QStringList ids(const std::vector<DevicePtr>& devices) {
        QStringList result;
        for (const auto& device : devices)
            result << device->id();
        return result;
    }

    // The ports that were opened, and those written to.
    static std::pair<QStringList, QStringList> touched() {
        QStringList opened, written;
        for (const std::string& name : kAllPorts) {
            const auto counted = fakesp::portCounters(name);
            if (counted.opens > 0)
                opened << QString::fromStdString(name);
            if (counted.writes > 0)
                written << QString::fromStdString(name);
        }
        return {opened, written};
    }

    vantrelle::sim::PadServer m_pad;
};

TEST_F(SerialScanTest, ByDefaultOnlyThePadsPortIsOpenedAndTheOthersAreCountedAsUnchecked) {
    const auto policy = std::make_shared<SerialScanPolicy>();
    const DeviceScan scan = runTask(manager(policy)->scanDevices());
    EXPECT_EQ(ids(scan.devices), QStringList{"/dev/ttyACM0"});
    EXPECT_EQ(scan.uncheckedPorts, (QStringList{"/dev/ttyACM1", "/dev/ttyS0", "/dev/rfcomm0"}));
    const auto [opened, written] = touched();
    EXPECT_EQ(opened, QStringList{"/dev/ttyACM0"});
    EXPECT_EQ(written, QStringList{"/dev/ttyACM0"});
}

TEST_F(SerialScanTest, EveryPortIsOpenedWhenTheUserAsksForItAndTheChoiceAppliesAtTheNextScan) {
    struct Case {
        const char* what;
        bool forRun;
        bool chosen;
    };
    for (const Case c : {Case{"command line", true, false}, Case{"settings", false, true}}) {
        SCOPED_TRACE(c.what);
        setDesk();
        const auto policy = std::make_shared<SerialScanPolicy>(padUsbIds(), c.forRun);
        policy->setEveryPortChosen(c.chosen);
        const auto devices = manager(policy);
        const DeviceScan scan = runTask(devices->scanDevices());
        EXPECT_EQ(ids(scan.devices), QStringList{"/dev/ttyACM0"}); // the others stay silent
        EXPECT_TRUE(scan.uncheckedPorts.isEmpty());
        const auto [opened, written] = touched();
        const QStringList all{"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyS0", "/dev/rfcomm0"};
        EXPECT_EQ(opened, all);
        EXPECT_EQ(written, all);
        EXPECT_EQ(fakesp::counters().opens, fakesp::counters().closes);
    }

    // Turned off between two scans of one manager: the next scan leaves the others alone.
    setDesk();
    const auto policy = std::make_shared<SerialScanPolicy>();
    policy->setEveryPortChosen(true);
    const auto devices = manager(policy);
    runTask(devices->scanDevices());
    policy->setEveryPortChosen(false);
    const int arduinoOpens = fakesp::portCounters(kArduino).opens;
    EXPECT_EQ(runTask(devices->scanDevices()).uncheckedPorts.size(), 3);
    EXPECT_EQ(fakesp::portCounters(kArduino).opens, arduinoOpens);
}

TEST_F(SerialScanTest, NamingAPortOpensThatPortAlone) {
    const auto policy = std::make_shared<SerialScanPolicy>();
    const auto devices = manager(policy);

    const DevicePtr pad = runTask(devices->findDevice(QStringLiteral("/dev/ttyACM0")));
    ASSERT_TRUE(pad);
    EXPECT_EQ(pad->id(), QStringLiteral("/dev/ttyACM0"));
    EXPECT_EQ(touched().first, QStringList{"/dev/ttyACM0"});

    // A port that is not a pad's is not opened even when named; the look-up says why.
    const DeviceScan arduino = runTask(devices->scanPort(QStringLiteral("/dev/ttyACM1")));
    EXPECT_TRUE(arduino.devices.empty());
    EXPECT_EQ(arduino.uncheckedPorts, QStringList{"/dev/ttyACM1"});
    EXPECT_EQ(fakesp::portCounters(kArduino).opens, 0);

    // With every port allowed, naming it opens it, and still nothing else.
    policy->setEveryPortChosen(true);
    EXPECT_FALSE(runTask(devices->findDevice(QStringLiteral("/dev/ttyACM1"))));
    EXPECT_EQ(touched().first, (QStringList{"/dev/ttyACM0", "/dev/ttyACM1"}));
    EXPECT_EQ(fakesp::portCounters(kPad).opens, 1);
    EXPECT_EQ(fakesp::portCounters(kUart).opens, 0);
    EXPECT_EQ(fakesp::portCounters(kBluetooth).opens, 0);
}

TEST_F(SerialScanTest, APadThatAnotherProgramHoldsIsReportedBusyAndNotWrittenTo) {
    const auto devices = manager(std::make_shared<SerialScanPolicy>());
    const DevicePtr session = runTask(devices->findDevice(QStringLiteral("/dev/ttyACM0")));
    ASSERT_TRUE(session);
    ASSERT_TRUE(runTask(session->open()));
    const int writesBefore = fakesp::portCounters(kPad).writes;

    QStringList log;
    vantrelle::ScopedLogSink sink([&](const QString& line) { log << line; });
    const DeviceScan scan = runTask(devices->scanDevices());
    EXPECT_TRUE(scan.devices.empty());
    EXPECT_EQ(scan.busyPorts, QStringList{"/dev/ttyACM0"});
    EXPECT_TRUE(scan.refusedPorts.isEmpty());
    EXPECT_EQ(fakesp::portCounters(kPad).writes, writesBefore);
    EXPECT_EQ(runTask(devices->scanPort(QStringLiteral("/dev/ttyACM0"))).busyPorts,
              QStringList{"/dev/ttyACM0"});

    // Released on close: the next scan finds the pad again.
    runTask(session->close());
    const DeviceScan after = runTask(devices->scanDevices());
    EXPECT_EQ(ids(after.devices), QStringList{"/dev/ttyACM0"});
    EXPECT_TRUE(after.busyPorts.isEmpty());
}

TEST_F(SerialScanTest, ASilentPortLeavesNoWarningOnTheTerminal) {
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings << text; });
    const auto policy = std::make_shared<SerialScanPolicy>();
    policy->setEveryPortChosen(true);
    const auto devices = manager(policy);
    for (int scan = 0; scan < 3; ++scan)
        runTask(devices->scanDevices());
    // The reads that the reply limit cut short end on their own timers, and only then let
    // go of their ports; a notifier left on a closed descriptor would warn meanwhile.
    EXPECT_TRUE(vantrelle::testing::spinUntil(
        [] { return fakesp::counters().freedPorts == fakesp::counters().portsHandedOut; }));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.filter(QStringLiteral("QSocketNotifier")).isEmpty())
        << warnings.join('\n').toStdString();
}

TEST(UsbId, TextFormsAndTheBuildsPadIdentifiers) {
    EXPECT_EQ(UsbId::parse(QStringLiteral("0483:5740")), (UsbId{0x0483, 0x5740}));
    EXPECT_EQ(UsbId::parse(QStringLiteral("2341:0043"))->toString(), QStringLiteral("2341:0043"));
    EXPECT_EQ(UsbId::parse(QStringLiteral("ABCD:ef01"))->toString(), QStringLiteral("abcd:ef01"));
    for (const char* bad :
         {"", "0483", "0483:574", "0483:57401", "0483:57g0", "0483-5740", "0483:5740:1"})
        EXPECT_FALSE(UsbId::parse(QString::fromLatin1(bad))) << bad;
    const auto& ids = padUsbIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), UsbId{FAKESP_PAD_VENDOR_ID, FAKESP_PAD_PRODUCT_ID}),
              ids.end());
    // No USB identity (a UART, a Bluetooth port) is never a pad's.
    EXPECT_FALSE(SerialScanPolicy().admits(std::nullopt));
    EXPECT_TRUE(SerialScanPolicy({}, true).admits(std::nullopt));
}

// The hold that keeps a second program off an open port: two descriptors of one terminal,
// as two programs would have them.
TEST(ExclusiveHold, ASecondOpenOfAHeldPortIsTurnedAwayUntilTheFirstCloses) {
    int controller = -1, terminal = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&controller, &terminal, name, nullptr, nullptr), 0);
    const int first = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(first, 0);
    EXPECT_TRUE(holdExclusively(first));

    // The kernel's exclusive mode stops everybody but root; the advisory lock stops root
    // too, and is what the test meets when it runs as root.
    const int second = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (second >= 0) {
        EXPECT_FALSE(holdExclusively(second));
        ::close(second);
    } else {
        EXPECT_EQ(errno, EBUSY);
    }

    releaseExclusiveHold(first);
    ::close(first);
    const int third = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(third, 0);
    EXPECT_TRUE(holdExclusively(third));
    ::close(third);
    ::close(terminal);
    ::close(controller);
}

} // namespace
