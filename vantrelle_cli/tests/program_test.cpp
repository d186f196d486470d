// Runs the built vantrelle-cli against a virtual pad served from this process. Every run
// passes --no-serial: the machine's own serial ports are never scanned or opened.

#include "local_https_server.h"
#include "local_ports.h"
#include "run_task.h"
#include "sim/pad_server.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using vantrelle::sim::Arrow;
using vantrelle::sim::PadConfig;
using vantrelle::sim::PadServer;
using vantrelle::testing::spinUntil;

namespace {

struct CliRun {
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

// What every run of the program gets: time enough for answers from this process's own
// pad on a loaded machine, and a catalogue host where nothing can listen, so that no run
// ever reaches the real one.
QProcessEnvironment programEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTRELLE_REPLY_LIMIT_MS"), QStringLiteral("10000"));
    environment.insert(QStringLiteral("VANTRELLE_MANIFEST_HOST"), QStringLiteral("127.0.0.1:0"));
    return environment;
}

// A FIFO filled to the brim, for the program's standard output or error: its first write
// there blocks, so the program stays alive at that point until the test drains the FIFO.
// What it did before writing (closing the pad, say) can be seen from the pad's side while
// the process still runs, where the kernel's own clean-up at exit cannot stand in for it.
class BlockedPipe {
public:
    BlockedPipe() {
        EXPECT_TRUE(m_dir.isValid());
        const QByteArray path = QFile::encodeName(this->path());
        EXPECT_EQ(::mkfifo(path.constData(), 0600), 0);
        m_read = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
        m_write = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
        EXPECT_GE(m_read, 0);
        EXPECT_GE(m_write, 0);
        const QByteArray chunk(4096, '#');
        ssize_t written = 0;
        while ((written = ::write(m_write, chunk.constData(), chunk.size())) > 0)
            m_filler += written;
    }
    ~BlockedPipe() {
        if (m_write >= 0)
            ::close(m_write);
        if (m_read >= 0)
            ::close(m_read);
    }
    BlockedPipe(const BlockedPipe&) = delete;
    BlockedPipe& operator=(const BlockedPipe&) = delete;

    QString path() const { return m_dir.filePath(QStringLiteral("fifo")); }

    // Lets the program go on and returns what it wrote, once it has closed its end.
    QByteArray drain() {
        ::close(std::exchange(m_write, -1));
        QByteArray all;
        bool ended = false;
        spinUntil(
            [&] {
                char buffer[4096];
                ssize_t n = 0;
                while ((n = ::read(m_read, buffer, sizeof buffer)) > 0)
                    all.append(buffer, n);
                ended = n == 0;
                return ended;
            },
            60s);
        EXPECT_TRUE(ended) << "the program kept its end of the FIFO open";
        return all.mid(m_filler);
    }

private:
    QTemporaryDir m_dir;
    int m_read = -1;
    int m_write = -1;
    qint64 m_filler = 0;
};

// Starts the program with --no-serial before everything else. The test's event loop
// keeps running meanwhile, so the pad served from this process can answer.
class CliProcess {
public:
    explicit CliProcess(const QStringList& arguments,
                        const QProcessEnvironment& environment = programEnvironment(),
                        const BlockedPipe* blockedOut = nullptr,
                        const BlockedPipe* blockedErr = nullptr) {
        m_process.setProcessEnvironment(environment);
        if (blockedOut)
            m_process.setStandardOutputFile(blockedOut->path(), QIODevice::Append);
        if (blockedErr)
            m_process.setStandardErrorFile(blockedErr->path(), QIODevice::Append);
        m_process.start(QStringLiteral(VANTRELLE_CLI_EXECUTABLE),
                        QStringList{QStringLiteral("--no-serial")} + arguments);
    }
    ~CliProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            spinUntil([&] { return m_process.state() == QProcess::NotRunning; });
        }
    }

    CliRun finish() {
        EXPECT_TRUE(spinUntil([&] { return m_process.state() == QProcess::NotRunning; }, 60s))
            << "vantrelle-cli did not end";
        return {m_process.exitCode(), m_process.exitStatus() == QProcess::CrashExit,
                m_out + QString::fromUtf8(m_process.readAllStandardOutput()),
                QString::fromUtf8(m_process.readAllStandardError())};
    }

    // The lines printed so far, waiting until there are at least `count`.
    QStringList waitForLines(int count) {
        spinUntil(
            [&] {
                m_out += QString::fromUtf8(m_process.readAllStandardOutput());
                return m_out.count(QLatin1Char('\n')) >= count ||
                       m_process.state() == QProcess::NotRunning;
            },
            60s);
        return m_out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
    QString m_out;
};

