/*
 * Tests SerialCommPort over the scripted library, where each port's device end is a socket reached
 * through fakesp::devicePeer: deviceSends writes to it at once or from a single-shot timer, and
 * deviceReceives drains it without blocking. SetUp resets the fake and wraps a fresh library
 * handle for kPortName; TearDown drops the port before resetting, so its handle is released while
 * the fake still counts it. The tests cover how read joins pieces, stops at the asked count and
 * times out; how write retries; how library errors map to port exceptions and closing; open and
 * close repeats, refusal reporting, and release of the library structure.
 */
#include "devices/comms/comm_port_exceptions.h"
#include "devices/comms/serial/serial_comm_port.h"
#include "fake_serialport.h"
#include "run_task.h"

#include <QElapsedTimer>
#include <cerrno>
#include <gtest/gtest.h>
#include <libserialport.h>
#include <sys/socket.h>

using namespace std::chrono_literals;
using namespace vantrelle::devices;
using vantrelle::testing::runTask;
using vantrelle::testing::spinFor;

namespace {
// The single port every test uses; it is also the key for devicePeer, failOpen and the per-port
// scripting.
const std::string kPortName = "/dev/ttyFAKE0";

class SerialCommPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakesp::reset();
        sp_port* raw = nullptr;
        sp_get_port_by_name(kPortName.c_str(), &raw);
        port = std::make_shared<SerialCommPort>(raw);
    }
    void TearDown() override {
        port.reset();
        fakesp::reset();
    }

    void openPort() { ASSERT_TRUE(runTask(port->open())); }

    // The device sends `bytes` after `delay`.
    void deviceSends(QByteArray bytes, std::chrono::milliseconds delay = 0ms) {
        // bytes is captured by value, so a delayed send still has its data after deviceSends has
        // returned.
        auto send = [bytes] {
            const int fd = fakesp::devicePeer(kPortName);
            ASSERT_GE(fd, 0);
            // The whole piece must go out in one send; a partial send would shift every later byte
            // the read compares.
            ASSERT_EQ(::send(fd, bytes.constData(), bytes.size(), 0), bytes.size());
        };
        // With no delay the bytes are in the socket before the read starts; a timer instead fires
        // only while the event loop runs, which is inside runTask.
        if (delay == 0ms)
            send();
        else
            QTimer::singleShot(delay, send);
    }

    QByteArray deviceReceives() {
        // One call drains at most 256 bytes; with MSG_DONTWAIT an empty socket gives -1, which the
        // max turns into an empty array, and 20 waiting bytes give n = 20 and a 20-byte result.
        QByteArray data(256, '\0');
        const auto n =
            ::recv(fakesp::devicePeer(kPortName), data.data(), data.size(), MSG_DONTWAIT);
        data.resize(std::max<qsizetype>(n, 0));
        return data;
    }

    std::shared_ptr<SerialCommPort> port;
};

// counting(0, 5), counting(5, 20) and counting(25, 7) join into 0..31, so any reordered, repeated
// or lost byte changes the result.
QByteArray counting(int from, int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(static_cast<char>(from + i));
    return bytes;
}
} // namespace

TEST_F(SerialCommPortTest, PiecesArrivingOverTimeAreJoinedInOrder) {
    openPort();
    // Three pieces of 5, 20 and 7 bytes, 32 in all, arrive at about 5, 20 and 40 ms.
    deviceSends(counting(0, 5), 5ms);
    deviceSends(counting(5, 20), 20ms);
    deviceSends(counting(25, 7), 40ms);
    // A long limit: joining is the point here, and a loaded machine may be late.
    EXPECT_EQ(runTask(port->read(32, 10s)), counting(0, 32));
}

TEST_F(SerialCommPortTest, ReadTakesOnlyWhatWasAskedForAndLeavesTheRestWaiting) {
    openPort();
    // 40 bytes wait at once: the first read must take exactly 32 and the second the remaining 8.
    deviceSends(counting(0, 40));
    EXPECT_EQ(runTask(port->read(32, 100ms)), counting(0, 32));
    // The next frame's first bytes were not swallowed by the first read.
    EXPECT_EQ(runTask(port->read(8, 100ms)), counting(32, 8));
}

TEST_F(SerialCommPortTest, SilentDeviceTimesOutJustAfterTheLimit) {
    openPort();
    deviceSends(counting(0, 31)); // one byte short of a frame
    QElapsedTimer clock;
    clock.start();
    // The timeout must land at or after 100 ms and before this 500 ms mark passes, so the read
    // neither ends early nor hangs on.
    const vantrelle::testing::TimeMark wellAfterTheLimit(500ms);
    try {
        runTask(port->read(32, 100ms));
        FAIL() << "expected a timeout";
    } catch (const CommPortTimeoutException& e) {
        EXPECT_EQ(e.toString(),
                  QStringLiteral("CommPortTimeoutException: Timeout while reading from comm port"));
    }
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_FALSE(wellAfterTheLimit.passed());
    // A timeout is not a port failure: the port stays open for the next read.
    EXPECT_TRUE(port->isOpen());
}

