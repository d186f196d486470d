// `vantrelle-cli list` over the scripted serial library, in process: the machine's real
// ports are never touched.
#include "arguments.h"
#include "commands.h"
#include "fake_serialport.h"
#include "output.h"
#include "run_task.h"
#include "sim/pad_server.h"
#include "vantrelle/core/log.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vantrelle::cli {
namespace {

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs one command line as the program does (log lines on standard error), with standard
// output and error caught in files.
CliRun run(const QStringList& arguments) {
    // The sink lives for the whole call. Log lines therefore reach Output::err while standard
    // error points at the capture file, and stop once run returns.
    vantrelle::ScopedLogSink toStderr([](const QString& line) { Output::err(line + '\n'); });
    auto parsed = parseArguments(QStringList{QStringLiteral("vantrelle-cli")} + arguments);
    // std::get throws std::bad_variant_access when parsing gave anything but an Invocation, so run
    // only accepts command lines that parse to a command.
    Invocation invocation = std::get<Invocation>(parsed);
    QTemporaryFile out, err;
    EXPECT_TRUE(out.open() && err.open());
    // Flushing before the swap keeps text buffered earlier out of the files. Flushing after the
    // run moves the command's buffered output into them before the descriptors are put back.
    std::fflush(stdout);
    std::fflush(stderr);
    // dup keeps the test's own standard output and error. dup2 then points descriptors 1 and 2 at
    // the temporary files, so stdio writes and direct writes both land there.
    const int savedOut = ::dup(1), savedErr = ::dup(2);
    ::dup2(out.handle(), 1);
    ::dup2(err.handle(), 2);
    CliRun result;
    // runTask drives the invocation's task to its end, and its result is the exit code.
    result.exitCode = vantrelle::testing::runTask(runInvocation(invocation, nullptr));
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    // The writes through descriptors 1 and 2 moved the offset they share with the files to the
    // end. Seeking to the start is needed before readAll.
    out.seek(0);
    err.seek(0);
    result.out = QString::fromUtf8(out.readAll());
    result.err = QString::fromUtf8(err.readAll());
    return result;
}

class CliListAccessTest : public ::testing::Test {
protected:
    // Resetting on both sides keeps scripted ports, open failures and counters from one test out
    // of the next.
    void SetUp() override { fakesp::reset(); }
    void TearDown() override { fakesp::reset(); }
};

TEST_F(CliListAccessTest, ARefusedPortIsExplainedOnStandardErrorOnly) {
    fakesp::setPorts({"/dev/ttyACM3"});
    fakesp::failOpen("/dev/ttyACM3", EACCES);
    // Checks both the text and the JSON form. The hint must appear once, on standard error only,
    // and a refused port still leaves list with exit code 0.
    for (const QStringList& arguments : {QStringList{"list"}, QStringList{"--json", "list"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const CliRun result = run(arguments);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_FALSE(result.out.contains(QStringLiteral("refused"))) << result.out.toStdString();
        const qsizetype hint =
            result.err.indexOf(QStringLiteral("Access to /dev/ttyACM3 was refused"));
        EXPECT_GE(hint, 0) << result.err.toStdString();
        EXPECT_EQ(result.err.count(QStringLiteral("was refused")), 1);
        EXPECT_TRUE(result.err.endsWith(QLatin1Char('\n')));
    }
}

TEST_F(CliListAccessTest, ABusyPortGetsNoAccessHint) {
    fakesp::setPorts({"/dev/ttyACM3"});
    fakesp::failOpen("/dev/ttyACM3", EBUSY);
    const CliRun result = run({"list"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.err.contains(QStringLiteral("refused"))) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("no devices found")));
}

// A desk with an Arduino-like board, the machine's UART, a Bluetooth port and, where a
// test wants one, a pad.
class CliDeskTest : public CliListAccessTest {
protected:
    // The pad listens on a free local port before any setDesk, which gives that port to the pad's
    // entry among the scripted ports.
    void SetUp() override {
        CliListAccessTest::SetUp();
        ASSERT_TRUE(m_pad.listen(QHostAddress::LocalHost, 0));
    }
    // Without the pad, three ports remain and none is a pad's; with it, the pad's port comes
    // first.
    void setDesk(bool withPad) {
        std::vector<fakesp::PortDetails> ports;
        if (withPad)
            ports.push_back(
                {"/dev/ttyACM0", fakesp::Transport::usb, 0x0483, 0x5740, m_pad.serverPort()});
        ports.push_back({"/dev/ttyACM1", fakesp::Transport::usb, 0x2341, 0x0043});
        ports.push_back({"/dev/ttyS0", fakesp::Transport::native, -1, -1});
        ports.push_back({"/dev/rfcomm0", fakesp::Transport::bluetooth, -1, -1});
        fakesp::setMachine(ports);
    }
    static int opened(const char* port) { return fakesp::portCounters(port).opens; }
    static int written(const char* port) { return fakesp::portCounters(port).writes; }

    sim::PadServer m_pad;
};

// Counters are not reset between runs in one test. The --all-ports checks of exactly one open and
// one write per port therefore rely on the earlier runs having opened nothing.
TEST_F(CliDeskTest, ListLeavesOtherDevicesAloneAndSaysHowManyPortsWereNotChecked) {
    setDesk(false);
    const CliRun text = run({"list"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out, QString());
    EXPECT_TRUE(text.err.contains(
        QStringLiteral("3 serial ports were not checked: they are not a pad's USB serial ports.")))
        << text.err.toStdString();
    EXPECT_TRUE(text.err.contains(QStringLiteral("--all-ports")));
    EXPECT_EQ(fakesp::counters().opens, 0);

    // Standard output stays the list scripts parse; the count is a field on standard error.
    const CliRun json = run({"--json", "list"});
    EXPECT_EQ(json.out, QStringLiteral("[]\n"));
    // The count must arrive as one JSON object on the last line of standard error.
    const QString last = json.err.trimmed().split(QLatin1Char('\n')).last();
    const QJsonObject note = QJsonDocument::fromJson(last.toUtf8()).object();
    EXPECT_EQ(note.value(QStringLiteral("uncheckedSerialPorts")).toInt(), 3) << last.toStdString();

    // With --all-ports every port is opened and asked, as before; nothing was left out.
    const CliRun all = run({"--all-ports", "list"});
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_FALSE(all.err.contains(QStringLiteral("not checked"))) << all.err.toStdString();
    for (const char* port : {"/dev/ttyACM1", "/dev/ttyS0", "/dev/rfcomm0"}) {
        EXPECT_EQ(opened(port), 1) << port;
        EXPECT_EQ(written(port), 1) << port;
    }
}

TEST_F(CliDeskTest, APadIsListedAndTheNoteStaysAway) {
    setDesk(true);
    const CliRun result = run({"list"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out.startsWith(QStringLiteral("/dev/ttyACM0"))) << result.out.toStdString();
    EXPECT_FALSE(result.err.contains(QStringLiteral("not checked"))) << result.err.toStdString();
    EXPECT_EQ(opened("/dev/ttyACM1") + opened("/dev/ttyS0") + opened("/dev/rfcomm0"), 0);
}

TEST_F(CliDeskTest, ACommandNamingAPortOpensThatPortOnly) {
    setDesk(true);
    const CliRun curve = run({"curve", "/dev/ttyACM0", "left"});
    EXPECT_EQ(curve.exitCode, 0) << curve.err.toStdString();
    EXPECT_GE(written("/dev/ttyACM0"), 2); // identified, then asked for the curve
    // Every open in the run was on the pad's port, so no other port was touched.
    EXPECT_EQ(fakesp::counters().opens, opened("/dev/ttyACM0"));

    // A port that is not a pad's is not opened even when named, and the user hears why.
    const CliRun other = run({"info", "/dev/ttyACM1"});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_TRUE(other.err.contains(QStringLiteral("not a pad's USB serial port")))
        << other.err.toStdString();
    EXPECT_TRUE(other.err.contains(QStringLiteral("--all-ports")));
    EXPECT_EQ(opened("/dev/ttyACM1"), 0);

    // With --all-ports the named port is opened once and the command still fails with exit 1; the
    // other two ports stay unopened.
    const CliRun asked = run({"--all-ports", "info", "/dev/ttyACM1"});
    EXPECT_EQ(asked.exitCode, 1);
    EXPECT_EQ(opened("/dev/ttyACM1"), 1);
    EXPECT_EQ(opened("/dev/ttyS0") + opened("/dev/rfcomm0"), 0);
}

TEST_F(CliDeskTest, APadInUseByAnotherProgramIsNotFoughtOver) {
    setDesk(true);
    fakesp::failOpen("/dev/ttyACM0", EBUSY); // held open exclusively elsewhere
    const CliRun info = run({"info", "/dev/ttyACM0"});
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_TRUE(info.err.contains(QStringLiteral("\"/dev/ttyACM0\" is in use by another program")))
        << info.err.toStdString();
    const CliRun list = run({"list"});
    EXPECT_TRUE(list.err.contains(QStringLiteral("/dev/ttyACM0 is in use by another program.")))
        << list.err.toStdString();
    // Nothing was written to the pad's port in either run, since every open of it failed.
    EXPECT_EQ(written("/dev/ttyACM0"), 0);
}

} // namespace
} // namespace vantrelle::cli