CliRun runCli(const QStringList& arguments,
              const QProcessEnvironment& environment = programEnvironment()) {
    return CliProcess(arguments, environment).finish();
}

QJsonValue parseJson(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}


class CliProgramTest : public ::testing::Test {
protected:
    void SetUp() override { serve(PadConfig{}); }

    void serve(PadConfig config) {
        m_server = std::make_unique<PadServer>(std::move(config), 1u);
        ASSERT_TRUE(m_server->listen(QHostAddress::LocalHost, 0));
        // A pinned clock keeps the live readings and power figures still.
        m_server->pad().setClock([] { return 5000ms; });
    }

    QString endpoint() const { return QStringLiteral("127.0.0.1:%1").arg(m_server->serverPort()); }
    QString device() const { return QStringLiteral("tcp:") + endpoint(); }
    PadServer& server() { return *m_server; }

    // Runs with the virtual pad in discovery.
    CliRun cli(const QStringList& arguments) {
        return runCli(QStringList{QStringLiteral("--connect"), endpoint()} + arguments);
    }
    CliRun cliJson(const QStringList& arguments) {
        return cli(QStringList{QStringLiteral("--json")} + arguments);
    }

    // Whether the pad's second connection (discovery's is the first) has ended while the
    // program, held at a write by a BlockedPipe, still runs.
    bool padClosedWhileRunning(const CliProcess& process) {
        const bool closed = spinUntil([&] {
            return server().commandsReceived() >= 2 && server().connectionCount() == 0;
        });
        return closed && process.running();
    }

    std::vector<vantrelle::sim::CurvePoint> leftPoints() {
        return server().pad().curve(Arrow::left).points;
    }

    std::unique_ptr<PadServer> m_server;
};

TEST_F(CliProgramTest, ListShowsEachAnsweringDeviceInDiscoveryOrder) {
    PadServer other(PadConfig{.serialNumber = 77, .firmware = {3, 0, 1}, .deviceType = 9}, 1u);
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const QString otherEndpoint = QStringLiteral("127.0.0.1:%1").arg(other.serverPort());
    const QStringList connect = {"--connect", endpoint(), "--connect", otherEndpoint};

    const CliRun text = runCli(connect + QStringList{"list"});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    const QStringList lines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << text.out.toStdString();
    EXPECT_THAT(
        lines[0].split(' ', Qt::SkipEmptyParts),
        ::testing::ElementsAre(device(), "stepbox", "12345678", "1.2.12", "Virtual", "Stepbox"));
    EXPECT_THAT(lines[1].split(' ', Qt::SkipEmptyParts),
                ::testing::ElementsAre("tcp:" + otherEndpoint, "unknown", "77", "3.0.1"));

    const CliRun json = runCli(QStringList{"--json"} + connect + QStringList{"list"});
    EXPECT_EQ(json.exitCode, 0);
    const QJsonArray devices = parseJson(json.out).toArray();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].toObject(), (QJsonObject{{"id", device()},
                                                  {"deviceType", "stepbox"},
                                                  {"serialNumber", 12345678},
                                                  {"version", "1.2.12"},
                                                  {"alias", "Virtual Stepbox"}}));
    EXPECT_EQ(devices[1].toObject(), (QJsonObject{{"id", "tcp:" + otherEndpoint},
                                                  {"deviceType", "unknown"},
                                                  {"serialNumber", 77},
                                                  {"version", "3.0.1"}}));
}

