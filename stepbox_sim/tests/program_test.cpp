/*
 * End-to-end tests that start the stepbox-sim executable as a child process, read the port it
 * prints on its first line, and talk to it over TCP through the device protocol. SimProcess owns
 * each child and kills it if it still runs when the test ends. The tests check answers shaped by
 * options, knobs sent on standard input, serving on after an input that ends at once, and a normal
 * exit on SIGTERM and SIGINT. They also cover option and script errors with their exit codes, and
 * sensor readings shaped by a script and by faults.
 */
#include "devices/comms/tcp/tcp_comm_port.h"
#include "pad_test_support.h"
#include "devices/protocol/protocol.h"
#include "run_task.h"
#include "sim/pad_model.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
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
    // Standard input has to be redirected before start(); otherwise the child reads from a pipe
    // that tests write to through process().
    explicit SimProcess(QStringList arguments, bool inputFromNullDevice = false) {
        if (inputFromNullDevice)
            m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral(STEPBOX_SIM_EXECUTABLE), arguments);
    }
    ~SimProcess() {
        // Kills and then waits for the state to settle, so the QProcess is never destroyed while
        // its child still runs.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            spinUntil([&] { return m_process.state() == QProcess::NotRunning; });
        }
    }

    // The port from the "listening on 127.0.0.1:PORT" line, or 0.
    quint16 waitForAddress() {
        // Waits for a whole line or for the child to end; a child that dies before printing yields
        // 0, which the tests stop on with ASSERT_NE.
        if (!spinUntil([&] {
                return m_process.canReadLine() || m_process.state() == QProcess::NotRunning;
            }))
            return 0;
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        // The tests pass port 0 to --listen, so the real port is known only from this line; only
        // the loopback address followed by a decimal port matches.
        static const QRegularExpression pattern(
            QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$"));
        const auto match = pattern.match(line);
        // The line that failed to match goes into the failure message.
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

QString writtenFile(const QTemporaryDir& dir, const char* name, const QByteArray& text) {
    QFile file(dir.filePath(QString::fromLatin1(name)));
    // A failed open is recorded but not fatal; the path comes back either way and the test then
    // fails on the program's answer.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return file.fileName();
}

// The program answers from another process on a loaded machine: more than 100 ms may pass.
ProtocolPtr connectTo(quint16 port) {
    // Each exchange waits up to 10 s for an answer.
    auto protocol =
        Protocol::create(std::make_shared<TcpCommPort>(QStringLiteral("127.0.0.1"), port), 10s);
    EXPECT_TRUE(runTask(protocol->open()));
    return protocol;
}

QByteArray send(const ProtocolPtr& protocol, int id, QByteArray payload = {}) {
    // Errors come out of runTask as RecoverableError, which the tests catch to see a Busy answer
    // or a connection that is gone.
    return runTask(protocol->send(Command(id, std::move(payload)))).payload();
}

} // namespace

TEST(StepboxSimProgram, PrintsItsAddressServesThePadAndEndsWithItsInput) {
    SimProcess sim({"--listen", "127.0.0.1:0", "--serial", "4242", "--firmware", "3.1.7", "--alias",
                    "Bench pad", "--type", "1", "--read-stdin"});
    const quint16 port = sim.waitForAddress();
    ASSERT_NE(port, 0);

    const ProtocolPtr protocol = connectTo(port);
    // Only the first 10 bytes of each answer are compared.
    EXPECT_EQ(send(protocol, 0x00).left(10),
              bytes({0x00, 0x01, 0x92, 0x10, 0x00, 0x00, 3, 1, 7, 0}));
    // The alias given by --alias comes back followed by a zero byte.
    EXPECT_EQ(send(protocol, 0x10).left(10), QByteArray("Bench pad\0", 10));

    // A knob changed on standard input applies to the next command; a flood of bytes
    // without a line break before it is dropped, not kept.
    sim.process().write(QByteArray(20000, 'x') + "\nbusy-rate 1\n");
    // Standard input is read asynchronously, so sends are repeated until one fails with Busy;
    // every send that still succeeds returns false and spinUntil tries again.
    EXPECT_TRUE(spinUntil([&] {
        try {
            send(protocol, 0x30);
            return false;
        } catch (const RecoverableError& e) {
            return e.toString().contains(QStringLiteral("Busy"));
        }
    }));

    // The 20000-byte run without a line break has to be reported on stderr.
    EXPECT_TRUE(sim.process().readAllStandardError().contains("ignored a line longer than"));
    // With --read-stdin, closing standard input ends the program, and it must end normally with
    // code 0.
    sim.process().closeWriteChannel();
    ASSERT_TRUE(sim.waitForExit());
    EXPECT_EQ(sim.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.process().exitCode(), 0);
    // After the exit the connection is gone, so a send throws and the protocol reports itself
    // closed.
    EXPECT_THROW(send(protocol, 0x00), RecoverableError) << "the pad went away with the program";
    EXPECT_FALSE(protocol->isOpen());
}

// `stepbox-sim --listen ... &` in a script: its input is /dev/null or a pipe that ends
// at once, and the pad must go on serving regardless.
TEST(StepboxSimProgram, KeepsServingWhenAnInputThatIsNoTerminalEnds) {
    // Both shapes of an input that is already finished: /dev/null, and a pipe written to and
    // closed straight away.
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
        // Byte 1 of this answer echoes the --type value, 1 here.
        EXPECT_EQ(send(protocol, 0x00).at(1), 1);
        // The end of the input was there from the start; an event loop that took it as
        // the end of the program has long ended by now.
        EXPECT_FALSE(sim.waitForExit(300ms));
        // A second exchange after the 300 ms wait shows the pad is still serving.
        EXPECT_EQ(send(protocol, 0x00).at(1), 1);
    }
}

