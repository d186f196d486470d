// The serial library's enumeration and open can hold the calling thread for seconds (a
// Bluetooth port on Windows, a stuck tty). These tests make the fake library's open block
// and check that the UI thread never waits for it.
#include "devices/comms/comm_port_manager.h"
#include "devices/comms/serial/serial_comm_port.h"
#include "devices/comms/serial/serial_comm_port_finder.h"
#include "devices/protocol_device_finder.h"
#include "devices/stepbox/stepbox_device.h"
#include "fake_serialport.h"
#include "run_task.h"
#include "sim/virtual_pad.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <gtest/gtest.h>
#include <libserialport.h>
#include <sys/socket.h>

using namespace std::chrono_literals;
using namespace vantrelle::devices;
using vantrelle::testing::runTask;
using vantrelle::testing::spinUntil;

namespace {

// A timer on the UI thread, and the longest gap it saw between two ticks.
class Heartbeat {
public:
    Heartbeat() {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestGap = std::max(m_longestGap, m_clock.restart());
            ++m_ticks;
        });
        m_timer.start(20ms);
    }
    int ticks() const { return m_ticks; }
    qint64 longestGapMs() const { return m_longestGap; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longestGap = 0;
    int m_ticks = 0;
};

// The pad at the far end of the fake library's port: a virtual pad answering every frame
// the console writes, as soon as the port is open.
class SerialPad {
public:
    explicit SerialPad(std::string portName) : m_portName(std::move(portName)) {
        QObject::connect(&m_watch, &QTimer::timeout, [this] { attachWhenOpen(); });
        m_watch.start(5ms);
    }

private:
    void attachWhenOpen() {
        const int fd = fakesp::devicePeer(m_portName);
        if (fd < 0 || m_notifier)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this, fd] {
            char frame[32];
            const auto got = ::recv(fd, frame, sizeof frame, MSG_DONTWAIT | MSG_WAITALL);
            if (got != sizeof frame) {
                m_notifier->setEnabled(false); // the console closed its end
                return;
            }
            for (const QByteArray& answer : m_pad.answer(QByteArrayView(frame, sizeof frame)).frames)
                ::send(fd, answer.constData(), answer.size(), MSG_NOSIGNAL);
        });
    }

    std::string m_portName;
    vantrelle::sim::VirtualPad m_pad;
    QTimer m_watch;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

std::shared_ptr<SerialCommPort> portNamed(const std::string& name) {
    sp_port* raw = nullptr;
    sp_get_port_by_name(name.c_str(), &raw);
    return std::make_shared<SerialCommPort>(raw);
}

class SerialBlockingCallsTest : public ::testing::Test {
protected:
    void SetUp() override { fakesp::reset(); }
    void TearDown() override { fakesp::reset(); }
};

} // namespace

TEST_F(SerialBlockingCallsTest, AScanThroughAnOpenThatBlocksTwoSecondsKeepsTheWindowAlive) {
    fakesp::setPorts({"/dev/ttyACM0"});
    fakesp::blockOpen("/dev/ttyACM0", 2s);
    SerialPad pad("/dev/ttyACM0");
    ProtocolDeviceFinder finder(std::make_shared<CommPortManager>(
        std::vector<CommPortFinderPtr>{std::make_shared<SerialCommPortFinder>()}));

    Heartbeat heartbeat;
    QElapsedTimer scan;
    scan.start();
    const auto devices = runTask(finder.findAvailableDevices());

    EXPECT_GE(scan.elapsed(), 1900) << "the open did not block: the test proves nothing";
    // The scan completes as it would have without the wait: the pad is found...
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->id(), QStringLiteral("/dev/ttyACM0"));
    EXPECT_NE(std::dynamic_pointer_cast<StepboxDevice>(devices[0]), nullptr);
    EXPECT_TRUE(devices[0]->isClosed()) << "identified, then closed again";
    // ...and the UI thread's 20 ms timer went on ticking all along (about 100 ticks; a
    // blocked thread gives one tick and a gap of two seconds).
    EXPECT_GE(heartbeat.ticks(), 20);
    EXPECT_LT(heartbeat.longestGapMs(), 1000);
}

TEST_F(SerialBlockingCallsTest, APortBeingOpenedIsNotYetOpenAndCanBeClosedMeanwhile) {
    fakesp::blockOpen("/dev/ttyACM0", 300ms);
    auto port = portNamed("/dev/ttyACM0");
    auto opening = port->open();
    EXPECT_FALSE(port->isOpen()) << "the library still owns the port while it opens it";
    EXPECT_FALSE(runTask(port->open())) << "one open at a time";
    EXPECT_TRUE(runTask(port->close()));
    EXPECT_FALSE(runTask(std::move(opening))) << "a close while opening wins";
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(fakesp::counters().opens, fakesp::counters().closes);

    // Once that is over, the port opens as usual.
    EXPECT_TRUE(runTask(port->open()));
    EXPECT_TRUE(port->isOpen());
}

TEST_F(SerialBlockingCallsTest, LibraryErrorsComeBackFromTheOtherThreadUnchanged) {
    // The library's last error belongs to the thread that failed; the fake keeps it per
    // thread like the real one, so reading it on the wrong thread would lose it.
    fakesp::failListPorts(EACCES);
    try {
        runTask(SerialCommPortFinder().findConnectedPorts());
        FAIL() << "no exception";
    } catch (const SerialLibraryException& error) {
        EXPECT_EQ(error.osErrorCode(), EACCES);
        EXPECT_TRUE(error.toString().contains(QStringLiteral("Listing ports failed")))
            << error.toString().toStdString();
    }
    EXPECT_EQ(fakesp::counters().errorMessagesHandedOut, fakesp::counters().errorMessagesFreed);

    fakesp::failOpen("/dev/ttyACM0");
    const SerialCallResult refused = runTask(blockingSerialCall([] {
        sp_port* raw = nullptr;
        sp_get_port_by_name("/dev/ttyACM0", &raw);
        const int result = sp_open(raw, SP_MODE_READ_WRITE);
        sp_free_port(raw);
        return result;
    }));
    EXPECT_LT(refused.value, 0);
    try {
        refused.checked();
        FAIL() << "no exception";
    } catch (const SerialLibraryException& error) {
        EXPECT_EQ(error.osErrorCode(), EBUSY);
    }
}