TEST_F(CliProgramTest, InfoShowsIdentityAndAlias) {
    const CliRun text = cli({"info", device()});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_EQ(text.out, QStringLiteral("id:             %1\n"
                                       "type:           stepbox\n"
                                       "serial number:  12345678\n"
                                       "firmware:       1.2.12\n"
                                       "alias:          Virtual Stepbox\n")
                            .arg(device()));
    const CliRun json = cliJson({"info", device()});
    EXPECT_EQ(parseJson(json.out).toObject().value("serialNumber").toInteger(), 12345678);
    EXPECT_EQ(parseJson(json.out).toObject().value("alias").toString(), "Virtual Stepbox");
}

// The pad is closed by the program itself once the command is done, not by the kernel
// when the process ends: the program is held at its first write (the result comes after
// the pad's work), and the pad sees its second connection end meanwhile.
TEST_F(CliProgramTest, TheProgramClosesThePadBeforeItEnds) {
    BlockedPipe out;
    CliProcess info({"--connect", endpoint(), "info", device()}, programEnvironment(), &out);
    EXPECT_TRUE(padClosedWhileRunning(info));
    const QByteArray printed = out.drain();
    const CliRun run = info.finish();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(printed.startsWith("id:             " + device().toUtf8())) << printed.toStdString();
}

TEST_F(CliProgramTest, AliasIsPrintedExactlyAsThePadHasIt) {
    const QString alias = QStringLiteral("<b>\"P&amp;d\"</b> \u00e9 ");
    PadConfig config;
    config.alias = alias;
    serve(config);

    const CliRun text = cli({"alias", device()});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_EQ(text.out, alias + "\n");
    const CliRun json = cliJson({"alias", device()});
    EXPECT_EQ(parseJson(json.out).toObject(), (QJsonObject{{"alias", alias}}));
}

TEST_F(CliProgramTest, SettingTheAliasLeavesAPendingChangeThatSaveKeeps) {
    const CliRun set = cli({"alias", device(), "Stage left"});
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
    EXPECT_THAT(set.out.toStdString(), HasSubstr("alias set to \"Stage left\""));
    EXPECT_EQ(server().pad().alias(), QByteArray("Stage left"));

    EXPECT_EQ(cli({"pending", device()}).out, QStringLiteral("alias\n"));
    EXPECT_EQ(parseJson(cliJson({"pending", device()}).out).toObject(),
              (QJsonObject{{"pendingChanges", QJsonArray{"alias"}}}));

    const CliRun save = cliJson({"save", device()});
    EXPECT_EQ(save.exitCode, 0) << save.err.toStdString();
    EXPECT_EQ(parseJson(save.out).toObject(), (QJsonObject{{"saved", QJsonArray{"alias"}}}));
    EXPECT_EQ(server().pad().savedAlias(), QByteArray("Stage left"));
    EXPECT_EQ(cli({"pending", device()}).out, QStringLiteral("none\n"));
    EXPECT_EQ(cli({"save", device()}).out, QStringLiteral("nothing was pending\n"));
}

TEST_F(CliProgramTest, DiscardRestoresTheSavedSettings) {
    ASSERT_EQ(cli({"alias", device(), "Scratch"}).exitCode, 0);
    ASSERT_EQ(cli({"curve", device(), "left", "remove", "1"}).exitCode, 0);

    const CliRun discard = cli({"discard", device()});
    EXPECT_EQ(discard.exitCode, 0) << discard.err.toStdString();
    EXPECT_EQ(discard.out, QStringLiteral("discarded: alias, sensorProfile\n"));
    EXPECT_EQ(server().pad().alias(), QByteArray("Virtual Stepbox"));
    EXPECT_EQ(server().pad().curve(Arrow::left), server().pad().savedCurve(Arrow::left));
    EXPECT_EQ(server().pad().pendingChanges(), 0);
}

TEST_F(CliProgramTest, PowerPrintsTheNineFigures) {
    const auto figures = server().pad().powerStats();
    const CliRun text = cli({"power", device()});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    QString expected;
    QJsonObject expectedJson;
    for (int i = 0; i < 9; ++i) {
        expected += QStringLiteral("value%1:  %2\n").arg(i).arg(figures[i]);
        expectedJson.insert(QStringLiteral("value%1").arg(i), figures[i]);
    }
    EXPECT_EQ(text.out, expected);
    EXPECT_EQ(parseJson(cliJson({"power", device()}).out).toObject(), expectedJson);
}

