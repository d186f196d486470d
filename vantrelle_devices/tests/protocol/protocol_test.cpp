#include "devices/comms/comm_port_exceptions.h"
#include "devices/protocol/exceptions.h"
#include "devices/protocol/protocol.h"
#include "run_task.h"
#include "scripted_port.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vantrelle::devices;
using vantrelle::devices::testing::ScriptedPort;
using vantrelle::testing::runTask;
using vantrelle::testing::spinUntil;
using Reply = ScriptedPort::Reply;

namespace {
QByteArray frame(std::uint8_t type, QByteArray body = {}) {
    return makeFrame(type, body).bytes();
}
QByteArray ack(QByteArray body = {}) {
    return frame(kAckType, std::move(body));
}

QByteArray body(std::initializer_list<int> values) {
    QByteArray result;
    for (int v : values)
        result.append(static_cast<char>(v));
    return result;
}

// The text of the failure of `send`, or "ok".
QString outcome(const std::shared_ptr<Protocol>& protocol, Command command) {
    try {
        runTask(protocol->send(std::move(command)));
        return QStringLiteral("ok");
    } catch (const vantrelle::RecoverableError& e) {
        return e.toString();
    }
}

ScriptedPort::Responder silent() {
    return [](const QByteArray&, int) { return std::vector<Reply>{}; };
}

// Answers the command at `index` with `bad`, every other one with an ACK echoing its id.
ScriptedPort::Responder answerOnce(int index, std::vector<Reply> bad) {
    return [index, bad](const QByteArray& written, int i) {
        if (i == index)
            return bad;
        return std::vector<Reply>{{0ms, ack(written.left(1))}};
    };
}

// How many frames had been written when `task` failed (-1: it did not fail).
QCoro::Task<int> framesWrittenAtFailure(QCoro::Task<Ack> task, std::shared_ptr<ScriptedPort> port) {
    try {
        co_await std::move(task);
    } catch (const vantrelle::RecoverableError&) {
        co_return static_cast<int>(port->writes().size());
    }
    co_return -1;
}

class ProtocolTest : public ::testing::Test {
protected:
    void useResponder(ScriptedPort::Responder responder,
                      std::chrono::milliseconds replyLimit = Protocol::commandTimeout) {
        port = std::make_shared<ScriptedPort>(std::move(responder));
        port->clock.start();
        protocol = Protocol::create(port, replyLimit);
    }
    void drain() {
        ASSERT_TRUE(spinUntil([&] { return !protocol->isProcessing(); }));
    }

    std::shared_ptr<ScriptedPort> port;
    std::shared_ptr<Protocol> protocol;
};
} // namespace

TEST_F(ProtocolTest, AckPayloadIsTheFrameBody) {
    useResponder([](const QByteArray&, int) {
        return std::vector<Reply>{{1ms, ack(body({1, 2, 3}))}};
    });
    const Ack answer = runTask(protocol->send(Command(0x10)));
    EXPECT_EQ(answer.payload(), body({1, 2, 3}) + QByteArray(27, '\0'));
    ASSERT_EQ(port->writes().size(), 1u);
    EXPECT_EQ(port->writes()[0], encodeCommand(Command(0x10)).bytes());
}