TEST_F(SerialCommPortTest, LastPieceAfterTheLimitIsATimeoutNotASuccess) {
    openPort();
    deviceSends(counting(0, 31));
    // The last byte comes at 104 ms, after the 100 ms limit, so the read must give up rather than
    // wait for it and succeed.
    deviceSends(counting(31, 1), 104ms);
    EXPECT_THROW(runTask(port->read(32, 100ms)), CommPortTimeoutException);
}

TEST_F(SerialCommPortTest, FailingInputCountIsNothingWaitingAndDoesNotSpin) {
    openPort();
    deviceSends(counting(0, 32)); // readable socket, but the byte count keeps failing
    // The byte count failing with EIO is taken as nothing waiting: the read times out instead of
    // raising a read error, and the port stays open.
    fakesp::failInputWaiting(EIO);
    EXPECT_THROW(runTask(port->read(32, 100ms)), CommPortTimeoutException);
    EXPECT_TRUE(port->isOpen());
    // A handful of polls per millisecond at most, not a busy loop for the whole 100 ms.
    EXPECT_LT(fakesp::counters().inputWaitingCalls, 400);

    // Nor in the last fraction of a millisecond before the deadline, where a pause
    // rounded down to a zero-length timer would spin: many short reads make that show.
    const int before = fakesp::counters().inputWaitingCalls;
    for (int i = 0; i < 50; ++i)
        EXPECT_THROW(runTask(port->read(32, 2ms)), CommPortTimeoutException);
    // About four polls per read; a spin adds dozens per read.
    EXPECT_LT(fakesp::counters().inputWaitingCalls - before, 500);
}

// The port was never opened, so both calls throw before reaching the library.
TEST_F(SerialCommPortTest, NotOpenFailsAtOnceWithoutTouchingTheDevice) {
    EXPECT_FALSE(port->isOpen());
    EXPECT_THROW(runTask(port->read(32, 100ms)), CommPortNotOpenException);
    EXPECT_THROW(runTask(port->write(QByteArray(32, 'x'))), CommPortNotOpenException);
}

TEST_F(SerialCommPortTest, LibraryErrorsBecomePortErrorsAndRemovalClosesThePort) {
    struct Case {
        int code;
        bool closes;
    };
    // 22 is the removal code Windows reports; EIO/ENXIO/ENODEV are Linux's for an
    // unplugged USB serial device. Anything else leaves the port open.
    const Case cases[] = {{22, true}, {EIO, true}, {ENXIO, true}, {ENODEV, true}, {EPERM, false}};
    // Each code is tried for reading and for writing; SetUp and TearDown are called by hand so
    // each round starts from a fresh port and fake, with no failure settings or counters left
    // over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        for (bool reading : {true, false}) {
            SetUp();
            openPort();
            // Bytes are waiting, so a read goes on to the failing library read instead of just
            // timing out.
            deviceSends(counting(0, 32));
            QString text;
            try {
                if (reading) {
                    fakesp::failReads(c.code);
                    runTask(port->read(32, 100ms));
                } else {
                    fakesp::failWrites(c.code);
                    runTask(port->write(counting(0, 32)));
                }
                // Reached only when neither call threw.
                ADD_FAILURE() << "expected a port error";
            } catch (const CommPortReadException& e) {
                EXPECT_TRUE(reading);
                text = e.toString();
            } catch (const CommPortWriteException& e) {
                EXPECT_FALSE(reading);
                text = e.toString();
            }
            const QString lead =
                reading ? QStringLiteral(
                              "CommPortReadException: Error while reading from comm port. Cause: ")
                        : QStringLiteral(
                              "CommPortWriteException: Error while writing to comm port. Cause: ");
            EXPECT_TRUE(text.startsWith(lead)) << text.toStdString();
            EXPECT_TRUE(text.contains(reading ? QStringLiteral("Read failed")
                                              : QStringLiteral("Write failed")));
            // The OS code itself must appear in the message, e.g. "22" for the first case.
            EXPECT_TRUE(text.contains(QString::number(c.code))) << text.toStdString();
            // Removal codes close the port; EPERM leaves it open.
            EXPECT_EQ(port->isOpen(), !c.closes);
            const auto counters = fakesp::counters();
            // Every error message the library handed out was freed again.
            EXPECT_EQ(counters.errorMessagesHandedOut, counters.errorMessagesFreed);
            TearDown();
        }
    }
}

