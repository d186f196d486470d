#include "comms/tcp/tcp_comm_port.h"
#include "pad_test_support.h"
#include "protocol/protocol.h"
#include "run_task.h"

#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vantrelle::devices;
using namespace vantrelle::sim::testing;
using vantrelle::RecoverableError;
using vantrelle::testing::runTask;
using vantrelle::testing::spinUntil;

namespace {

// The stepbox-sim program, started for one test and never left running after it.
class SimProcess {
public:
    explicit SimProcess(QStringList arguments, bool inputFromNullDevice = false) {
        if (inputFromNullDevice)
            m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral(STEPBOX_SIM_EXECUTABLE), arguments);
    }
    ~SimProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            spinUntil([&] { return m_process.state() == QProcess::NotRunning; });
        }
    }

    // The port from the "listening on 127.0.0.1:PORT" line, or 0.
    quint16 waitForAddress() {
        if (!spinUntil([&] {
                return m_process.canReadLine() || m_process.state() == QProcess::NotRunning;
            }))
            return 0;
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        static const QRegularExpression pattern(
            QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$"));
        const auto match = pattern.match(line);
        EXPECT_TRUE(match.hasMatch()) << line.toStdString();
        return match.hasMatch() ? static_cast<quint16>(match.captured(1).toUInt()) : 0;
    }

    bool waitForExit(std::chrono::milliseconds limit = 30s) {
        return spinUntil([&] { return m_process.state() == QProcess::NotRunning; }, limit);
    }

    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

// The program answers from another process on a loaded machine: more than 100 ms may pass.
ProtocolPtr connectTo(quint16 port) {
    auto protocol = Protocol::create(
        std::make_shared<TcpCommPort>(QStringLiteral("127.0.0.1"), port), 10s);
    EXPECT_TRUE(runTask(protocol->open()));
    return protocol;
}

QByteArray send(const ProtocolPtr& protocol, int id, QByteArray payload = {}) {
    return runTask(protocol->send(Command(id, std::move(payload)))).payload();
}

} // namespace

TEST(StepboxSimProgram, PrintsItsAddressServesThePadAndEndsWithItsInput) {
    SimProcess sim({"--listen", "127.0.0.1:0", "--serial", "4242", "--firmware", "3.1.7", "--alias",
                    "Bench pad", "--type", "1", "--read-stdin"});
    const quint16 port = sim.waitForAddress();
    ASSERT_NE(port, 0);

    const ProtocolPtr protocol = connectTo(port);
    EXPECT_EQ(send(protocol, 0x00).left(10),
              bytes({0x00, 0x01, 0x92, 0x10, 0x00, 0x00, 3, 1, 7, 0}));
    EXPECT_EQ(send(protocol, 0x10).left(10), QByteArray("Bench pad\0", 10));

    // A knob changed on standard input applies to the next command; a flood of bytes
    // without a line break before it is dropped, not kept.
    sim.process().write(QByteArray(20000, 'x') + "\nbusy-rate 1\n");
    EXPECT_TRUE(spinUntil(
        [&] {
            try {
                send(protocol, 0x30);
                return false;
            } catch (const RecoverableError& e) {
                return e.toString().contains(QStringLiteral("Busy"));
            }
        }));

    EXPECT_TRUE(sim.process().readAllStandardError().contains("ignored a line longer than"));
    sim.process().closeWriteChannel();
    ASSERT_TRUE(sim.waitForExit());
    EXPECT_EQ(sim.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.process().exitCode(), 0);
    EXPECT_THROW(send(protocol, 0x00), RecoverableError) << "the pad went away with the program";
    EXPECT_FALSE(protocol->isOpen());
}

// `stepbox-sim --listen ... &` in a script: its input is /dev/null or a pipe that ends
// at once, and the pad must go on serving regardless.
TEST(StepboxSimProgram, KeepsServingWhenAnInputThatIsNoTerminalEnds) {
    for (const bool fromNullDevice : {true, false}) {
        SCOPED_TRACE(fromNullDevice ? "/dev/null" : "closed pipe");
        SimProcess sim({"--listen", "127.0.0.1:0", "--type", "1"}, fromNullDevice);
        if (!fromNullDevice) {
            sim.process().write("busy-rate 1\n"); // not read: no terminal, no --read-stdin
            sim.process().closeWriteChannel();
        }
        const quint16 port = sim.waitForAddress();
        ASSERT_NE(port, 0);
        const ProtocolPtr protocol = connectTo(port);
        EXPECT_EQ(send(protocol, 0x00).at(1), 1);
        // The end of the input was there from the start; an event loop that took it as
        // the end of the program has long ended by now.
        EXPECT_FALSE(sim.waitForExit(300ms));
        EXPECT_EQ(send(protocol, 0x00).at(1), 1);
    }
}

TEST(StepboxSimProgram, EndsCleanlyOnTerminationSignals) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        SimProcess sim({"--listen", "127.0.0.1:0", "--type", "5"});
        const quint16 port = sim.waitForAddress();
        ASSERT_NE(port, 0);
        EXPECT_EQ(send(connectTo(port), 0x00).at(1), 5);
        ::kill(static_cast<pid_t>(sim.process().processId()), signal);
        ASSERT_TRUE(sim.waitForExit());
        EXPECT_EQ(sim.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sim.process().exitCode(), 0);
    }
}

TEST(StepboxSimProgram, ExplainsItselfAndRefusesBadOptions) {
    const struct {
        QStringList arguments;
        int exitCode;
        QString output; // expected in stdout or stderr
    } cases[] = {
        {{"--help"}, 0, "--disconnect-after"},    {{"--version"}, 0, "stepbox-sim"},
        {{"--listen", "nowhere"}, 2, "--listen"}, {{"--type", "256"}, 2, "--type"},
        {{"--firmware", "1.2"}, 2, "--firmware"}, {{"--busy-rate", "1.5"}, 2, "--busy-rate"},
        {{"--latency", "-3"}, 2, "--latency"},    {{"--no-such-option"}, 1, "no-such-option"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        SimProcess sim(c.arguments);
        ASSERT_TRUE(sim.waitForExit());
        EXPECT_EQ(sim.process().exitCode(), c.exitCode);
        const QString output = QString::fromUtf8(sim.process().readAllStandardOutput() +
                                                 sim.process().readAllStandardError());
        EXPECT_TRUE(output.contains(c.output)) << output.toStdString();
    }
}
