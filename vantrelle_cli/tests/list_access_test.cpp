// `vantrelle-cli list` over the scripted serial library, in process: the machine's real
// ports are never touched.
#include "arguments.h"
#include "commands.h"
#include "fake_serialport.h"
#include "output.h"
#include "run_task.h"
#include "vantrelle/core/log.h"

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
    vantrelle::ScopedLogSink toStderr([](const QString& line) { Output::err(line + '\n'); });
    auto parsed = parseArguments(QStringList{QStringLiteral("vantrelle-cli")} + arguments);
    Invocation invocation = std::get<Invocation>(parsed);
    QTemporaryFile out, err;
    EXPECT_TRUE(out.open() && err.open());
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = ::dup(1), savedErr = ::dup(2);
    ::dup2(out.handle(), 1);
    ::dup2(err.handle(), 2);
    CliRun result;
    result.exitCode = vantrelle::testing::runTask(runInvocation(invocation, nullptr));
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    out.seek(0);
    err.seek(0);
    result.out = QString::fromUtf8(out.readAll());
    result.err = QString::fromUtf8(err.readAll());
    return result;
}

class CliListAccessTest : public ::testing::Test {
protected:
    void SetUp() override { fakesp::reset(); }
    void TearDown() override { fakesp::reset(); }
};

TEST_F(CliListAccessTest, ARefusedPortIsExplainedOnStandardErrorOnly) {
    fakesp::setPorts({"/dev/ttyACM3"});
    fakesp::failOpen("/dev/ttyACM3", EACCES);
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

} // namespace
} // namespace vantrelle::cli
