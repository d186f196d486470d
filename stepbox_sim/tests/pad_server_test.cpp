/*
 * Runs a pad server in this process and drives it over loopback TCP with the console's own
 * protocol engine and port, checking answers, refusals, injected faults and connection handling.
 * Link pairs a TcpCommPort with a Protocol limited to a reply time. The fixture starts a server on
 * a free port and opens a link to it, and start can be called again to replace both. Faults set on
 * the server shape the answers that follow, and their random draws repeat for a given seed. Two
 * tests write frames through a raw QTcpSocket to control where frames are cut and when the client
 * disconnects.
 */
#include "devices/comms/comm_port_exceptions.h"
#include "devices/comms/tcp/tcp_comm_port.h"
#include "pad_test_support.h"
#include "devices/protocol/exceptions.h"
#include "devices/protocol/protocol.h"
#include "run_task.h"
#include "sim/pad_server.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vantrelle::sim;
using namespace vantrelle::sim::testing;
using namespace vantrelle::devices;
using vantrelle::RecoverableError;
using vantrelle::TimeoutException;
using vantrelle::testing::runTask;
using vantrelle::testing::spinFor;
using vantrelle::testing::spinUntil;

namespace {

// Time enough for an answer from this process's own server on a loaded machine; tests
// about the 100 ms limit give Protocol::commandTimeout instead.
constexpr std::chrono::milliseconds kGenerous = 10s;

// A console-side link to a pad server: the real engine over the real TCP port.
struct Link {
    // replyLimit is how long the engine waits for each answer. kGenerous by default, so a slow
    // machine does not turn a correct answer into a timeout.
    explicit Link(quint16 port, std::chrono::milliseconds replyLimit = kGenerous)
        : port(std::make_shared<TcpCommPort>(QStringLiteral("127.0.0.1"), port)),
          protocol(Protocol::create(this->port, replyLimit)) {}

    bool open() { return runTask(protocol->open()); }
    QByteArray send(int id, QByteArray payload = {}) {
        return runTask(protocol->send(Command(id, std::move(payload)))).payload();
    }
    // "ok", or the text of the failure.
    QString outcome(int id, QByteArray payload = {}) {
        // Only RecoverableError becomes text; any other exception escapes and fails the test.
        try {
            send(id, std::move(payload));
            return QStringLiteral("ok");
        } catch (const RecoverableError& e) {
            return e.toString();
        }
    }

    std::shared_ptr<TcpCommPort> port;
    ProtocolPtr protocol;
};

// The exact text outcome returns when the pad refuses a command as busy.
const QString kBusy = QStringLiteral("NackException: NACK { code: 0x5 desc: Busy");

class PadServerTest : public ::testing::Test {
protected:
    // Replaces any earlier server and link. Port 0 lets the system choose a free port, which is
    // read back through serverPort. A failed ASSERT here only leaves start, so the test itself
    // carries on.
    void start(PadConfig config = {}, std::chrono::milliseconds replyLimit = kGenerous) {
        server = std::make_unique<PadServer>(std::move(config), 1234u);
        ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0));
        link = std::make_unique<Link>(server->serverPort(), replyLimit);
        ASSERT_TRUE(link->open());
    }
    void SetUp() override { start(); }
    void setFaults(Faults faults) { server->setFaults(faults); }

    std::unique_ptr<PadServer> server;
    std::unique_ptr<Link> link;
};

} // namespace

// All six commands are counted, the two refused ones included.
TEST_F(PadServerTest, AnswersTheConsolesEngineOverTcp) {
    EXPECT_EQ(link->send(0x00).left(10),
              bytes({0x00, 0x01, 0x4E, 0x61, 0xBC, 0x00, 0x01, 0x02, 0x0C, 0x00}));
    EXPECT_EQ(link->send(0x10).left(16), QByteArray("Virtual Stepbox\0", 16));
    EXPECT_EQ(link->outcome(0x88, pointPayload(1, 2, 0.38f, 0.5f)),
              "NackException: NACK { code: 0x7 desc: Out of range");
    EXPECT_EQ(link->outcome(0x77), "NackException: NACK { code: 0x2 desc: Unknown command");
    EXPECT_EQ(link->outcome(0x88, pointPayload(1, 2, 0.0f, 0.5f)), "ok");
    EXPECT_EQ(link->send(0x30).at(0), kPendingSensorProfile);
    EXPECT_EQ(server->commandsReceived(), 6);
}

