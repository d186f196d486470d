/*
 * Tests for finding devices on serial-like ports, using scripted ports that answer each written
 * frame with replies chosen by a responder. finderOver() puts a fixed list of ports behind a
 * CommPortManager and a ProtocolDeviceFinder, which probes each port, builds a device from its
 * identify answer and logs ports that fail. DeviceManager then merges several finders into one
 * list and looks devices up by id. A final test drives a Stepbox directly over an already open
 * port to check how malformed answers are reported.
 */
#include "devices/device_manager.h"
#include "devices/protocol_device_finder.h"
#include "devices/stepbox/stepbox_device_impl.h"
#include "devices/unknown_device.h"
#include "devices/protocol/exceptions.h"
#include "run_task.h"
#include "scripted_port.h"
#include "vantrelle/core/log.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vantrelle::devices;
using vantrelle::devices::testing::ScriptedPort;
using vantrelle::devices::testing::hex;
using vantrelle::testing::runTask;
using Reply = ScriptedPort::Reply;

namespace {

class NamedPort : public ScriptedPort {
public:
    // Ports start closed unless `open` is set, so the finder must open each one itself; an open
    // port stands for one already in use.
    NamedPort(QString name, Responder responder, bool open = false)
        : ScriptedPort(std::move(responder)), m_name(std::move(name)) {
        if (!open)
            runTask(close());
    }
    QString id() const override { return m_name; }
    QString name() const override {
        // name() differs from id() and holds a newline and runs of spaces, so a log check can
        // prove that failures are reported with name() verbatim.
        return QStringLiteral("    scripted[\n      name:") + m_name + "]";
    }

private:
    QString m_name;
};

// Answers the identify command with a device of the given type byte.
ScriptedPort::Responder identifiesAs(int typeByte) {
    // The same reply goes back for any frame written, after 1 ms, as one acknowledged frame.
    return [typeByte](const QByteArray&, int) {
        QByteArray body = hex("00004E61BC0001020C00");
        // Only the second byte of the body changes, so ports that differ in type byte are
        // otherwise identical.
        body[1] = static_cast<char>(typeByte);
        return std::vector<Reply>{{1ms, makeFrame(kAckType, body).bytes()}};
    };
}

// No reply at all, so the probe runs until its answer time is up.
ScriptedPort::Responder silent() {
    return [](const QByteArray&, int) { return std::vector<Reply>{}; };
}

class FixedPortFinder : public CommPortFinder {
public:
    // The ports are handed out unchanged on every call, in the order given.
    explicit FixedPortFinder(std::vector<CommPortPtr> ports) : m_ports(std::move(ports)) {}
    QCoro::Task<std::vector<CommPortPtr>> findConnectedPorts() override {
        auto ports = m_ports; // co_return of a member would move it out (QCoro 0.8)
        co_return ports;
    }

private:
    std::vector<CommPortPtr> m_ports;
};

// Each finder gets its own CommPortManager over a single fixed port finder, so tests can build
// several independent finders.
std::shared_ptr<ProtocolDeviceFinder> finderOver(std::vector<CommPortPtr> ports) {
    auto manager = std::make_shared<CommPortManager>(
        std::vector<CommPortFinderPtr>{std::make_shared<FixedPortFinder>(std::move(ports))});
    return std::make_shared<ProtocolDeviceFinder>(manager);
}
} // namespace

// Port order sets device order: COM3 with type 1 becomes a StepboxDeviceImpl, COM4 stays silent
// and is logged, COM5 is already open and skipped, and COM6 with type 2 becomes an UnknownDevice.
TEST(ProtocolDeviceFinder, IdentifiesEachPortInTurnAndClosesItAgain) {
    auto pad = std::make_shared<NamedPort>("COM3", identifiesAs(1));
    auto quiet = std::make_shared<NamedPort>("COM4", silent());
    auto busy = std::make_shared<NamedPort>("COM5", identifiesAs(1), /*open=*/true);
    auto other = std::make_shared<NamedPort>("COM6", identifiesAs(2));
    QStringList log;
    vantrelle::ScopedLogSink sink([&](const QString& line) { log << line; });

    QElapsedTimer clock;
    clock.start();
    const auto devices = runTask(finderOver({pad, quiet, busy, other})->findAvailableDevices());
    EXPECT_GE(clock.elapsed(), 100); // the silent port cost its full answer time

    ASSERT_EQ(devices.size(), 2u);
    auto stepbox = std::dynamic_pointer_cast<StepboxDeviceImpl>(devices[0]);
    ASSERT_TRUE(stepbox);
    EXPECT_EQ(stepbox->id(), QStringLiteral("COM3"));
    EXPECT_EQ(stepbox->serialNumber(), 12345678u);
    EXPECT_EQ(stepbox->version(), LocalVersion(1, 2, 12));
    EXPECT_TRUE(stepbox->isUpdatable());
    // The device found is handed back with its connection closed.
    EXPECT_TRUE(stepbox->isClosed());

    auto unknown = std::dynamic_pointer_cast<UnknownDevice>(devices[1]);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->deviceType(), DeviceType::unknown);
    EXPECT_EQ(unknown->version().toString(), QStringLiteral("1.2.12"));
    EXPECT_FALSE(unknown->isUpdatable());
    EXPECT_FALSE(std::dynamic_pointer_cast<StepboxDevice>(devices[1]));

    // Every probed port is closed again; the one in use was neither probed nor logged.
    EXPECT_FALSE(pad->isOpen());
    EXPECT_FALSE(quiet->isOpen());
    EXPECT_TRUE(busy->isOpen());
    EXPECT_TRUE(busy->writes().empty());
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(
        QStringLiteral("Failed to identify device on port     scripted[\n      name:COM4]: ")))
        << log[0].toStdString();
}