TEST_F(CliProgramTest, StateReadsOneArrowOnce) {
    const auto reading = server().pad().arrowReading(Arrow::down);
    const CliRun json = cliJson({"state", device(), "down"});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject state = parseJson(json.out).toObject();
    EXPECT_EQ(state.value("pressed").toBool(), reading.pressed);
    EXPECT_EQ(static_cast<float>(state.value("position").toDouble()), reading.position);
    EXPECT_EQ(static_cast<float>(state.value("force").toDouble()), reading.force);
    EXPECT_EQ(state.value("leftSensor").toInt(), reading.leftSensor);
    EXPECT_EQ(state.value("rightSensor").toInt(), reading.rightSensor);

    // The text shows the same shortest forms as the JSON.
    const auto shortest = [&](const char* key) {
        return QString::number(state.value(key).toDouble(), 'g', QLocale::FloatingPointShortest);
    };
    const CliRun text = cli({"state", device(), "down"});
    EXPECT_EQ(text.out,
              QStringLiteral("pressed=%1 position=%2 force=%3 leftSensor=%4 "
                             "rightSensor=%5\n")
                  .arg(reading.pressed ? "true" : "false", shortest("position"), shortest("force"))
                  .arg(reading.leftSensor)
                  .arg(reading.rightSensor));
}

TEST_F(CliProgramTest, WatchPrintsReadingsUntilASignalThenClosesTheDevice) {
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        CliProcess watch({"--connect", endpoint(), "--json", "state", device(), "left", "--watch",
                          "--interval", "10"});
        const QStringList lines = watch.waitForLines(3);
        ASSERT_GE(lines.size(), 3) << "signal " << signalNumber;
        EXPECT_EQ(server().connectionCount(), 1);
        watch.signal(signalNumber);
        const CliRun run = watch.finish();
        EXPECT_FALSE(run.crashed) << "signal " << signalNumber;
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.err, QString());
        // One JSON object per line, each a whole reading.
        for (const QString& line : run.out.split('\n', Qt::SkipEmptyParts))
            EXPECT_EQ(parseJson(line).toObject().keys(),
                      (QStringList{"force", "leftSensor", "position", "pressed", "rightSensor"}));
        // The kernel would close the connection at exit too; that the program closes the
        // pad itself on this path (the same one as every pad command) is shown by
        // ARefusedEditPrintsThePadsRefusalAfterClosingThePad.
        EXPECT_TRUE(spinUntil([&] { return server().connectionCount() == 0; }))
            << "the device was left open after signal " << signalNumber;
    }
}

TEST_F(CliProgramTest, WatchEndsQuietlyWhenItsReaderGoesAway) {
    // vantrelle-cli ... --watch | head -n 3
    QProcess head;
    QProcess watch;
    watch.setStandardOutputProcess(&head);
    head.start(QStringLiteral("head"), {"-n", "3"});
    watch.start(QStringLiteral(VANTRELLE_CLI_EXECUTABLE),
                {"--no-serial", "--connect", endpoint(), "state", device(), "right", "--watch",
                 "--interval", "0"});
    EXPECT_TRUE(spinUntil([&] { return watch.state() == QProcess::NotRunning; }, 60s));
    EXPECT_EQ(watch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watch.exitCode(), 0) << watch.readAllStandardError().toStdString();
    EXPECT_TRUE(spinUntil([&] { return head.state() == QProcess::NotRunning; }));
    EXPECT_EQ(head.readAllStandardOutput().count('\n'), 3);
    EXPECT_TRUE(spinUntil([&] { return server().connectionCount() == 0; }));
    if (watch.state() != QProcess::NotRunning)
        watch.kill();
}