TEST_F(PadServerTest, ATenPointCurveArrivesWholeThroughAnExtendedAcknowledgement) {
    PadConfig config;
    const ThresholdCurve curve = evenCurve(10, 0.05f, 0.07f);
    config.curves[arrowIndex(Arrow::up)] = curve;
    start(config);

    const QByteArray payload = link->send(0x86, bytes({3}));
    // The whole 90 bytes come back as one payload, not only the first frame.
    EXPECT_EQ(payload.size(), 90);
    EXPECT_EQ(payload.at(0), 3) << "the engine keeps the frame count as byte 0";
    const ThresholdCurve decoded = decodeCurve(payload);
    EXPECT_EQ(decoded.points, curve.points);
    EXPECT_EQ(decoded.topHysteresis, curve.topHysteresis);
    EXPECT_NEAR(decoded.bottomHysteresis, curve.bottomHysteresis, 1e-6);
}

TEST_F(PadServerTest, LatencyDelaysEveryAnswerAndBeyondTheLimitTheCommandTimesOut) {
    setFaults({.latency = 40ms});
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(link->outcome(0x00), "ok");
    EXPECT_GE(clock.elapsed(), 40);

    // A second engine on the same port with the real 100 ms command limit; 250 ms of latency
    // exceeds it.
    auto limited = Protocol::create(link->port, Protocol::commandTimeout);
    setFaults({.latency = 250ms});
    const qint64 answered = server->answersSent();
    EXPECT_THROW(runTask(limited->send(Command(0x10))), TimeoutException); // the alias
    // The late answer is flushed away before the next exchange, which gets its own.
    setFaults({});
    // Waits until the late answer has really been sent, so the next exchange has to deal with
    // stale bytes arriving ahead of its own answer.
    ASSERT_TRUE(spinUntil([&] { return server->answersSent() > answered; }));
    spinFor(20ms); // from the server's socket into ours takes far less on one machine
    // These bytes must belong to this command's answer, not to the late one.
    EXPECT_EQ(link->send(0x00).left(3), bytes({0x00, 0x01, 0x4E}));
}

TEST_F(PadServerTest, ABusyPadRefusesAndChangesNothing) {
    // busyRate 1.0 refuses every command; the alias in the refused command must not be applied.
    setFaults({.busyRate = 1.0});
    EXPECT_EQ(link->outcome(0x11, QByteArray("Busy\0", 5)), kBusy);
    setFaults({});
    EXPECT_EQ(server->pad().alias(), QByteArray("Virtual Stepbox"));
    EXPECT_EQ(link->send(0x30).at(0), 0);
}