TEST_F(ProtocolTest, AFailedExchangeFailsOnlyItsOwnCommand) {
    QByteArray corrupted = ack(body({9}));
    corrupted[31] = static_cast<char>(corrupted[31] ^ 0x01);
    const struct {
        const char* what;
        std::vector<Reply> answer;
        QString text;
    } cases[] = {
        {"refusal",
         {{0ms, frame(kNackType, body({0x01}))}},
         "NackException: NACK { code: 0x1 desc: Bad command"},
        {"busy",
         {{0ms, frame(kNackType, body({0x05}))}},
         "NackException: NACK { code: 0x5 desc: Busy"},
        {"bad checksum",
         {{0ms, corrupted}},
         "InvalidChecksum: Received response packet with invalid checksum."},
        {"unknown type", {{0ms, frame(0x99)}}, "Exception: Unknown response type."},
        {"EACK continuation out of order",
         {{0ms, frame(kEackType, body({3}))}, {1ms, frame(2)}, {2ms, frame(1)}},
         "Exception: Invalid EACK frame sequence number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        useResponder(answerOnce(0, c.answer));
        EXPECT_EQ(outcome(protocol, Command(0x30)), c.text);
        // The next command starts with a flush and works normally.
        const Ack next = runTask(protocol->send(Command(0x31)));
        EXPECT_EQ(static_cast<std::uint8_t>(next.payload().at(0)), 0x31);
        drain();
    }
}

TEST_F(ProtocolTest, NackCarriesCodeAndPayload) {
    useResponder(answerOnce(0, {{0ms, frame(kNackType, body({0x07, 0xAA, 0xBB}))}}));
    try {
        runTask(protocol->send(Command(0x88)));
        FAIL() << "expected a refusal";
    } catch (const NackException& e) {
        EXPECT_EQ(e.nack().code(), NackErrorCode(7));
        EXPECT_EQ(e.nack().payload(), body({0xAA, 0xBB}) + QByteArray(27, '\0'));
    }
}

TEST_F(ProtocolTest, ExtendedAckJoinsItsFramesAndKeepsTheCount) {
    useResponder([](const QByteArray&, int) {
        return std::vector<Reply>{{0ms, frame(kEackType, body({3, 0x11}))},
                                  {2ms, frame(1, QByteArray(30, '\x22'))},
                                  {4ms, frame(2, QByteArray(30, '\x33'))}};
    });
    const QByteArray payload = runTask(protocol->send(Command(0x86, body({1})))).payload();
    ASSERT_EQ(payload.size(), 90);
    EXPECT_EQ(payload.at(0), 3);
    EXPECT_EQ(payload.at(1), 0x11);
    EXPECT_EQ(payload.mid(30, 30), QByteArray(30, '\x22'));
    EXPECT_EQ(payload.mid(60, 30), QByteArray(30, '\x33'));

    for (int count : {0, 1}) {
        useResponder([count](const QByteArray&, int) {
            return std::vector<Reply>{{0ms, frame(kEackType, body({count}))}};
        });
        EXPECT_EQ(runTask(protocol->send(Command(0x86))).payload().size(), 30) << count;
    }
}

TEST_F(ProtocolTest, EleventhWaitingCommandIsRefusedAtOnce) {
    useResponder([](const QByteArray& written, int) {
        return std::vector<Reply>{{20ms, ack(written.left(1))}};
    });
    std::vector<QCoro::Task<Ack>> accepted;
    for (int i = 0; i < 11; ++i) // one in flight, ten waiting
        accepted.push_back(protocol->send(Command(i)));
    EXPECT_EQ(protocol->queueSize(), 10);

    // Refused before the call returns: no turn of the event loop is needed.
    auto refused = protocol->send(Command(0x20));
    EXPECT_TRUE(refused.isReady());
    EXPECT_THROW(runTask(std::move(refused)), CommandQueueFullException);
    EXPECT_EQ(protocol->queueSize(), 10);
    drain();
    // The refused command never reached the wire.
    EXPECT_EQ(port->writes().size(), 11u);
}

TEST_F(ProtocolTest, SilentDeviceFailsEachSendAfterTheLimitAndStillWritesTheRest) {
    useResponder(silent());
    QElapsedTimer clock;
    clock.start();
    auto first = framesWrittenAtFailure(protocol->send(Command(1)), port);
    auto second = framesWrittenAtFailure(protocol->send(Command(2)), port);
    auto third = framesWrittenAtFailure(protocol->send(Command(3)), port);
    for (auto* task : {&first, &second, &third}) {
        // Counted from the call: every send fails while the first or second exchange is
        // still waiting. Counted from its own write, the third would fail only after its
        // frame had gone out, behind two exchanges that each wait the whole limit.
        const int written = runTask(std::move(*task));
        EXPECT_GE(written, 1);
        EXPECT_LE(written, 2);
        EXPECT_GE(clock.elapsed(), 100);
    }
    drain();
    ASSERT_EQ(port->writes().size(), 3u);
    // One by one: each frame only after the previous exchange gave up reading.
    EXPECT_GE(port->writeTimes()[1] - port->writeTimes()[0], 100);
    EXPECT_GE(port->writeTimes()[2] - port->writeTimes()[1], 100);
}

TEST_F(ProtocolTest, TimeInTheQueueCountsTowardsTheLimit) {
    useResponder([](const QByteArray& written, int i) {
        // The first exchange takes 80 ms; the second would be answered 50 ms after its frame.
        return std::vector<Reply>{{i == 0 ? 80ms : 50ms, ack(written.left(1))}};
    });
    QElapsedTimer clock;
    clock.start();
    auto slow = protocol->send(Command(1));
    auto queued = protocol->send(Command(2));
    try {
        runTask(std::move(queued));
        FAIL() << "the queued command should have timed out";
    } catch (const vantrelle::TimeoutException&) {
    }
    // The timeout itself shows the queue time counted: counted from its write, the command
    // would have got its answer at 130 ms. (However late the loop runs, timers fire in the
    // order they are due, so the deadline at 100 ms always comes before that answer.)
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_NO_THROW(runTask(std::move(slow)));
    drain();
    ASSERT_EQ(port->writes().size(), 2u); // written after all, its answer dropped
    EXPECT_GE(port->writeTimes()[1], 75);
}

TEST_F(ProtocolTest, LateAnswerIsFlushedBeforeTheNextCommand) {
    useResponder([](const QByteArray& written, int i) {
        return std::vector<Reply>{{i == 0 ? 150ms : 1ms, ack(written.left(1))}};
    });
    EXPECT_ANY_THROW(runTask(protocol->send(Command(0x0A))));
    drain();
    // The answer to 0x0A lands in the input buffer before the next command is sent.
    ASSERT_TRUE(spinUntil([&] { return port->deliveries() == 1; }));
    const Ack answer = runTask(protocol->send(Command(0x0B)));
    EXPECT_EQ(static_cast<std::uint8_t>(answer.payload().at(0)), 0x0B);
}

// Frames carry no sequence number, so an answer that comes only after the next command's
// frame went out cannot be told from that command's own: the next command takes it, and
// its own answer, late in turn, is flushed before the command after it. One command gets a
// wrong answer; the one after it is right again.
TEST_F(ProtocolTest, AnswerLaterThanTheNextFrameIsTakenByTheNextCommand) {
    useResponder([](const QByteArray& written, int i) {
        if (i < 2)
            return std::vector<Reply>{}; // the test sends these answers itself, late
        return std::vector<Reply>{{0ms, ack(written.left(1))}};
    });
    EXPECT_ANY_THROW(runTask(protocol->send(Command(0x0A))));
    drain();

    auto second = protocol->send(Command(0x0B));
    ASSERT_EQ(port->writes().size(), 2u); // an idle engine writes before send returns
    port->deviceSends(ack(body({0x0A}))); // the answer to 0x0A, after 0x0B went out
    EXPECT_EQ(static_cast<std::uint8_t>(runTask(std::move(second)).payload().at(0)), 0x0A);
    drain();

    port->deviceSends(ack(body({0x0B}))); // the answer to 0x0B, between two exchanges
    const Ack third = runTask(protocol->send(Command(0x0C)));
    EXPECT_EQ(static_cast<std::uint8_t>(third.payload().at(0)), 0x0C);
}

// An extended acknowledgement announces three frames and the last one never comes: the
// command fails like one that was never answered, and the engine goes on.
TEST_F(ProtocolTest, ExtendedAckWhoseContinuationNeverComesTimesOut) {
    useResponder([](const QByteArray& written, int i) {
        if (i == 0)
            return std::vector<Reply>{{0ms, frame(kEackType, body({3}))},
                                      {1ms, frame(1, QByteArray(30, '\x11'))}};
        return std::vector<Reply>{{0ms, ack(written.left(1))}};
    });
    QElapsedTimer clock;
    clock.start();
    try {
        runTask(protocol->send(Command(0x86)));
        FAIL() << "a cut extended acknowledgement must not succeed";
    } catch (const vantrelle::TimeoutException&) {
    } catch (const CommPortTimeoutException&) {
    }
    EXPECT_GE(clock.elapsed(), 100);
    drain();
    const Ack next = runTask(protocol->send(Command(0x31)));
    EXPECT_EQ(static_cast<std::uint8_t>(next.payload().at(0)), 0x31);
}

// The limit given to an engine replaces 100 ms for the wait of a send and for each answer
// frame alike; the product never gives one.
TEST_F(ProtocolTest, AGivenReplyLimitAppliesToTheSendAndToEachFrame) {
    EXPECT_EQ(Protocol::create(std::make_shared<ScriptedPort>())->replyLimit(),
              Protocol::commandTimeout);

    // Answered in two frames, 150 ms apart: well past 100 ms, well within the limit.
    useResponder(
        [](const QByteArray&, int) {
            return std::vector<Reply>{{0ms, frame(kEackType, body({2}))},
                                      {150ms, frame(1, QByteArray(30, '\x22'))}};
        },
        10s);
    EXPECT_EQ(runTask(protocol->send(Command(0x86))).payload().size(), 60);

    useResponder(silent(), 300ms);
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(runTask(protocol->send(Command(1))), vantrelle::TimeoutException);
    EXPECT_GE(clock.elapsed(), 300);
}

TEST_F(ProtocolTest, PortProblemsFailTheCommandAndTheEngineGoesOn) {
    useResponder(answerOnce(-1, {}));
    runTask(protocol->close());
    EXPECT_FALSE(protocol->isOpen());
    EXPECT_EQ(outcome(protocol, Command(1)),
              QStringLiteral("CommPortNotOpenException: The communication port is not open!"));
    EXPECT_TRUE(runTask(protocol->open()));

    port->setWriteLimit(10); // two attempts of 10 bytes each leave the frame short
    EXPECT_EQ(outcome(protocol, Command(1)),
              QStringLiteral("Exception: Failed to send command packet."));
    port->setWriteLimit(-1);
    EXPECT_EQ(outcome(protocol, Command(1)), QStringLiteral("ok"));
    EXPECT_EQ(protocol->id(), QStringLiteral("scripted"));
    EXPECT_EQ(protocol->connectionMethod(), ConnectionMethod::usb);
}

TEST_F(ProtocolTest, DroppingTheEngineWhileCommandsArePendingIsSafe) {
    useResponder([](const QByteArray& written, int i) {
        if (i == 0)
            return std::vector<Reply>{}; // the exchange in flight never gets an answer
        return std::vector<Reply>{{30ms, ack(written.left(1))}};
    });
    std::weak_ptr<ScriptedPort> watchPort = port;
    std::weak_ptr<Protocol> watchProtocol = protocol;
    {
        auto awaited = protocol->send(Command(1));
        protocol->send(Command(2)); // nobody waits for this one
        protocol->send(Command(3));
    }
    port.reset();
    protocol.reset();
    // The pending work finishes on its own, then the engine and its port go away.
    EXPECT_TRUE(spinUntil([&] { return watchProtocol.expired() && watchPort.expired(); }));
}