TEST_F(CliProgramTest, CurvePrintsHysteresisAndPoints) {
    // Two points come in a single frame, so every value arrives exactly as the pad has it.
    PadConfig config;
    config.curves[vantrelle::sim::arrowIndex(Arrow::up)] = {
        0.05f, 0.06f, {{-1.0f, 0.5f}, {0.38f, 0.25f}}};
    serve(config);

    const CliRun text = cli({"curve", device(), "up"});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_EQ(text.out, QStringLiteral("bottomHysteresis: 0.05\n"
                                       "topHysteresis: 0.06\n"
                                       "index  position  force\n"
                                       "0      -1        0.5\n"
                                       "1      0.38      0.25\n"));
    const CliRun json = cliJson({"curve", device(), "up"});
    EXPECT_EQ(
        parseJson(json.out).toObject(),
        (QJsonObject{{"bottomHysteresis", 0.05},
                     {"topHysteresis", 0.06},
                     {"points", QJsonArray{QJsonObject{{"position", -1}, {"force", 0.5}},
                                           QJsonObject{{"position", 0.38}, {"force", 0.25}}}}}));
}

TEST_F(CliProgramTest, CurveEditsReachThePadAndPrintWhatItHoldsAfterwards) {
    const CliRun add = cliJson({"curve", device(), "left", "add", "0", "0.3"});
    EXPECT_EQ(add.exitCode, 0) << add.err.toStdString();
    ASSERT_EQ(leftPoints().size(), 5u);
    EXPECT_EQ(leftPoints()[2], (vantrelle::sim::CurvePoint{0.0f, 0.3f}));
    const QJsonObject added = parseJson(add.out).toObject();
    EXPECT_EQ(added.value("index").toInt(), 2);
    EXPECT_EQ(added.value("points").toArray().size(), 5);
    EXPECT_EQ(added.value("points").toArray()[2].toObject(),
              (QJsonObject{{"position", 0}, {"force", 0.3}}));

    const CliRun move = cli({"curve", device(), "left", "move", "1", "-0.5", "0.45"});
    EXPECT_EQ(move.exitCode, 0) << move.err.toStdString();
    EXPECT_THAT(move.out.toStdString(), StartsWith("moved point 1\nbottomHysteresis: "));
    EXPECT_EQ(leftPoints()[1], (vantrelle::sim::CurvePoint{-0.5f, 0.45f}));

    const CliRun remove = cli({"curve", device(), "left", "remove", "2"});
    EXPECT_EQ(remove.exitCode, 0) << remove.err.toStdString();
    EXPECT_THAT(remove.out.toStdString(), StartsWith("removed point 2\n"));
    ASSERT_EQ(leftPoints().size(), 4u);
    EXPECT_EQ(leftPoints()[2].position, 0.4f);
    // The other arrows were not touched.
    EXPECT_EQ(server().pad().curve(Arrow::right), server().pad().savedCurve(Arrow::right));
}

TEST_F(CliProgramTest, ARefusedEditPrintsThePadsRefusalAfterClosingThePad) {
    const auto before = leftPoints();
    // Closer to the point at 0.4 than the pad allows. The refusal is printed once the pad
    // is closed; held at that write, the program must already have let the pad go.
    BlockedPipe err;
    CliProcess add({"--connect", endpoint(), "curve", device(), "left", "add", "0.41", "0.5"},
                   programEnvironment(), nullptr, &err);
    EXPECT_TRUE(padClosedWhileRunning(add));
    const QByteArray printed = err.drain();
    const CliRun run = add.finish();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, QString());
    EXPECT_EQ(printed, "vantrelle-cli: NackException: NACK { code: 0x7 desc: Out of range\n");
    EXPECT_EQ(leftPoints(), before);
}

TEST_F(CliProgramTest, EditsThatDoNotFitTheCurveAreUsageErrorsAndSendNothing) {
    struct Case {
        QStringList edit;
        const char* says;
    };
    const QList<Case> cases = {
        {{"move", "4", "0", "0.5"},
         "INDEX 4 is out of range: the left curve has 4 points (0 to 3)"},
        {{"remove", "9"}, "INDEX 9 is out of range"},
        {{"move", "1", "0.5", "0.5"}, "POS 0.5 would move point 1 past a neighbour"},
        {{"move", "2", "-0.41", "0.5"}, "it must stay between -0.4 and 1"},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(QStringList{"curve", device(), "left"} + c.edit);
        EXPECT_EQ(run.exitCode, 2) << c.says;
        EXPECT_EQ(run.out, QString());
        EXPECT_THAT(run.err.toStdString(), HasSubstr(c.says));
        EXPECT_EQ(server().pad().pendingChanges(), 0) << c.says;
    }
}