TEST_F(PadServerTest, LostAndCorruptedAnswersFailTheCommandAfterThePadActedOnIt) {
    const struct {
        const char* what;
        Faults faults;
        QString failure;
    } cases[] = {
        {"corrupted",
         {.corruptRate = 1.0},
         "InvalidChecksum: Received response packet with invalid checksum."},
        {"dropped", {.dropRate = 1.0}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A lost answer is noticed only when the limit passes: a short one here.
        start({}, c.failure.isEmpty() ? 1s : kGenerous);
        setFaults(c.faults);
        try {
            // Either fault acts on the answer alone, so the alias is set even though the command
            // fails.
            link->send(0x11, QByteArray("Lost\0", 5));
            ADD_FAILURE() << "the command succeeded";
        } catch (const RecoverableError& e) {
            if (!c.failure.isEmpty())
                EXPECT_EQ(e.toString(), c.failure);
            else
                EXPECT_TRUE(dynamic_cast<const TimeoutException*>(&e) ||
                            dynamic_cast<const CommPortTimeoutException*>(&e))
                    << e.toString().toStdString();
        }
        EXPECT_EQ(server->pad().alias(), QByteArray("Lost"));
        setFaults({});
        EXPECT_EQ(link->outcome(0x30), "ok") << "the link recovers with the next command";
    }
}

TEST_F(PadServerTest, FaultDrawsRepeatForTheSameSeed) {
    // Each run restarts server and link so that only the seed differs. 24 commands at rate 0.3 for
    // each fault are expected to produce all three outcomes.
    const auto run = [this](quint32 seed) {
        start();
        server->setSeed(seed);
        setFaults({.corruptRate = 0.3, .busyRate = 0.3});
        QStringList outcomes;
        for (int i = 0; i < 24; ++i)
            outcomes << link->outcome(0x30);
        return outcomes;
    };
    const QStringList first = run(7);
    EXPECT_EQ(run(7), first);
    EXPECT_NE(run(8), first);
    EXPECT_TRUE(first.contains("ok"));
    EXPECT_TRUE(first.contains(kBusy));
    EXPECT_TRUE(first.contains("InvalidChecksum: Received response packet with invalid checksum."));
}

TEST_F(PadServerTest, DisconnectAfterNCommandsClosesTheConsolesPort) {
    // The count is per connection, and the third command is answered before the server closes the
    // link.
    setFaults({.disconnectAfter = 3});
    EXPECT_EQ(link->outcome(0x00), "ok");
    EXPECT_EQ(link->outcome(0x10), "ok");
    EXPECT_EQ(link->outcome(0x30), "ok") << "the last command is still answered";
    EXPECT_TRUE(spinUntil([&] { return server->connectionCount() == 0; }));
    // However soon the port notices on its own, a command to a vanished pad fails and
    // leaves the port closed.
    EXPECT_NE(link->outcome(0x00), "ok");
    EXPECT_FALSE(link->port->isOpen());

    // Each connection gets its own count.
    ASSERT_TRUE(link->open());
    EXPECT_EQ(link->outcome(0x00), "ok");
    EXPECT_EQ(link->outcome(0x00), "ok");
    EXPECT_TRUE(link->port->isOpen());
}

TEST_F(PadServerTest, JumpToBootloaderIsAcknowledgedThenTheConnectionDrops) {
    int jumps = 0;
    QObject::connect(server.get(), &PadServer::bootloaderJumpRequested, [&] { ++jumps; });
    // A second client, connected before the jump, shows that only the requesting connection is
    // dropped.
    Link other(server->serverPort());
    ASSERT_TRUE(other.open());
    // Waits for the server to register the second connection, so the later count of 1 shows a drop
    // and not a missing connection.
    EXPECT_TRUE(spinUntil([&] { return server->connectionCount() == 2; }));

    EXPECT_EQ(link->outcome(0x0F), "ok");
    EXPECT_EQ(jumps, 1);
    EXPECT_TRUE(spinUntil([&] { return server->connectionCount() == 1; }));
    EXPECT_NE(link->outcome(0x00), "ok");
    EXPECT_FALSE(link->port->isOpen());
    EXPECT_EQ(other.outcome(0x00), "ok") << "other clients are not affected";
}

TEST_F(PadServerTest, ServesFramesHoweverTheStreamCutsThem) {
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, server->serverPort());
    ASSERT_TRUE(spinUntil([&] { return raw.state() == QAbstractSocket::ConnectedState; }));

    const QByteArray identify = commandFrame(0x00);
    const QByteArray pending = commandFrame(0x30);
    // Command frames are 32 bytes. The writes cut them at 7 and at 31: the first frame arrives in
    // two pieces, the second whole, and the third without its last byte until two answers are
    // back.
    raw.write(identify.left(7));
    spinFor(20ms); // most likely read by the server on its own
    raw.write(identify.mid(7) + pending + identify.left(31));
    ASSERT_TRUE(spinUntil([&] { return raw.bytesAvailable() >= 64; }));
    raw.write(identify.mid(31)); // the last byte of the third frame
    ASSERT_TRUE(spinUntil([&] { return raw.bytesAvailable() >= 96; }));
    // Exactly the three answers, in order: a piece of a frame taken for a command would
    // have brought a refusal or an answer out of place.
    const QByteArray answers = raw.read(96);
    EXPECT_EQ(answers.mid(0, 3), bytes({0x41, 0x00, 0x01}));
    EXPECT_EQ(answers.mid(32, 2), bytes({0x41, 0x00}));
    // The third answer, to a repeated identify, must match the first byte for byte.
    EXPECT_EQ(answers.mid(64, 32), answers.mid(0, 32));
    EXPECT_EQ(server->commandsReceived(), 3);
}

TEST_F(PadServerTest, GoingAwayWithAnswersInFlightIsSafe) {
    // 200 ms of latency with a disconnect after one command: the first answer is still waiting
    // when the client aborts.
    setFaults({.latency = 200ms, .disconnectAfter = 1});
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, server->serverPort());
    ASSERT_TRUE(spinUntil([&] { return raw.state() == QAbstractSocket::ConnectedState; }));
    raw.write(commandFrame(0x00) + commandFrame(0x0F));
    // Of the two frames written, only the first is counted.
    ASSERT_TRUE(spinUntil([&] { return server->commandsReceived() == 1; }));

    // The client vanishes first, then the server itself, each while an answer waits.
    raw.abort();
    spinFor(50ms);
    Link late(server->serverPort());
    ASSERT_TRUE(late.open());
    // A frame written straight through the port: the engine awaits no answer, and the server is
    // destroyed while that answer is delayed.
    runTask(late.port->write(commandFrame(0x00)));
    ASSERT_TRUE(spinUntil([&] { return server->commandsReceived() == 2; }));
    server.reset();
    spinFor(300ms);
    // Once the server is gone, the link's next command fails and leaves its port closed.
    EXPECT_NE(late.outcome(0x00), "ok");
    EXPECT_FALSE(late.port->isOpen());
}