TEST_F(SerialCommPortTest, NegativeResultWithoutErrorCodeCountsAsNothing) {
    openPort();
    // A failed write with code 0 counts as 0 bytes written, not an error; likewise a failed read
    // with code 0 counts as no data, so the later read times out instead of throwing a read error.
    fakesp::failWrites(0);
    EXPECT_EQ(runTask(port->write(counting(0, 32))), 0);
    fakesp::failWrites(std::nullopt);
    fakesp::failReads(0);
    deviceSends(counting(0, 32));
    EXPECT_THROW(runTask(port->read(32, 50ms)), CommPortTimeoutException);
}

TEST_F(SerialCommPortTest, WriteMakesAtMostTwoAttempts) {
    openPort();
    // Each library write takes at most 20 bytes, so 32 bytes go out as 20 + 12 in two attempts;
    // with a limit of 10, two attempts move only 20 bytes, and write returns 20 with the other 12
    // unsent.
    fakesp::limitWrite(20);
    EXPECT_EQ(runTask(port->write(counting(0, 32))), 32);
    EXPECT_EQ(deviceReceives(), counting(0, 32));
    fakesp::limitWrite(10);
    EXPECT_EQ(runTask(port->write(counting(0, 32))), 20);
    EXPECT_EQ(deviceReceives(), counting(0, 20));
}

TEST_F(SerialCommPortTest, OpenCloseFlushAndNames) {
    EXPECT_EQ(port->id(), QString::fromStdString(kPortName));
    // The name is an exact indented, two-line text, so any change to its layout fails here.
    EXPECT_EQ(port->name(), QStringLiteral("    serial[\n      name:/dev/ttyFAKE0]"));
    // Closing a port that was never opened still reports success.
    EXPECT_TRUE(runTask(port->close())); // closing a closed port is fine
    openPort();
    // Opening an open port succeeds without a second library open, as opens staying at 1 shows.
    EXPECT_TRUE(runTask(port->open()));
    EXPECT_TRUE(port->isOpen());
    EXPECT_EQ(fakesp::counters().opens, 1);

    deviceSends(counting(0, 10));
    spinFor(5ms);
    // flush drops the 10 stale bytes, so the read returns only the 32 sent afterwards.
    runTask(port->flush());
    deviceSends(counting(50, 32), 5ms);
    EXPECT_EQ(runTask(port->read(32, 100ms)), counting(50, 32));

    EXPECT_TRUE(runTask(port->close()));
    EXPECT_FALSE(port->isOpen());
    // An open failing with no code returns false and leaves the port closed.
    fakesp::failOpen(kPortName);
    EXPECT_FALSE(runTask(port->open()));
    EXPECT_FALSE(port->isOpen());
}

TEST_F(SerialCommPortTest, AnOpenRefusedByTheSystemIsToldApartFromABusyPort) {
    const struct {
        int osErrorCode;
        bool refused;
    } cases[] = {{EACCES, true}, {EPERM, true}, {EBUSY, false}, {ENOENT, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.osErrorCode);
        // The same port is reused across cases: each failed open leaves it closed, ready for the
        // next attempt.
        fakesp::failOpen(kPortName, c.osErrorCode);
        EXPECT_FALSE(runTask(port->open()));
        EXPECT_EQ(port->accessRefused(), c.refused);
    }
    // Only the last open counts: once allowed, the port no longer says it was refused.
    fakesp::failOpen(kPortName, EACCES);
    EXPECT_FALSE(runTask(port->open()));
    fakesp::allowOpen(kPortName);
    EXPECT_TRUE(runTask(port->open()));
    EXPECT_FALSE(port->accessRefused());
}

TEST_F(SerialCommPortTest, PortWithoutANameIsNull) {
    sp_port** list = nullptr;
    fakesp::setPorts({std::nullopt});
    sp_list_ports(&list);
    // Hand the unnamed entry over as if it came from the library.
    sp_port* unnamed = list[0];
    list[0] = nullptr;
    sp_free_port_list(list);
    SerialCommPort anonymous(unnamed);
    // A port without a name gets the id "null".
    EXPECT_EQ(anonymous.id(), QStringLiteral("null"));
}

// Dropping the last reference to an open port closes it once and frees every structure the library
// handed out.
TEST_F(SerialCommPortTest, DestroyingThePortReleasesTheLibraryStructure) {
    openPort();
    port.reset();
    const auto counters = fakesp::counters();
    EXPECT_EQ(counters.freedPorts, counters.portsHandedOut);
    EXPECT_EQ(counters.closes, 1);
}