TEST_F(CliProgramTest, BootloaderAsksThePadToJump) {
    bool jumped = false;
    QObject::connect(&server(), &PadServer::bootloaderJumpRequested, [&] { jumped = true; });
    const CliRun run = cliJson({"bootloader", device()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(jumped);
    EXPECT_EQ(parseJson(run.out).toObject(), (QJsonObject{{"id", device()}, {"bootloader", true}}));
}

TEST_F(CliProgramTest, DeviceFailuresEndWithExitCodeOneAndTheReason) {
    const vantrelle::testing::ClosedLocalPort closed;
    const QString unreachable = closed.endpoint();
    struct Case {
        QStringList arguments;
        QStringList says;
    };
    const QList<Case> cases = {
        {{"--connect", endpoint(), "info", "COM9"}, {"no device \"COM9\" found"}},
        {{"info", device()}, {"a pad over TCP needs --connect " + endpoint()}},
        // The endpoint is given but nothing answers there: the scan says why on stderr.
        {{"--connect", unreachable, "power", "tcp:" + unreachable},
         {"Failed to identify device on port", "Failed to open communication with the device!",
          "no device \"tcp:" + unreachable + "\" found"}},
    };
    for (const Case& c : cases) {
        const CliRun run = runCli(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(run.out, QString());
        for (const QString& part : c.says)
            EXPECT_THAT(run.err.toStdString(), HasSubstr(part.toStdString()));
    }

    // Listing is not a failure when a port is silent; the reason still reaches stderr.
    const CliRun list = runCli({"--json", "--connect", unreachable, "list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.out, QStringLiteral("[]\n"));
    EXPECT_THAT(list.err.toStdString(), HasSubstr("Failed to identify device on port"));
}

TEST_F(CliProgramTest, PadCommandsRefuseADeviceThatIsNotAStepbox) {
    PadConfig config;
    config.deviceType = 2;
    serve(config);
    const CliRun run = cli({"state", device(), "left"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err.toStdString(), HasSubstr("is not a Stepbox (its type is unknown)"));
    EXPECT_EQ(cli({"info", device()}).exitCode, 0);
}

TEST_F(CliProgramTest, UsageErrorsEndWithExitCodeTwoBeforeAnythingIsSent) {
    const QList<QStringList> cases = {
        {},
        {"state", device(), "sideways"},
        {"curve", device(), "left", "add", "2", "0.5"},
        {"alias", device(), QString(40, 'x')},
        {"list", "--json"},
    };
    for (const QStringList& arguments : cases) {
        const CliRun run = cli(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.out, QString());
        EXPECT_THAT(run.err.toStdString(), StartsWith("vantrelle-cli: "));
    }
    EXPECT_EQ(server().commandsReceived(), 0);

    const CliRun help = cli({"curve", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out.toStdString(), StartsWith("Usage: vantrelle-cli [GLOBAL OPTIONS] curve"));
    EXPECT_THAT(runCli({"--version"}).out.toStdString(), StartsWith("vantrelle-cli "));
}

// A stand-in DFU utility on a PATH of its own.
class FakeDfuUtility {
public:
    FakeDfuUtility() {
        const QString target = m_bin.filePath(QStringLiteral("dfu-util-static"));
        EXPECT_TRUE(QFile::copy(QStringLiteral(CLI_TEST_DATA_DIR "/fake-dfu-util"), target));
        QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner);
    }

    QProcessEnvironment environment(const QByteArray& out, const QByteArray& err, int exit) {
        write(QStringLiteral("stdout"), out);
        write(QStringLiteral("stderr"), err);
        QProcessEnvironment environment = programEnvironment();
        environment.insert(QStringLiteral("PATH"), m_bin.path());
        environment.insert(QStringLiteral("FAKE_DFU_STDOUT"), m_bin.filePath("stdout"));
        environment.insert(QStringLiteral("FAKE_DFU_STDERR"), m_bin.filePath("stderr"));
        environment.insert(QStringLiteral("FAKE_DFU_EXIT"), QString::number(exit));
        return environment;
    }

private:
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(m_bin.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QTemporaryDir m_bin;
};

QByteArray capturedListing() {
    QFile file(QStringLiteral(CLI_TEST_DATA_DIR "/dfu-list-dfuse.stdout"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

TEST(CliDfuListTest, PrintsTheDevicesTheUtilityLists) {
    FakeDfuUtility fake;
    const auto environment = fake.environment(capturedListing(), {}, 0);

    const CliRun text = runCli({"dfu", "list"}, environment);
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    const QStringList lines = text.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[3], QStringLiteral(
                            "DfuDevice{vendorId: 0483, productId: df11, bcdDevice: 2200, "
                            "deviceNumber: 12, configuration: 1, interface: 0, path: \"1-1.2\", "
                            "alternateSetting: 0, name: \"@Internal Flash  "
                            "/0x08000000/04*016Kg,01*064Kg,07*128Kg\", serial: \"336F38613430\"}"));

    const CliRun json = runCli({"--json", "dfu", "list"}, environment);
    const QJsonArray devices = parseJson(json.out).toArray();
    ASSERT_EQ(devices.size(), 4);
    EXPECT_EQ(devices[0].toObject(), (QJsonObject{{"vendorId", "0483"},
                                                  {"productId", "df11"},
                                                  {"bcdDevice", "2200"},
                                                  {"deviceNumber", 12},
                                                  {"configuration", 1},
                                                  {"interface", 0},
                                                  {"path", "1-1.2"},
                                                  {"alternateSetting", 3},
                                                  {"name", "@Device Feature/0xFFFF0000/01*004 e"},
                                                  {"serial", "336F38613430"}}));

    const CliRun none =
        runCli({"--json", "dfu", "list"}, fake.environment("dfu-util 0.11\n", {}, 0));
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, QStringLiteral("[]\n"));
}

TEST(CliDfuListTest, AFailingUtilityEndsWithItsErrorText) {
    FakeDfuUtility fake;
    const CliRun failed =
        runCli({"dfu", "list"}, fake.environment({}, "Cannot open DFU device 0483:df11\n", 74));
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, QString());
    EXPECT_THAT(failed.err.toStdString(),
                HasSubstr("Failed to get device list. Cannot open DFU device 0483:df11"));

    QTemporaryDir empty;
    QProcessEnvironment nowhere = programEnvironment();
    nowhere.insert(QStringLiteral("PATH"), empty.path());
    const CliRun missing = runCli({"dfu", "list"}, nowhere);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err.toStdString(), StartsWith("vantrelle-cli: "));
}

// Trusting a throw-away certificate needs a TLS configuration the program does not take
// from outside, so the catalogue's listing itself is covered by the rendering tests and
// the repository's own; here the program meets a catalogue it cannot read.
TEST(CliFirmwareListTest, ACatalogueThatCannotBeReadEndsWithTheErrorText) {
    const vantrelle::testing::ClosedLocalPort closed;
    const QString unreachable = closed.endpoint();
    const CliRun refused = runCli({"firmware", "list", "--host", unreachable});
    EXPECT_EQ(refused.exitCode, 1) << refused.err.toStdString();
    EXPECT_EQ(refused.out, QString());
    EXPECT_THAT(refused.err.toStdString(), StartsWith("vantrelle-cli: NetworkException: "));

    QString error;
    const auto identity = vantrelle::testing::ThrowAwayCertificate::make(&error);
    if (!identity)
        GTEST_SKIP() << error.toStdString();
    vantrelle::testing::LocalHttpsServer server(*identity);
    server.setResponse(vantrelle::testing::LocalHttpsServer::response(
        "HTTP/1.1 200 OK", "application/json", R"({"devices": []})"));
    // The server's certificate is its own: the handshake fails, and says why.
    const CliRun untrusted = runCli({"--json", "firmware", "list", "--host", server.host()});
    EXPECT_EQ(untrusted.exitCode, 1) << untrusted.err.toStdString();
    EXPECT_EQ(untrusted.out, QString());
    EXPECT_EQ(untrusted.err, QStringLiteral("vantrelle-cli: NetworkException: SSL handshake "
                                            "failed: The certificate is self-signed, and "
                                            "untrusted\n"));
}

} // namespace