TEST(StepboxSimProgram, EndsCleanlyOnTerminationSignals) {
    // Each signal gets a fresh process; a normal exit with code 0 shows the signal was handled and
    // did not just kill the program.
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        SimProcess sim({"--listen", "127.0.0.1:0", "--type", "5"});
        const quint16 port = sim.waitForAddress();
        ASSERT_NE(port, 0);
        // A throwaway connection shows the pad serves before the signal is sent.
        EXPECT_EQ(send(connectTo(port), 0x00).at(1), 5);
        ::kill(static_cast<pid_t>(sim.process().processId()), signal);
        ASSERT_TRUE(sim.waitForExit());
        EXPECT_EQ(sim.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sim.process().exitCode(), 0);
    }
}

TEST(StepboxSimProgram, ExplainsItselfAndRefusesBadOptions) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString badScript = writtenFile(dir, "bad.txt", "idle 1s\nstep left at 2\n");
    // No case passes --listen, so every run must end on its own: code 0 for help and version, 2
    // for a rejected value or script, 1 for an unknown option.
    const struct {
        QStringList arguments;
        int exitCode;
        QString output; // expected in stdout or stderr
    } cases[] = {
        {{"--help"}, 0, "--disconnect-after"},
        {{"--help"}, 0, "hold right at 0 force 0.7 for 3s"},
        {{"--help"}, 0, "--sensor-fault"},
        {{"--version"}, 0, "stepbox-sim"},
        {{"--listen", "nowhere"}, 2, "--listen"},
        {{"--type", "256"}, 2, "--type"},
        {{"--firmware", "1.2"}, 2, "--firmware"},
        {{"--busy-rate", "1.5"}, 2, "--busy-rate"},
        {{"--latency", "-3"}, 2, "--latency"},
        {{"--step-rate", "11"}, 2, "--step-rate does not take \"11\""},
        {{"--force-range", "0.9-0.2"}, 2, "--force-range does not take \"0.9-0.2\""},
        {{"--sensor-fault", "up.top=dead"}, 2, "\"top\" is not a side"},
        {{"--sensor-fault", "up.left=stuck:5000"}, 2, "--sensor-fault"},
        {{"--script", dir.filePath("missing.txt")}, 2, "missing.txt: No such file"},
        {{"--script", badScript}, 2, "line 2: position 2 is outside -1..1"},
        {{"--no-such-option"}, 1, "no-such-option"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        SimProcess sim(c.arguments);
        ASSERT_TRUE(sim.waitForExit());
        EXPECT_EQ(sim.process().exitCode(), c.exitCode);
        // Both streams are read after the exit and joined, because a case's text may appear on
        // either.
        const QString output = QString::fromUtf8(sim.process().readAllStandardOutput() +
                                                 sim.process().readAllStandardError());
        EXPECT_TRUE(output.contains(c.output)) << output.toStdString();
    }
}