// A port that answers with a NACK and a port whose open() fails are each logged once, in port
// order, and neither yields a device.
TEST(ProtocolDeviceFinder, RefusalsAndUnopenablePortsAreLoggedAndSkipped) {
    class Unopenable : public NamedPort {
    public:
        using NamedPort::NamedPort;
        QCoro::Task<bool> open() override { co_return false; }
    };
    auto refusing = std::make_shared<NamedPort>("COM1", [](const QByteArray&, int) {
        return std::vector<Reply>{{0ms, makeFrame(kNackType, hex("05")).bytes()}};
    });
    auto locked = std::make_shared<Unopenable>("COM2", identifiesAs(1));
    QStringList log;
    vantrelle::ScopedLogSink sink([&](const QString& line) { log << line; });
    EXPECT_TRUE(runTask(finderOver({refusing, locked})->findAvailableDevices()).empty());
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].endsWith(QStringLiteral("]: NackException: NACK { code: 0x5 desc: Busy")));
    EXPECT_TRUE(log[1].endsWith(
        QStringLiteral("]: Exception: Failed to open communication with the device!")));
    // The refusing port was opened for the probe and is closed again after the failure.
    EXPECT_FALSE(refusing->isOpen());
}

// The first finder's COM9 is type 2 and the second's is type 1, so the type of the match shows
// which finder won.
TEST(DeviceManager, MergesFindersAndFindsTheFirstMatch) {
    auto first = finderOver({std::make_shared<NamedPort>("COM9", identifiesAs(2))});
    auto second = finderOver({std::make_shared<NamedPort>("COM9", identifiesAs(1)),
                              std::make_shared<NamedPort>("COM10", identifiesAs(1))});
    DeviceManager manager({first, second});
    const auto all = runTask(manager.getAvailableDevices());
    ASSERT_EQ(all.size(), 3u);
    // Merged results keep finder order and then port order, which puts COM10 from the second
    // finder last.
    EXPECT_EQ(all[2]->id(), QStringLiteral("COM10"));

    // Two finders report COM9: the first in finder order wins.
    const auto found = runTask(manager.findDevice(QStringLiteral("COM9")));
    ASSERT_TRUE(found);
    EXPECT_TRUE(std::dynamic_pointer_cast<UnknownDevice>(found));
    // Ids are matched case-sensitively, so "com9" finds nothing.
    EXPECT_FALSE(runTask(manager.findDevice(QStringLiteral("com9"))));
    // No finders give an empty list rather than an error.
    EXPECT_TRUE(runTask(DeviceManager({}).getAvailableDevices()).empty());
}

TEST(StepboxDeviceImpl, NonsenseFromThePadIsARecoverableFailure) {
    auto port = std::make_shared<NamedPort>(
        "COM1",
        [](const QByteArray& frame, int) {
            // A curve whose first point lies at position 1.5.
            const QByteArray curve = hex("00000000 00000000 01 0000C03F 0000003F");
            // Frames whose first byte is 0x86 get the curve reply; every other frame gets the
            // alias reply.
            if (static_cast<std::uint8_t>(frame[0]) == 0x86)
                return std::vector<Reply>{{0ms, makeFrame(kAckType, curve).bytes()}};
            // An alias that is not UTF-8.
            return std::vector<Reply>{{0ms, makeFrame(kAckType, hex("41FF")).bytes()}};
        },
        /*open=*/true);
    auto pad =
        std::make_shared<StepboxDeviceImpl>(Protocol::create(port), 1, LocalVersion(1, 0, 0));
    // An out-of-range point surfaces as a RecoverableError whose text names the argument, its
    // range and the bad value.
    try {
        runTask(pad->getArrowThresholdCurve(ArrowDirection::left));
        FAIL() << "expected a failure";
    } catch (const vantrelle::RecoverableError& e) {
        EXPECT_EQ(e.toString(), QStringLiteral("InvalidResponseException: Invalid argument "
                                               "(position): must be between -1.0 and 1.0: 1.5"));
    }
    // Bytes that are not UTF-8 in the alias raise a FormatException instead.
    EXPECT_THROW(runTask(pad->getAlias()), vantrelle::FormatException);
}
