// The device stack against a virtual pad that misbehaves on purpose: answers lost,
// answers with a broken checksum, refusals as busy, and a pad that vanishes while a
// command waits for its answer. Nothing may crash, every failure must be one the session
// expects, and the link must stay usable.
#include "devices/comms/comm_port_exceptions.h"
#include "devices/comms/tcp/tcp_comm_port.h"
#include "devices/device_manager.h"
#include "devices/stepbox/stepbox_device_impl.h"
#include "loopback_devices.h"
#include "devices/protocol/exceptions.h"
#include "run_task.h"
#include "sim/pad_server.h"
#include "vantrelle/core/detached.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vantrelle::devices;
using vantrelle::RecoverableError;
using vantrelle::sim::Faults;
using vantrelle::sim::PadConfig;
using vantrelle::sim::PadServer;
using vantrelle::testing::runTask;
using vantrelle::testing::spinUntil;

namespace {

class FaultInjectionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pad.listen(QHostAddress::LocalHost, 0)); }

    std::shared_ptr<StepboxDeviceImpl> openPad() {
        auto manager = vantrelle::devices::testing::loopbackDeviceManager({pad.serverPort()});
        auto device = std::dynamic_pointer_cast<StepboxDeviceImpl>(
            runTask(manager->findDevice(TcpCommPort::makeId("127.0.0.1", pad.serverPort()))));
        EXPECT_TRUE(device);
        if (device) {
            EXPECT_TRUE(runTask(device->open()));
        }
        return device;
    }

    PadServer pad{PadConfig{}, 16u}; // seeded: the same faults in the same places every run
};

// What a failed poll turned out to be.
enum class Failure { timeout, checksum, busy, other };

Failure classify(const RecoverableError& error) {
    // A dropped answer ends as the command's timeout or, when the loop reaches the read's
    // own deadline first (a loaded machine), as the port's read timeout: both are a timeout.
    if (dynamic_cast<const vantrelle::TimeoutException*>(&error) ||
        dynamic_cast<const CommPortTimeoutException*>(&error))
        return Failure::timeout;
    if (dynamic_cast<const InvalidChecksum*>(&error))
        return Failure::checksum;
    if (const auto* nack = dynamic_cast<const NackException*>(&error))
        return nack->nack().code().code() == 0x05 ? Failure::busy : Failure::other;
    return Failure::other;
}

} // namespace

// The sensors page's load on a pad that drops, corrupts and refuses one answer in ten
// each: every failure is one of those three, most polls still succeed, the link stays
// open throughout, and it is as good as new once the pad behaves.
TEST_F(FaultInjectionTest, APadThatDropsCorruptsAndRefusesAnswersKeepsTheSessionAlive) {
    auto device = openPad();
    ASSERT_TRUE(device);
    Faults faults;
    faults.dropRate = 0.1;
    faults.corruptRate = 0.1;
    faults.busyRate = 0.1;
    pad.setFaults(faults);

    std::map<Failure, int> failures;
    int succeeded = 0;
    const ArrowDirection arrows[] = {ArrowDirection::left, ArrowDirection::down,
                                     ArrowDirection::up, ArrowDirection::right};
    for (int i = 0; i < 200; ++i) {
        try {
            const ArrowState state = runTask(device->getArrowState(arrows[i % 4]));
            EXPECT_GE(state.force, 0.0);
            ++succeeded;
        } catch (const RecoverableError& error) {
            ++failures[classify(error)];
            EXPECT_NE(classify(error), Failure::other) << error.toString().toStdString();
        }
        ASSERT_TRUE(device->isOpen()) << "after poll " << i;
    }
    // About 146 of 200 get through (0.9 cubed); each kind of fault showed up.
    EXPECT_GE(succeeded, 100);
    EXPECT_GT(failures[Failure::timeout], 0);
    EXPECT_GT(failures[Failure::checksum], 0);
    EXPECT_GT(failures[Failure::busy], 0);

    // A long curve (an extended acknowledgement) and an edit still work on the same link.
    pad.setFaults({});
    EXPECT_EQ(runTask(device->getAlias()), QStringLiteral("Virtual Stepbox"));
    EXPECT_FALSE(runTask(device->getArrowThresholdCurve(ArrowDirection::up)).points.empty());
    runTask(device->close());
}

// Polls that do not wait for each other, as the sensors page sends them: a slow, lossy
// pad fills the command queue, and the surplus is refused at once rather than piling up.
TEST_F(FaultInjectionTest, OverlappingPollsOnALossyPadAreBoundedByTheQueue) {
    auto device = openPad();
    ASSERT_TRUE(device);
    Faults faults;
    faults.dropRate = 0.3;
    faults.latency = 5ms;
    pad.setFaults(faults);

    int finished = 0;
    int refusedAsFull = 0;
    auto poll = [](std::shared_ptr<StepboxDeviceImpl> d, int* done, int* full) -> QCoro::Task<> {
        try {
            co_await d->getArrowState(ArrowDirection::left);
        } catch (const CommandQueueFullException&) {
            ++*full;
        } catch (const RecoverableError&) {
        }
        ++*done;
    };
    for (int i = 0; i < 60; ++i)
        vantrelle::startDetached(poll(device, &finished, &refusedAsFull), "poll");
    ASSERT_TRUE(spinUntil([&] { return finished == 60; }, 10s));
    EXPECT_GE(refusedAsFull, 40); // 10 fit the queue; the rest are refused at once
    // Callers give up after 100 ms, but the exchanges they started run to their end.
    EXPECT_TRUE(spinUntil([&] { return !device->protocol()->isProcessing(); }, 10s));
    EXPECT_EQ(device->protocol()->queueSize(), 0);
    EXPECT_TRUE(device->isOpen());
    pad.setFaults({});
    EXPECT_NO_THROW(runTask(device->getArrowState(ArrowDirection::right)));
    runTask(device->close());
}

// The pad is pulled while a command waits for its answer: the command fails and the
// device reports itself closed promptly, which is what sends the window back to the
// device list.
TEST_F(FaultInjectionTest, APadThatVanishesMidExchangeClosesTheDevice) {
    auto device = openPad();
    ASSERT_TRUE(device);
    Faults faults;
    faults.latency = 50ms; // the answer is still on its way when the pad goes
    pad.setFaults(faults);

    bool failed = false;
    bool done = false;
    auto command = [](std::shared_ptr<StepboxDeviceImpl> d, bool* f, bool* end) -> QCoro::Task<> {
        try {
            co_await d->getAlias();
        } catch (const RecoverableError&) {
            *f = true;
        }
        *end = true;
    };
    vantrelle::startDetached(command(device, &failed, &done), "alias");
    vantrelle::testing::spinFor(10ms);
    QElapsedTimer sincePulled;
    sincePulled.start();
    pad.dropConnections();
    ASSERT_TRUE(spinUntil([&] { return done && device->isClosed(); }, 2s));
    EXPECT_TRUE(failed);
    // Typically a few milliseconds; the 100 ms command limit at the most.
    EXPECT_LT(sincePulled.elapsed(), 1000);
    EXPECT_ANY_THROW(runTask(device->getArrowState(ArrowDirection::up)));
}