TEST(StepboxSimProgram, PlaysAScriptOnSensorsSetFromTheCommandLineAndStandardInput) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script =
        writtenFile(dir, "long-hold.txt", "hold up at -0.5 force 0.8 for 600s\n");
    // Noise and drift set to 0 make the readings exact, so they can be compared with a model built
    // in this process.
    SimProcess sim({"--listen", "127.0.0.1:0", "--script", script, "--noise", "0",
                    "--drift-per-hour", "0", "--sensor-fault", "up.left=stuck:2100",
                    "--sensor-fault", "down=swapped", "--read-stdin"});
    const quint16 port = sim.waitForAddress();
    ASSERT_NE(port, 0);
    const ProtocolPtr protocol = connectTo(port);
    // Returns the two 16-bit values at offsets 9 and 11 of the answer for one arrow; the checks
    // below show that the first is the left sensor and the second the right.
    const auto sensors = [&](int arrow) {
        const QByteArray state = send(protocol, 0x87, bytes({arrow}));
        return std::pair<int, int>(u16At(state, 9), u16At(state, 11));
    };
    constexpr int kDown = 2, kUp = 3;

    // The same pad in this process: seed 0, no noise or drift, so its idle readings are
    // the program's whenever they are taken.
    const vantrelle::sim::PadModel same;
    using vantrelle::sim::Arrow;
    using vantrelle::sim::Side;
    const auto loaded = [&](Arrow arrow, Side side, double share) {
        const auto sensor = same.sensor(arrow, side);
        // A sensor reads its baseline plus its gain times the share of force it carries, rounded;
        // a share of 0 gives its idle value.
        return static_cast<int>(std::lround(sensor.baseline + sensor.gain * share));
    };
    // With down's wires swapped, the left slot shows the right sensor's idle value and the right
    // slot the left's.
    EXPECT_EQ(sensors(kDown),
              std::pair(loaded(Arrow::down, Side::right, 0), loaded(Arrow::down, Side::left, 0)))
        << "down's wires swapped";
    EXPECT_EQ(sensors(kUp).first, 2100);
    // The script's hold comes down from power-on, a quarter of it on the right.
    const int loadedRight = loaded(Arrow::up, Side::right, 0.8 * 0.25);
    EXPECT_TRUE(spinUntil([&] { return sensors(kUp).second == loadedRight; }));

    // Faults can be changed live on standard input; this stuck value replaces the 2100 set on the
    // command line.
    sim.process().write("fault up.left stuck 1234\n");
    EXPECT_TRUE(spinUntil([&] { return sensors(kUp).first == 1234; }));
    // The bad noise line is refused, but the fault clear after it still applies and lifts both the
    // stuck and the swapped fault.
    sim.process().write("noise 500x\nfault clear\n");
    EXPECT_TRUE(
        spinUntil([&] { return sensors(kDown).first == loaded(Arrow::down, Side::left, 0); }));
    EXPECT_EQ(sensors(kUp), std::pair(loaded(Arrow::up, Side::left, 0.8 * 0.75), loadedRight));
    QByteArray errors;
    // Stderr arrives asynchronously and each read drains what is buffered, so the text is
    // collected across polls.
    EXPECT_TRUE(spinUntil([&] {
        errors += sim.process().readAllStandardError();
        return errors.contains("ignored the line \"noise 500x\": counts from 0 to 500");
    })) << errors.constData();
}
