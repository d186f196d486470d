// Runs the built vantrelle-cli against a virtual pad served from this process. Every run
// passes --no-serial: the machine's own serial ports are never scanned or opened.

#include "devices/stepbox/recording/recording_file.h"
#include "local_https_server.h"
#include "synthetic_pad.h"
#include "local_ports.h"
#include "played_from_first_reading.h"
#include "run_task.h"
#include "sim/model_knobs.h"
#include "sim/pad_server.h"
#include "simulated_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <optional>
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

// crashed comes from QProcess's CrashExit status, which is set when the program ends on a signal
// it does not handle; exitCode then carries no meaning.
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
    // Starts from the test's own environment, so PATH and the rest are inherited. Tests that need
    // more variables insert them into a copy of this one.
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
    // The read end is opened first: a non-blocking open of a FIFO's write end fails while no
    // reader exists, so the other order would leave m_write at -1. Chunks of 4096 bytes are then
    // written until the full FIFO makes write fail. m_filler counts every byte taken so that drain
    // can skip them.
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
    // Closes whichever ends are still open; drain has already closed the write end and set it to
    // -1.
    ~BlockedPipe() {
        if (m_write >= 0)
            ::close(m_write);
        if (m_read >= 0)
            ::close(m_read);
    }
    // Copies are refused because two objects would close the same descriptors.
    BlockedPipe(const BlockedPipe&) = delete;
    BlockedPipe& operator=(const BlockedPipe&) = delete;

    QString path() const { return m_dir.filePath(QStringLiteral("fifo")); }

    // Lets the program go on and returns what it wrote, once it has closed its end.
    QByteArray drain() {
        ::close(std::exchange(m_write, -1));
        // The test's write end is closed first because read returns 0 (end of file) only once
        // every writer has closed, the test's own included. Reading also empties the FIFO, and
        // that is what lets the program's blocked write go through.
        QByteArray all;
        bool ended = false;
        spinUntil(
            [&] {
                char buffer[4096];
                ssize_t n = 0;
                // Non-blocking reads take everything there is. -1 means a writer still holds its
                // end and the spin goes on; 0 means every writer has closed.
                while ((n = ::read(m_read, buffer, sizeof buffer)) > 0)
                    all.append(buffer, n);
                ended = n == 0;
                return ended;
            },
            60s);
        EXPECT_TRUE(ended) << "the program kept its end of the FIFO open";
        // The filler bytes come first in the FIFO, so dropping m_filler bytes leaves only what the
        // program wrote.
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
    // A BlockedPipe given for a stream replaces the pipe to the test with its FIFO, opened for
    // appending. finish() then gets nothing from that stream and drain() returns it instead.
    // --no-serial always comes before the caller's arguments.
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
    // A program still running when the object goes out of scope, for instance after a failed
    // ASSERT, is killed and waited for, so no test leaves it behind.
    ~CliProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            spinUntil([&] { return m_process.state() == QProcess::NotRunning; });
        }
    }

    // Waits up to 60 s for the end. Output already taken by waitForErr or waitForLines sits in
    // m_err and m_out and is put in front of the rest, since readAll empties QProcess's buffer.
    CliRun finish() {
        EXPECT_TRUE(spinUntil([&] { return m_process.state() == QProcess::NotRunning; }, 60s))
            << "vantrelle-cli did not end";
        return {m_process.exitCode(), m_process.exitStatus() == QProcess::CrashExit,
                m_out + QString::fromUtf8(m_process.readAllStandardOutput()),
                m_err + QString::fromUtf8(m_process.readAllStandardError())};
    }

    // Standard error so far, waiting until it holds `text` or the program ended.
    QString waitForErr(const QString& text) {
        // Also stops when the program has ended or after 60 s, so the returned text may lack
        // `text`; callers check for it themselves.
        spinUntil(
            [&] {
                m_err += QString::fromUtf8(m_process.readAllStandardError());
                return m_err.contains(text) || m_process.state() == QProcess::NotRunning;
            },
            60s);
        return m_err;
    }

    // The lines printed so far, waiting until there are at least `count`.
    QStringList waitForLines(int count) {
        // Counts newlines in everything read so far. It also stops when the program has ended or
        // after 60 s, so fewer than `count` lines may come back.
        spinUntil(
            [&] {
                m_out += QString::fromUtf8(m_process.readAllStandardOutput());
                return m_out.count(QLatin1Char('\n')) >= count ||
                       m_process.state() == QProcess::NotRunning;
            },
            60s);
        return m_out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Sends `number` to the child's process id with kill(2), so any signal can be used.
    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
    QString m_out;
    QString m_err;
};

CliRun runCli(const QStringList& arguments,
              const QProcessEnvironment& environment = programEnvironment()) {
    // The temporary CliProcess is finished and then destroyed, so the program has ended before
    // this returns.
    return CliProcess(arguments, environment).finish();
}

// A parse error is a non-fatal failure. A document that is neither array nor object, empty output
// included, comes back as an empty object.
QJsonValue parseJson(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}


class CliProgramTest : public ::testing::Test {
protected:
    // Each test starts with a pad of the default configuration; serve can replace it later.
    void SetUp() override { serve(PadConfig{}); }

    void serve(PadConfig config) {
        // Replacing the server destroys the previous one. Listening on port 0 takes a fresh free
        // port, so endpoint() and device() change with every serve.
        m_server = std::make_unique<PadServer>(std::move(config), 1u);
        ASSERT_TRUE(m_server->listen(QHostAddress::LocalHost, 0));
        // A pinned clock keeps the live readings and power figures still.
        m_server->pad().setClock([] { return 5000ms; });
    }

    // endpoint is what --connect takes; device adds the "tcp:" prefix that commands use to name
    // the pad.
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
        // A connection count of 0 is also seen before the program has connected at all; requiring
        // at least two commands received rules that moment out. Checking running() afterwards
        // shows the program had not exited yet, because it is held at its first write to the FIFO.
        const bool closed = spinUntil([&] {
            return server().commandsReceived() >= 2 && server().connectionCount() == 0;
        });
        return closed && process.running();
    }

    // Reads the server's pad model directly, not through the program.
    std::vector<vantrelle::sim::CurvePoint> leftPoints() {
        return server().pad().curve(Arrow::left).points;
    }

    std::unique_ptr<PadServer> m_server;
};

TEST_F(CliProgramTest, ListShowsEachAnsweringDeviceInDiscoveryOrder) {
    // The second pad has its own serial and firmware, a device type the program names "unknown",
    // and no alias.
    PadServer other(PadConfig{.serialNumber = 77, .firmware = {3, 0, 1}, .deviceType = 9}, 1u);
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const QString otherEndpoint = QStringLiteral("127.0.0.1:%1").arg(other.serverPort());
    const QStringList connect = {"--connect", endpoint(), "--connect", otherEndpoint};

    const CliRun text = runCli(connect + QStringList{"list"});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    const QStringList lines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Lines are split on spaces, so the alias "Virtual Stepbox" fills the last two fields. The
    // second pad, without an alias, has four fields and no alias key in JSON. The order follows
    // the --connect options.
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
    // Labels are padded to one column width, and the alias line comes last.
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
    // The program's standard output goes to the FIFO, so the first write of info's result blocks.
    BlockedPipe out;
    CliProcess info({"--connect", endpoint(), "info", device()}, programEnvironment(), &out);
    EXPECT_TRUE(padClosedWhileRunning(info));
    // Draining lets the held write finish; the text it returns must still be info's full result.
    const QByteArray printed = out.drain();
    const CliRun run = info.finish();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(printed.startsWith("id:             " + device().toUtf8())) << printed.toStdString();
}

// An alias can carry what a terminal takes as commands (here OSC 52, a write to the
// clipboard): in text it is shown escaped wherever it is printed, in JSON as it is.
TEST_F(CliProgramTest, ControlCharactersOfAnAliasReachTheTerminalEscaped) {
    // The alias holds ESC, BEL, CR and LF. `shown` is how text output must print them: each as \x
    // followed by two hex digits.
    const QString alias = QStringLiteral("Pad\x1b]52;c;SGk=\x07\r\n");
    const QString shown = QStringLiteral("Pad\\x1b]52;c;SGk=\\x07\\x0d\\x0a");
    PadConfig config;
    config.alias = alias;
    // serve replaces the default pad with one holding this alias.
    serve(config);

    const CliRun text = cli({"alias", device()});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_EQ(text.out, shown + "\n");
    EXPECT_THAT(cli({"info", device()}).out.toStdString(), HasSubstr("alias:          " +
                                                                     shown.toStdString() + "\n"));
    const CliRun list = cli({"list"});
    EXPECT_THAT(list.out.toStdString(), HasSubstr(shown.toStdString() + "\n"));
    // No raw ESC may reach the list's text output.
    EXPECT_FALSE(list.out.contains(QChar(0x1b)));
    // JSON keeps the alias exactly; JSON's own encoding writes the control characters as escapes.
    EXPECT_EQ(parseJson(cliJson({"alias", device()}).out).toObject(),
              (QJsonObject{{"alias", alias}}));
}

TEST_F(CliProgramTest, AliasIsPrintedExactlyAsThePadHasIt) {
    // Markup, quotes, an entity, a non-ASCII letter and a trailing space: none of these is changed
    // in text or JSON.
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
    // Setting the alias changes the pad's live alias at once, while its saved alias waits for
    // save.
    const CliRun set = cli({"alias", device(), "Stage left"});
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
    EXPECT_THAT(set.out.toStdString(), HasSubstr("alias set to \"Stage left\""));
    EXPECT_EQ(server().pad().alias(), QByteArray("Stage left"));

    // pending names the changes not yet saved, here only "alias", and JSON lists them under
    // pendingChanges.
    EXPECT_EQ(cli({"pending", device()}).out, QStringLiteral("alias\n"));
    EXPECT_EQ(parseJson(cliJson({"pending", device()}).out).toObject(),
              (QJsonObject{{"pendingChanges", QJsonArray{"alias"}}}));

    // save reports what it kept. Afterwards pending shows "none", and a second save says nothing
    // was pending.
    const CliRun save = cliJson({"save", device()});
    EXPECT_EQ(save.exitCode, 0) << save.err.toStdString();
    EXPECT_EQ(parseJson(save.out).toObject(), (QJsonObject{{"saved", QJsonArray{"alias"}}}));
    EXPECT_EQ(server().pad().savedAlias(), QByteArray("Stage left"));
    EXPECT_EQ(cli({"pending", device()}).out, QStringLiteral("none\n"));
    EXPECT_EQ(cli({"save", device()}).out, QStringLiteral("nothing was pending\n"));
}

TEST_F(CliProgramTest, DiscardRestoresTheSavedSettings) {
    // Two pending changes, the alias and a removed curve point. discard names both, the curve
    // change as sensorProfile, and puts the alias and left curve back to their saved values.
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
    // The nine figures are read before the run; the pinned clock keeps them equal to what the
    // program reads.
    const auto figures = server().pad().powerStats();
    const CliRun text = cli({"power", device()});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    QString expected;
    QJsonObject expectedJson;
    // Each of the nine figures gives a text line "valueN:  figure" and a JSON key "valueN".
    for (int i = 0; i < 9; ++i) {
        expected += QStringLiteral("value%1:  %2\n").arg(i).arg(figures[i]);
        expectedJson.insert(QStringLiteral("value%1").arg(i), figures[i]);
    }
    EXPECT_EQ(text.out, expected);
    EXPECT_EQ(parseJson(cliJson({"power", device()}).out).toObject(), expectedJson);
}

TEST_F(CliProgramTest, StateReadsOneArrowOnce) {
    // Read from the pad model under the pinned clock, so the program sees this same reading.
    const auto reading = server().pad().arrowReading(Arrow::down);
    const CliRun json = cliJson({"state", device(), "down"});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject state = parseJson(json.out).toObject();
    EXPECT_EQ(state.value("pressed").toBool(), reading.pressed);
    // Float values travel through JSON as doubles; casting back to float compares the value the
    // pad held.
    EXPECT_EQ(static_cast<float>(state.value("position").toDouble()), reading.position);
    EXPECT_EQ(static_cast<float>(state.value("force").toDouble()), reading.force);
    EXPECT_EQ(state.value("leftSensor").toInt(), reading.leftSensor);
    EXPECT_EQ(state.value("rightSensor").toInt(), reading.rightSensor);

    // The text shows the same shortest forms as the JSON.
    const auto shortest = [&](const char* key) {
        // FloatingPointShortest gives the fewest digits that read back to the same double, e.g.
        // 0.5 gives "0.5". The text must print these same forms.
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
    // SIGINT and SIGTERM each end a separate run, and both must end it the same way.
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        CliProcess watch({"--connect", endpoint(), "--json", "state", device(), "left", "--watch",
                          "--interval", "10"});
        // Three lines show that readings flow before the signal is sent.
        const QStringList lines = watch.waitForLines(3);
        ASSERT_GE(lines.size(), 3) << "signal " << signalNumber;
        // Only one connection while watching: discovery's has already ended.
        EXPECT_EQ(server().connectionCount(), 1);
        watch.signal(signalNumber);
        const CliRun run = watch.finish();
        EXPECT_FALSE(run.crashed) << "signal " << signalNumber;
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        // Standard error must stay empty, so ending on a signal is not reported as an error.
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
    // The program's standard output is piped into head, started first, which exits after three
    // lines; the program's next write then finds no reader.
    QProcess watch;
    watch.setStandardOutputProcess(&head);
    head.start(QStringLiteral("head"), {"-n", "3"});
    watch.start(QStringLiteral(VANTRELLE_CLI_EXECUTABLE),
                {"--no-serial", "--connect", endpoint(), "state", device(), "right", "--watch",
                 "--interval", "0"});
    // The program must end normally with code 0 rather than be ended by the closed pipe, and it
    // must close the pad.
    EXPECT_TRUE(spinUntil([&] { return watch.state() == QProcess::NotRunning; }, 60s));
    EXPECT_EQ(watch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watch.exitCode(), 0) << watch.readAllStandardError().toStdString();
    EXPECT_TRUE(spinUntil([&] { return head.state() == QProcess::NotRunning; }));
    EXPECT_EQ(head.readAllStandardOutput().count('\n'), 3);
    EXPECT_TRUE(spinUntil([&] { return server().connectionCount() == 0; }));
    // Kills the program only if the wait above ran out.
    if (watch.state() != QProcess::NotRunning)
        watch.kill();
}


TEST_F(CliProgramTest, RecordWritesTheChosenArrowsForTheSecondsAsked) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("session.jsonl"));
    // One second of readings from two arrows, written into a temporary folder.
    const CliRun run =
        cliJson({"record", device(), "--arrows", "up,left", "--seconds", "1", "--out", file});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject summary = parseJson(run.out).toObject();
    EXPECT_EQ(summary.value("file").toString(), file);
    EXPECT_EQ(summary.value("arrows").toArray(), (QJsonArray{"up", "left"}));
    EXPECT_FALSE(summary.value("endedEarly").toBool());

    const vantrelle::devices::Recording recording = vantrelle::devices::readRecordingFile(file);
    // The file's duration is exactly the second asked for, 1,000,000 microseconds.
    EXPECT_EQ(recording.durationUs, 1'000'000);
    ASSERT_EQ(static_cast<qint64>(recording.readings.size()),
              summary.value("readings").toInteger());
    ASSERT_GT(recording.readings.size(), 10u);
    // Readings alternate in the order asked: even indexes are up, odd indexes left.
    for (std::size_t i = 0; i < recording.readings.size(); ++i)
        EXPECT_EQ(recording.readings[i].direction(), i % 2 == 0 ? vantrelle::devices::ArrowDirection::up
                                                                : vantrelle::devices::ArrowDirection::left);
    EXPECT_EQ(recording.header.pad.serialNumber, PadConfig{}.serialNumber);
    EXPECT_TRUE(spinUntil([&] { return server().connectionCount() == 0; }));

    // Read back by the program, and refused once cut short.
    const QJsonObject shown = parseJson(runCli({"--json", "recording", file}).out).toObject();
    // The recording command reads the same file back, with the same count and two arrows.
    EXPECT_EQ(shown.value("readings").toInteger(), summary.value("readings").toInteger());
    EXPECT_EQ(shown.value("arrows").toArray().size(), 2);
    QFile cut(file);
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    // Cutting the last 10 bytes makes the file unreadable; the error must name a line.
    cut.resize(cut.size() - 10);
    cut.close();
    const CliRun refused = runCli({"recording", file});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err.toStdString(), ::testing::HasSubstr("line"));
}

TEST_F(CliProgramTest, RecordEndsCleanlyOnASignalWithTheFileWhole) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("interrupted.jsonl"));
    // Without --seconds, record runs until it is signalled.
    CliProcess record({"--connect", endpoint(), "record", device(), "--out", file});
    // More than 200 commands received shows the recording is well under way before SIGINT.
    ASSERT_TRUE(spinUntil([&] { return server().commandsReceived() > 200; }, 60s));
    record.signal(SIGINT);
    const CliRun run = record.finish();
    EXPECT_FALSE(run.crashed);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_THAT(run.out.toStdString(), ::testing::HasSubstr("to " + file.toStdString()));
    const vantrelle::devices::Recording recording = vantrelle::devices::readRecordingFile(file);
    EXPECT_GT(recording.readings.size(), 100u);
    // The file is whole: it is not marked as ended early, and its header lists all four arrows,
    // which is what record takes when no --arrows is given.
    EXPECT_FALSE(recording.end.endedEarly);
    EXPECT_EQ(recording.header.arrows.size(), 4u);
}

// A recording written with the library's writer: forty seconds of a player on the
// synthetic pad, with `fault` on one of its sensors.
QString writeSyntheticRecording(const QTemporaryDir& dir, const QString& name,
                                std::optional<vantrelle::testing::SyntheticFaultSetting> fault) {
    // Four steps a second, 20 s songs with 8 s pauses, and 400 readings a second.
    vantrelle::testing::SyntheticStyle style;
    style.stepsPerSecond = 4;
    style.songSeconds = 20;
    style.pauseSeconds = 8;
    style.readingsPerSecond = 400; // what the program reads back in the sanitizers' build
    vantrelle::testing::SyntheticPad pad(3, style);
    if (fault)
        pad.setFault(*fault);
    vantrelle::devices::Recording recording;
    recording.header = pad.header();
    // play calls back with each reading in order, and each is appended.
    pad.play(40, [&](const vantrelle::devices::RecordedReading& reading) {
        recording.readings.append(reading);
    });
    // timeOfNext, the time the next reading would have, is taken as the recording's duration.
    recording.durationUs = pad.timeOfNext();
    const QString path = dir.filePath(name);
    vantrelle::devices::writeRecordingFile(recording, path);
    return path;
}

TEST(CliCheckTest, ADeadSensorIsNamedWithItsEvidenceAndTheRunEndsWithThree) {
    QTemporaryDir dir;
    const QString file = writeSyntheticRecording(
        dir, QStringLiteral("dead.jsonl"),
        vantrelle::testing::SyntheticFaultSetting{vantrelle::devices::ArrowDirection::up,
                                                  vantrelle::devices::SensorSide::left,
                                                  vantrelle::testing::SyntheticFault::dead});
    const CliRun text = runCli({"check", "--recording", file});
    // Exit code 3 means a fault was found.
    EXPECT_EQ(text.exitCode, 3) << text.err.toStdString();
    const std::string out = text.out.toStdString();
    EXPECT_THAT(out, HasSubstr("Stepbox 4242 (no alias)"));
    EXPECT_THAT(out, HasSubstr("up arrow\n  left sensor   DEAD  The left sensor of the up arrow "
                               "reads nothing when stepped on\n"));
    EXPECT_THAT(out, HasSubstr("What to do: Check its connector; if it stays, replace the sensor."));
    // Eight sensors, two on each of four arrows; the dead one leaves seven OK lines.
    EXPECT_EQ(text.out.count(QStringLiteral("  OK  ")), 7) << out;
    EXPECT_THAT(out, HasSubstr("1 fault found."));

    const CliRun json = runCli({"--json", "check", "--recording", file});
    EXPECT_EQ(json.exitCode, 3);
    // JSON lists only findings, here one. It holds kind, arrow and sensor, at least 6 steps of
    // evidence, a confidence above 0.5, and a first figure named "share".
    const QJsonArray findings = parseJson(json.out).toArray();
    ASSERT_EQ(findings.size(), 1) << json.out.toStdString();
    const QJsonObject finding = findings[0].toObject();
    EXPECT_EQ(finding.value("kind").toString(), "dead");
    EXPECT_EQ(finding.value("arrow").toString(), "up");
    EXPECT_EQ(finding.value("sensor").toString(), "left");
    EXPECT_GE(finding.value("steps").toInt(), 6);
    EXPECT_GT(finding.value("confidence").toDouble(), 0.5);
    EXPECT_EQ(finding.value("figures").toArray().first().toObject().value("name").toString(),
              "share");
}

TEST(CliCheckTest, AHealthyPadShowsEverySensorWithItsFiguresAndTheRunEndsWithZero) {
    QTemporaryDir dir;
    const QString file = writeSyntheticRecording(dir, QStringLiteral("healthy.jsonl"), std::nullopt);
    const CliRun text = runCli({"check", "--recording", file});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    // All eight sensors are OK with their resting figures; the JSON form is an empty array with
    // exit 0.
    EXPECT_EQ(text.out.count(QStringLiteral("  OK  rests at ")), 8) << text.out.toStdString();
    EXPECT_THAT(text.out.toStdString(), HasSubstr("No fault found."));
    const CliRun json = runCli({"--json", "check", "--recording", file});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(json.out.trimmed(), "[]");
}

TEST(CliCheckTest, AFileThatCannotBeReadEndsWithOneAndAMissingFileNameWithTwo) {
    QTemporaryDir dir;
    const QString file = writeSyntheticRecording(dir, QStringLiteral("cut.jsonl"), std::nullopt);
    QFile cut(file);
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    // Cutting 10 bytes breaks the file's last line.
    cut.resize(cut.size() - 10);
    cut.close();
    const CliRun refused = runCli({"check", "--recording", file});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err.toStdString(), HasSubstr("is refused: line"));
    EXPECT_TRUE(refused.out.isEmpty());

    // A file that does not exist also ends with 1; only the argument errors below end with 2.
    const CliRun missing = runCli({"check", "--recording", dir.filePath(QStringLiteral("none.jsonl"))});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err.toStdString(), HasSubstr("is refused"));

    // check needs either a device or a recording, and refuses both together.
    EXPECT_EQ(runCli({"check"}).exitCode, 2);
    EXPECT_EQ(runCli({"check", "tcp:127.0.0.1:1", "--recording", file}).exitCode, 2);
}

// The live check against the virtual pad, its player standing off the pad for the rest and
// then stepping across the arrows as `script` says, from the first reading on. The rest is
// shortened through the program's test seam.
class CliLiveCheckTest : public CliProgramTest {
protected:
    // Seed 7 fixes the pad model's randomness, and playFromFirstReading starts the script at the
    // pad's first reading.
    void play(const QByteArray& script, const char* fault = nullptr) {
        vantrelle::sim::ModelKnobs knobs;
        knobs.seed = 7;
        if (fault) {
            // Any result from applySensorFault that converts to true fails the test.
            ASSERT_FALSE(vantrelle::sim::applySensorFault(knobs, QString::fromLatin1(fault)));
        }
        server().pad().setKnobs(knobs);
        vantrelle::testing::playFromFirstReading(server(), script);
    }

    CliRun check(int restMs, const QStringList& arguments) {
        QProcessEnvironment environment = programEnvironment();
        // The rest length, in milliseconds, reaches the program through its environment.
        environment.insert(QStringLiteral("VANTRELLE_CHECK_REST_MS"), QString::number(restMs));
        return runCli(QStringList{"--connect", endpoint(), "check", device()} + arguments, environment);
    }
};

TEST_F(CliLiveCheckTest, ADeadSensorIsNamedAndTheRunEndsWithThree) {
    play("idle 1500ms\n"
         "beat 300ms\n"
         "step up at -0.4 0 0.7 force 0.9 x3\n",
         "up.left=dead");
    // A rest of 1000 ms is shown as "1 s", followed by five seconds of checking.
    const CliRun run = check(1000, {"--seconds", "5"});
    EXPECT_EQ(run.exitCode, 3) << run.err.toStdString();
    const std::string out = run.out.toStdString();
    EXPECT_THAT(out, HasSubstr("Stepbox 12345678 (Virtual Stepbox)"));
    EXPECT_THAT(out, HasSubstr("up arrow\n  left sensor   DEAD  The left sensor of the up arrow "
                               "reads nothing when stepped on\n"));
    EXPECT_THAT(out, HasSubstr("1 fault found."));
    const std::string err = run.err.toStdString();
    EXPECT_THAT(err, HasSubstr("Stand off the pad: 1 s\n"));
    EXPECT_THAT(err, HasSubstr("Step on every arrow, across it: centre, both edges\n"));
    // Every step of the up arrow on its right half: the pad puts them all at the far edge.
    EXPECT_THAT(err, HasSubstr("up 0/9 done"));
    // The pad's connection ends once the check is done.
    EXPECT_TRUE(spinUntil([&] { return server().connectionCount() == 0; }));
}

// Nobody on the pad for the rest, then three steps on each half of each arrow: every arrow
// has what the analysis needs long before the time asked for, and every sensor is shown OK.
TEST_F(CliLiveCheckTest, AHealthyPadShowsEverySensorOkAndTheRunEndsWithZeroOnceEveryArrowHadEnough) {
    // The 5500 ms idle outlasts the 5000 ms rest asked for below, so nobody steps during the rest.
    QByteArray script = "idle 5500ms\nbeat 300ms\n";
    for (const char* arrow : {"left", "down", "up", "right"})
        script += QByteArray("step ") + arrow + " at -0.5 0.6 x3\n";
    play(script);
    // Up to 120 s are asked for, but the run ends as soon as every arrow has had enough steps.
    const CliRun run = check(5000, {"--seconds", "120"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.count(QStringLiteral("  OK  rests at ")), 8) << run.out.toStdString();
    EXPECT_THAT(run.out.toStdString(), HasSubstr("No fault found."));
    EXPECT_THAT(run.err.toStdString(), HasSubstr("Every arrow has had enough steps\n"));
}

// Ctrl-C ends the check with the report of what was seen; a pad that goes away ends it
// with the reason. Either way the pad is closed.
TEST_F(CliLiveCheckTest, ACheckEndedEarlyReportsWhatItSaw) {
    // Each case holds how the run is ended, the expected exit code, and a text that standard error
    // must contain.
    struct Case {
        const char* name;
        std::function<void(CliProcess&)> end;
        int exitCode;
        const char* said;
    };
    const Case cases[] = {
        {"interrupted", [](CliProcess& process) { process.signal(SIGINT); }, 0,
         "Stopped before the end: what was seen so far\n"},
        {"the pad went away",
         [this](CliProcess&) {
             // close stops new connections, and dropConnections ends the program's open one.
             server().close();
             server().dropConnections();
         },
         1, "vantrelle-cli: the check ended early: the pad "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pad for each case, so the second case does not meet the server the first one
        // closed.
        serve(PadConfig{});
        vantrelle::sim::ModelKnobs nobodyOnThePad;
        // A stepRate of 0 means nobody steps, so no arrow gathers steps.
        nobodyOnThePad.stepRate = 0;
        server().pad().setKnobs(nobodyOnThePad);
        CliProcess process({"--connect", endpoint(), "check", device()});
        // Run without VANTRELLE_CHECK_REST_MS, so the prompt must show a 10 s rest. Waiting for
        // the prompt and then for more than 100 commands ends the run partway through the check.
        ASSERT_THAT(process.waitForErr("Stand off the pad: 10 s").toStdString(),
                    HasSubstr("Stand off the pad: 10 s"));
        ASSERT_TRUE(spinUntil([&] { return server().commandsReceived() > 100; }, 60s));
        c.end(process);
        const CliRun run = process.finish();
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_THAT(run.err.toStdString(), HasSubstr(c.said));
        EXPECT_THAT(run.out.toStdString(), HasSubstr("Stepbox 12345678 (Virtual Stepbox)"));
        // All eight sensors are reported without a verdict, since too little was played.
        EXPECT_EQ(run.out.count(QStringLiteral("  no fault seen, too little play to be sure")), 8)
            << run.out.toStdString();
        EXPECT_TRUE(spinUntil([&] { return server().connectionCount() == 0; }));
    }
}

// Guided tuning sessions on the virtual pad's physics, written once for the tests below:
// light taps of 0.21 and up, the neighbours shaking at 5% (stomps and jumps: up to 0.1), or
// at 15% (up to 0.3, where nothing separates them), or with the up arrow's left sensor dead.
struct TuneFiles {
    // The folder lives as long as the function's static object, up to the end of the test program.
    QTemporaryDir dir;
    QString shaken5;
    QString shaken15;
    QString deadSensor;
};

// These are function-local statics: the files are written on the first call only, and every tune
// test shares them.
const TuneFiles& tuneFiles() {
    static TuneFiles files;
    static const bool written = [] {
        TuneFiles* made = &files;
        // All three files use plan seed 31; only the vibration level and the optional fault
        // differ.
        const auto write = [made](const char* name, float vibration, const char* fault) {
            vantrelle::testing::SessionPlan plan;
            plan.seed = 31;
            vantrelle::sim::ModelKnobs knobs;
            if (fault)
                EXPECT_FALSE(vantrelle::sim::applySensorFault(knobs, QString::fromLatin1(fault)));
            const QString path = made->dir.filePath(QString::fromLatin1(name));
            vantrelle::devices::writeRecordingFile(
                vantrelle::testing::playGuided(plan, vibration, knobs).recording(), path);
            return path;
        };
        made->shaken5 = write("shaken5.jsonl", 0.05f, nullptr);
        made->shaken15 = write("shaken15.jsonl", 0.15f, nullptr);
        made->deadSensor = write("dead.jsonl", 0.05f, "up.left=dead");
        return true;
    }();
    // The initializer always yields true; failures inside it are reported by its own EXPECTs.
    EXPECT_TRUE(written);
    return files;
}

// Finds the entry whose "arrow" field names `arrow`. With none it records a failure and returns an
// empty object, whose fields then read as defaults.
QJsonObject arrowIn(const QJsonValue& proposal, const char* arrow) {
    for (const QJsonValue& entry : proposal.toObject().value("arrows").toArray())
        if (entry.toObject().value("arrow").toString() == QLatin1String(arrow))
            return entry.toObject();
    ADD_FAILURE() << "no " << arrow << " arrow";
    return {};
}

TEST(CliTuneTest, ProposesACurveForEveryArrowInWordsAndInJson) {
    const QString file = tuneFiles().shaken5;
    const CliRun text = runCli({"tune", "propose", file});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    const std::string out = text.out.toStdString();
    EXPECT_THAT(out, HasSubstr("Stepbox 12345678 (no alias), recorded 2026-12-17T18:00:00.000Z"));
    EXPECT_THAT(out, HasSubstr("guided: idle, steps, neighbours, hold"));
    // The multiline anchors count lines that are exactly "<arrow> arrow: proposed", one per arrow.
    EXPECT_EQ(text.out.count(QRegularExpression(QStringLiteral("^[a-z]+ arrow: proposed$"),
                                                QRegularExpression::MultilineOption)),
              4);
    EXPECT_THAT(out, HasSubstr("under light steps down to 0.2"));
    // The "now" row is the default curve.
    EXPECT_THAT(out, HasSubstr("  now       (-1, 0.5) (-0.4, 0.38) (0.4, 0.38) (1, 0.5)\n"));
    EXPECT_THAT(out, HasSubstr("and under the proposal: 0 of 28 steps missed, 0 ghost presses, "
                               "0 extra presses"));
    EXPECT_THAT(out, HasSubstr("A curve for every arrow; 'vantrelle-cli tune apply DEVICE "));

    // --arrow up limits the proposal to one arrow, yet it still reports itself complete.
    const CliRun json = runCli({"--json", "tune", "propose", file, "--arrow", "up"});
    EXPECT_EQ(json.exitCode, 0);
    const QJsonValue proposal = parseJson(json.out);
    EXPECT_TRUE(proposal.toObject().value("complete").toBool());
    ASSERT_EQ(proposal.toObject().value("arrows").toArray().size(), 1);
    const QJsonObject up = arrowIn(proposal, "up");
    EXPECT_EQ(up.value("verdict").toString(), "proposed");
    EXPECT_EQ(up.value("steps").toInt(), 28);
    const QJsonArray points = up.value("curve").toObject().value("points").toArray();
    ASSERT_GE(points.size(), 2);
    EXPECT_EQ(points.first().toObject().value("position").toDouble(), -1.0);
    // Between the strongest shake and the lightest step, the band on top.
    const double press = points.first().toObject().value("force").toDouble() + 0.05;
    // The first point sits at position -1. Its force plus 0.05 must lie strictly between the
    // strongest vibration and the lightest step.
    EXPECT_GT(press, up.value("strongestVibration").toDouble());
    EXPECT_LT(press, up.value("lightestStep").toDouble());
    EXPECT_EQ(up.value("proposedScore").toObject().value("missed").toInt(), 0);
    // Of the 28 steps, the current curve misses 6 and the proposal misses none.
    EXPECT_EQ(up.value("currentScore").toObject().value("missed").toInt(), 6);
}

TEST(CliTuneTest, WhereNothingSeparatesThemItSaysSoWithTheFiguresAndEndsWithThree) {
    // At 15% vibration the shaking reaches past the lightest step, so no curve is proposed and the
    // run ends with 3.
    const CliRun text = runCli({"tune", "propose", tuneFiles().shaken15});
    EXPECT_EQ(text.exitCode, 3) << text.err.toStdString();
    EXPECT_THAT(text.out.toStdString(),
                ::testing::ContainsRegex("left arrow: no safe threshold\n  Between -1.0 and 1.0 "
                                         "vibration reaches 0.3[0-9] and light steps 0.21: no safe "
                                         "threshold; check the panel's mounting\n"));
    EXPECT_THAT(text.out.toStdString(), HasSubstr("A curve for 0 of 4 arrows; none for left, down, up, right"));
    // In JSON the curve is null, and the first unsafe range starts at -1.0 with vibration above
    // the light step.
    const QJsonObject left = arrowIn(parseJson(runCli({"--json", "tune", "propose", tuneFiles().shaken15}).out), "left");
    EXPECT_EQ(left.value("verdict").toString(), "noSafeThreshold");
    EXPECT_TRUE(left.value("curve").isNull());
    const QJsonObject range = left.value("unsafe").toArray().first().toObject();
    EXPECT_EQ(range.value("from").toDouble(), -1.0);
    EXPECT_GT(range.value("vibration").toDouble(), range.value("lightStep").toDouble());
}

TEST(CliTuneTest, ADeadSensorIsNamedAndItsArrowGetsNothing) {
    // A dead sensor keeps its arrow out of the proposal, and the run ends with 3.
    const CliRun text = runCli({"tune", "propose", tuneFiles().deadSensor});
    EXPECT_EQ(text.exitCode, 3);
    EXPECT_THAT(text.out.toStdString(),
                HasSubstr("up arrow: a sensor at fault\n  The left sensor of the up arrow reads nothing "
                          "when stepped on: nothing is proposed for the up arrow until it is fixed"));
    const QJsonObject up = arrowIn(parseJson(runCli({"--json", "tune", "propose", tuneFiles().deadSensor}).out), "up");
    EXPECT_EQ(up.value("verdict").toString(), "sensorFault");
    EXPECT_EQ(up.value("sensor").toObject().value("side").toString(), "left");
    EXPECT_EQ(up.value("sensor").toObject().value("kind").toString(), "dead");
}

TEST(CliTuneTest, ARecordingThatCannotBeReadEndsWithOneAndWrongWordsWithTwo) {
    QTemporaryDir dir;
    QFile whole(tuneFiles().shaken5);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // The good file's bytes, spoiled in different ways below.
    const QByteArray good = whole.readAll();
    const auto written = [&dir](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    struct Case {
        const char* name;
        QString path;
        const char* says;
    };
    const Case cases[] = {
        {"cut short", written("cut.jsonl", good.left(good.size() - 30)), "is refused: line"},
        {"a broken reading", written("broken.jsonl", QByteArray(good).replace(",\"up\",0,", ",\"middle\",0,")),
         "is refused: line 4"},
        {"not a recording", written("other.jsonl", "{\"format\":\"something\"}\n"), "not a Vantrelle recording"},
        {"no file", dir.filePath(QStringLiteral("none.jsonl")), "is refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = runCli({"tune", "propose", c.path});
        // Every unreadable file ends with 1 and prints nothing on standard output.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.err.toStdString(), HasSubstr(c.says));
        EXPECT_TRUE(run.out.isEmpty());
    }
    // Argument errors end with 2: no file, an unknown arrow, apply given only a file, and tune
    // alone.
    EXPECT_EQ(runCli({"tune", "propose"}).exitCode, 2);
    EXPECT_EQ(runCli({"tune", "propose", tuneFiles().shaken5, "--arrow", "middle"}).exitCode, 2);
    EXPECT_EQ(runCli({"tune", "apply", tuneFiles().shaken5}).exitCode, 2);
    EXPECT_EQ(runCli({"tune"}).exitCode, 2);
}

class CliTuneApplyTest : public CliProgramTest {
protected:
    // Takes the program's own proposal and turns each point into the pad's float pair, so it can
    // be compared exactly with what the pad holds.
    std::vector<vantrelle::sim::CurvePoint> proposedPoints(const QString& file, const char* arrow) {
        std::vector<vantrelle::sim::CurvePoint> points;
        const QJsonObject proposal = arrowIn(parseJson(runCli({"--json", "tune", "propose", file}).out), arrow);
        for (const QJsonValue& point : proposal.value("curve").toObject().value("points").toArray())
            points.push_back({static_cast<float>(point.toObject().value("position").toDouble()),
                              static_cast<float>(point.toObject().value("force").toDouble())});
        return points;
    }
};

TEST_F(CliTuneApplyTest, TheProposalReachesThePadPendingAndSaveKeepsIt) {
    const QString file = tuneFiles().shaken5;
    const CliRun applied = cli({"tune", "apply", device(), file});
    EXPECT_EQ(applied.exitCode, 0) << applied.err.toStdString();
    EXPECT_THAT(applied.out.toStdString(), HasSubstr("the changes are pending until saved"));
    for (const auto& [arrow, name] : {std::pair{Arrow::left, "left"}, std::pair{Arrow::up, "up"}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(server().pad().curve(arrow).points, proposedPoints(file, name));
        // The saved curves stay the default until a save.
        EXPECT_EQ(server().pad().savedCurve(arrow), vantrelle::sim::defaultCurve());
    }
    // The applied curves show up as the sensorProfile pending change.
    EXPECT_EQ(cli({"pending", device()}).out, QStringLiteral("sensorProfile\n"));

    // A second apply with --save: the pad already holds the proposal, so up moves no point, and
    // the curves are saved.
    const CliRun saved = cliJson({"tune", "apply", device(), file, "--save"});
    EXPECT_EQ(saved.exitCode, 0);
    const QJsonObject report = parseJson(saved.out).toObject();
    EXPECT_TRUE(report.value("saved").toBool());
    // Already on the pad: nothing more to send.
    EXPECT_EQ(report.value("arrows").toObject().value("up").toObject().value("moved").toInt(), 0);
    EXPECT_EQ(cli({"pending", device()}).out, QStringLiteral("none\n"));
    EXPECT_EQ(server().pad().savedCurve(Arrow::up).points, proposedPoints(file, "up"));
}

TEST_F(CliTuneApplyTest, AnArrowWithoutAProposalKeepsItsCurveAndNoProposalLeavesThePadUnopened) {
    const CliRun partly = cli({"tune", "apply", device(), tuneFiles().deadSensor});
    // Exit 3 because one arrow got nothing.
    EXPECT_EQ(partly.exitCode, 3);
    EXPECT_THAT(partly.out.toStdString(), HasSubstr("up: nothing applied: The left sensor of the up arrow"));
    // The up arrow, with the dead sensor, keeps the default curve, while left gets its proposal.
    EXPECT_EQ(server().pad().curve(Arrow::up), vantrelle::sim::defaultCurve());
    EXPECT_EQ(server().pad().curve(Arrow::left).points, proposedPoints(tuneFiles().deadSensor, "left"));

    // A fresh pad. A file proposing nothing for any arrow ends with 3.
    serve(PadConfig{});
    const CliRun none = cli({"tune", "apply", device(), tuneFiles().shaken15});
    EXPECT_EQ(none.exitCode, 3);
    EXPECT_THAT(none.err.toStdString(), HasSubstr("no curve is proposed for any arrow"));
    EXPECT_THAT(none.err.toStdString(), HasSubstr("no safe threshold"));
    // No command at all reached the pad.
    EXPECT_EQ(server().commandsReceived(), 0);
}

TEST_F(CliTuneApplyTest, APadWithAnotherHysteresisIsLeftAlone) {
    PadConfig config;
    // curves[1] is the down curve, as the expected message shows.
    config.curves[1].bottomHysteresis = 0.1f;
    serve(config);
    const CliRun run = cli({"tune", "apply", device(), tuneFiles().shaken5});
    // The whole apply is refused with exit 1, and nothing is left pending.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err.toStdString(),
                HasSubstr("the down curve's hysteresis is 0.1 below and 0.05 above on "));
    EXPECT_THAT(run.err.toStdString(), HasSubstr("nothing was changed"));
    EXPECT_EQ(server().pad().pendingChanges(), 0);
}

TEST_F(CliProgramTest, OverlayWaitsForItsPadAtTheStartAndSaysSoOnce) {
#ifndef CLI_TEST_WITH_OVERLAY
    GTEST_SKIP() << "this build has no stream overlay";
#endif
    // At first something on the pad's address that hangs up on every question, as a pad
    // with garbled answers fails its first one; later the pad itself.
    QTcpServer hangsUp;
    // This server accepts each connection, counts it in `tries` and closes it.
    ASSERT_TRUE(hangsUp.listen(QHostAddress::LocalHost, 0));
    int tries = 0;
    QObject::connect(&hangsUp, &QTcpServer::newConnection, &hangsUp, [&] {
        while (QTcpSocket* socket = hangsUp.nextPendingConnection()) {
            ++tries;
            socket->close();
            socket->deleteLater();
        }
    });
    const quint16 padPort = hangsUp.serverPort();
    const QString padEndpoint = QStringLiteral("127.0.0.1:%1").arg(padPort);
    // The overlay serves on a free local port, and its URL is the first line of standard output.
    CliProcess overlay({"--connect", padEndpoint, "overlay", "tcp:" + padEndpoint, "--listen",
                        "127.0.0.1:0"});
    ASSERT_THAT(overlay.waitForErr("waiting for it").toStdString(), HasSubstr("waiting for it"));
    const QStringList url = overlay.waitForLines(1);
    ASSERT_EQ(url.size(), 1);
    EXPECT_THAT(url[0].toStdString(), StartsWith("http://127.0.0.1:"));
    // At least three tries show the program keeps trying while no pad answers.
    ASSERT_TRUE(spinUntil([&] { return tries >= 3; }, 60s)) << "tried " << tries << " times";

    // Closing frees the port, and the pad then listens on that same port.
    hangsUp.close();
    PadServer pad(PadConfig{}, 1u);
    ASSERT_TRUE(pad.listen(QHostAddress::LocalHost, padPort));
    EXPECT_THAT(overlay.waitForErr("is here").toStdString(), HasSubstr("is here"));
    EXPECT_TRUE(spinUntil([&] { return pad.connectionCount() == 1; }));

    overlay.signal(SIGTERM);
    const CliRun run = overlay.finish();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // "waiting for it" appears once over the whole run, however many tries there were.
    EXPECT_EQ(run.err.count(QStringLiteral("waiting for it")), 1) << run.err.toStdString();
    // Every diagnostic on a line of its own, a port's name included.
    for (const QString& line : run.err.split('\n', Qt::SkipEmptyParts)) {
        // A line starting with whitespace, or with unbalanced square brackets, would show a
        // diagnostic split over lines.
        EXPECT_FALSE(line.front().isSpace()) << run.err.toStdString();
        EXPECT_EQ(line.count('['), line.count(']')) << line.toStdString();
    }
    EXPECT_TRUE(spinUntil([&] { return pad.connectionCount() == 0; }));
}

TEST_F(CliProgramTest, CurvePrintsHysteresisAndPoints) {
    // Two points come in a single frame, so every value arrives exactly as the pad has it.
    PadConfig config;
    // The curve's fields come in order: bottom hysteresis, top hysteresis, points.
    config.curves[vantrelle::sim::arrowIndex(Arrow::up)] = {
        0.05f, 0.06f, {{-1.0f, 0.5f}, {0.38f, 0.25f}}};
    serve(config);

    const CliRun text = cli({"curve", device(), "up"});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    // Text prints the two hysteresis lines, then a header, then one row per point with its index.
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
    // Adding (0, 0.3) to the default left curve, with points at -1, -0.4, 0.4 and 1, puts it at
    // index 2 between -0.4 and 0.4, giving five points.
    const CliRun add = cliJson({"curve", device(), "left", "add", "0", "0.3"});
    EXPECT_EQ(add.exitCode, 0) << add.err.toStdString();
    ASSERT_EQ(leftPoints().size(), 5u);
    EXPECT_EQ(leftPoints()[2], (vantrelle::sim::CurvePoint{0.0f, 0.3f}));
    const QJsonObject added = parseJson(add.out).toObject();
    EXPECT_EQ(added.value("index").toInt(), 2);
    EXPECT_EQ(added.value("points").toArray().size(), 5);
    EXPECT_EQ(added.value("points").toArray()[2].toObject(),
              (QJsonObject{{"position", 0}, {"force", 0.3}}));

    // Moves point 1 to (-0.5, 0.45). The text names the action first, then shows the curve as it
    // now is.
    const CliRun move = cli({"curve", device(), "left", "move", "1", "-0.5", "0.45"});
    EXPECT_EQ(move.exitCode, 0) << move.err.toStdString();
    EXPECT_THAT(move.out.toStdString(), StartsWith("moved point 1\nbottomHysteresis: "));
    EXPECT_EQ(leftPoints()[1], (vantrelle::sim::CurvePoint{-0.5f, 0.45f}));

    // Removing point 2 drops the added point, so the old 0.4 point is index 2 again and four
    // points remain.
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
    // Standard error goes to the FIFO. The position 0.41 lies closer to 0.4 than the pad allows.
    CliProcess add({"--connect", endpoint(), "curve", device(), "left", "add", "0.41", "0.5"},
                   programEnvironment(), nullptr, &err);
    EXPECT_TRUE(padClosedWhileRunning(add));
    const QByteArray printed = err.drain();
    const CliRun run = add.finish();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, QString());
    // The pad's refusal, exactly as it is printed.
    EXPECT_EQ(printed, "vantrelle-cli: NackException: NACK { code: 0x7 desc: Out of range\n");
    EXPECT_EQ(leftPoints(), before);
}

TEST_F(CliProgramTest, EditsThatDoNotFitTheCurveAreUsageErrorsAndSendNothing) {
    struct Case {
        QStringList edit;
        const char* says;
    };
    // On the default left curve (-1, -0.4, 0.4, 1): index 4 lies past the last index, 3. Moving
    // point 1 to 0.5 passes point 2 at 0.4. Moving point 2 to -0.41 leaves the span between its
    // neighbours, -0.4 and 1.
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
        // Caught before anything is sent, so the pad has no pending change.
        EXPECT_EQ(server().pad().pendingChanges(), 0) << c.says;
    }
}

TEST_F(CliProgramTest, BootloaderAsksThePadToJump) {
    bool jumped = false;
    // The lambda records the pad's jump request.
    QObject::connect(&server(), &PadServer::bootloaderJumpRequested, [&] { jumped = true; });
    const CliRun run = cliJson({"bootloader", device()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(jumped);
    EXPECT_EQ(parseJson(run.out).toObject(), (QJsonObject{{"id", device()}, {"bootloader", true}}));
}

TEST_F(CliProgramTest, DeviceFailuresEndWithExitCodeOneAndTheReason) {
    // An endpoint where nothing listens.
    const vantrelle::testing::ClosedLocalPort closed;
    const QString unreachable = closed.endpoint();
    struct Case {
        QStringList arguments;
        QStringList says;
    };
    // The cases: a name no device has, a tcp device without its --connect, and an endpoint that is
    // given but silent.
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
    // list with a silent endpoint still exits with 0 and an empty array.
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.out, QStringLiteral("[]\n"));
    EXPECT_THAT(list.err.toStdString(), HasSubstr("Failed to identify device on port"));
}

TEST_F(CliProgramTest, PadCommandsRefuseADeviceThatIsNotAStepbox) {
    PadConfig config;
    // A device type other than the Stepbox's.
    config.deviceType = 2;
    serve(config);
    const CliRun run = cli({"state", device(), "left"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err.toStdString(), HasSubstr("is not a Stepbox (its type is unknown)"));
    // info works on any device type; only pad commands refuse it.
    EXPECT_EQ(cli({"info", device()}).exitCode, 0);
}

TEST_F(CliProgramTest, UsageErrorsEndWithExitCodeTwoBeforeAnythingIsSent) {
    // Each case must be refused by argument checks. They include no command, an unknown arrow, a
    // 40-character alias, --json after the command, an unknown or repeated arrow, zero seconds,
    // check without a device, check for 0 or 601 seconds, and --seconds together with a recording.
    const QList<QStringList> cases = {
        {},
        {"state", device(), "sideways"},
        {"curve", device(), "left", "add", "2", "0.5"},
        {"alias", device(), QString(40, 'x')},
        {"list", "--json"},
        {"record", device(), "--arrows", "left,middle"},
        {"record", device(), "--arrows", "up,up"},
        {"record", device(), "--seconds", "0"},
        {"check"},
        {"check", device(), "--seconds", "0"},
        {"check", device(), "--seconds", "601"},
        {"check", "--recording", "session.jsonl", "--seconds", "10"},
    };
    for (const QStringList& arguments : cases) {
        const CliRun run = cli(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.out, QString());
        EXPECT_THAT(run.err.toStdString(), StartsWith("vantrelle-cli: "));
    }
    // Across all of these, nothing reached the pad.
    EXPECT_EQ(server().commandsReceived(), 0);

    // --help on a command ends with 0 and prints that command's usage.
    const CliRun help = cli({"curve", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out.toStdString(), StartsWith("Usage: vantrelle-cli [GLOBAL OPTIONS] curve"));
    EXPECT_THAT(runCli({"--version"}).out.toStdString(), StartsWith("vantrelle-cli "));
}

// A stand-in DFU utility on a PATH of its own.
class FakeDfuUtility {
public:
    // The copy is named dfu-util-static, placed in a temporary folder, and made readable and
    // executable by its owner.
    FakeDfuUtility() {
        const QString target = m_bin.filePath(QStringLiteral("dfu-util-static"));
        EXPECT_TRUE(QFile::copy(QStringLiteral(CLI_TEST_DATA_DIR "/fake-dfu-util"), target));
        QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner);
    }

    // Writes the given output into files and passes their paths and the exit code through the
    // environment. PATH is that folder alone, so no other utility can be found.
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
    // An ASSERT in a void helper ends only the helper, not the test.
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
    // Four devices are listed; the text's fourth line and the JSON's first entry show how the
    // fields come out.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[3], QStringLiteral(
                            "dfu:0483:df11  "
                            "DfuDevice{vendorId: 0483, productId: df11, bcdDevice: 2200, "
                            "deviceNumber: 12, configuration: 1, interface: 0, path: \"1-1.2\", "
                            "alternateSetting: 0, name: \"@Internal Flash  "
                            "/0x08000000/04*016Kg,01*064Kg,07*128Kg\", serial: \"336F38613430\"}"));

    const CliRun json = runCli({"--json", "dfu", "list"}, environment);
    const QJsonArray devices = parseJson(json.out).toArray();
    ASSERT_EQ(devices.size(), 4);
    EXPECT_EQ(devices[0].toObject(), (QJsonObject{{"id", "dfu:0483:df11"},
                                                  {"vendorId", "0483"},
                                                  {"productId", "df11"},
                                                  {"bcdDevice", "2200"},
                                                  {"deviceNumber", 12},
                                                  {"configuration", 1},
                                                  {"interface", 0},
                                                  {"path", "1-1.2"},
                                                  {"alternateSetting", 3},
                                                  {"name", "@Device Feature/0xFFFF0000/01*004 e"},
                                                  {"serial", "336F38613430"}}));

    // Output with no device lines gives an empty array and exit 0.
    const CliRun none =
        runCli({"--json", "dfu", "list"}, fake.environment("dfu-util 0.11\n", {}, 0));
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, QStringLiteral("[]\n"));
}

TEST(CliDfuListTest, AFailingUtilityEndsWithItsErrorText) {
    FakeDfuUtility fake;
    const CliRun failed =
        runCli({"dfu", "list"}, fake.environment({}, "Cannot open DFU device 0483:df11\n", 74));
    // The utility's nonzero exit and its error text become exit 1 and the reason printed.
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, QString());
    EXPECT_THAT(failed.err.toStdString(),
                HasSubstr("Failed to get device list. Cannot open DFU device 0483:df11"));

    QTemporaryDir empty;
    QProcessEnvironment nowhere = programEnvironment();
    // With PATH pointing at an empty folder, the utility cannot be found and the run ends with 1.
    nowhere.insert(QStringLiteral("PATH"), empty.path());
    const CliRun missing = runCli({"dfu", "list"}, nowhere);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err.toStdString(), StartsWith("vantrelle-cli: "));
}

// Settings backups and restores against the virtual pad.
class CliRestoreTest : public CliProgramTest {
protected:
    // Writes to the same pad.json on every call, replacing the previous backup.
    QString backupFile() {
        const QString path = m_files.filePath(QStringLiteral("pad.json"));
        const CliRun run = cli({"backup", device(), path});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return path;
    }

    // A file written by the test: a backup with `edit` applied to its JSON.
    QString editedFile(const std::function<void(QJsonObject&)>& edit) {
        // Starts from a fresh backup of the pad as it is now.
        QFile in(backupFile());
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QJsonObject object = QJsonDocument::fromJson(in.readAll()).object();
        edit(object);
        // Always writes edited.json, truncated, so each call replaces the previous edit.
        const QString path = m_files.filePath(QStringLiteral("edited.json"));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QJsonDocument(object).toJson());
        return path;
    }

    QTemporaryDir m_files;
};

QJsonArray jsonPoints(std::initializer_list<std::pair<double, double>> points) {
    QJsonArray array;
    for (const auto& [position, force] : points)
        array.append(QJsonObject{{"position", position}, {"force", force}});
    return array;
}

void setPoints(QJsonObject& file, const char* arrow, const QJsonArray& points) {
    // toObject returns copies, so each level is edited and then written back from the inside out;
    // editing curves[arrow] alone would leave `file` unchanged.
    QJsonObject curves = file["curves"].toObject();
    QJsonObject curve = curves[arrow].toObject();
    curve["points"] = points;
    curves[arrow] = curve;
    file["curves"] = curves;
}

std::vector<vantrelle::sim::CurvePoint>
padPoints(std::initializer_list<std::pair<float, float>> points) {
    std::vector<vantrelle::sim::CurvePoint> result;
    for (const auto& [position, force] : points)
        result.push_back({position, force});
    return result;
}

TEST_F(CliRestoreTest, BackupWritesTheSameJsonToAFileAsToStandardOutput) {
    // Backup to standard output and backup to a file must give the same bytes.
    const CliRun toOut = cli({"backup", device()});
    ASSERT_EQ(toOut.exitCode, 0) << toOut.err.toStdString();
    QFile file(backupFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), toOut.out);

    const QJsonObject backup = parseJson(toOut.out).toObject();
    EXPECT_EQ(backup["formatVersion"].toInt(), 1);
    EXPECT_EQ(backup["deviceType"].toString(), QStringLiteral("stepbox"));
    EXPECT_EQ(backup["serialNumber"].toInteger(), 12345678);
    EXPECT_EQ(backup["version"].toString(), QStringLiteral("1.2.12"));
    EXPECT_EQ(backup["alias"].toString(), QStringLiteral("Virtual Stepbox"));
    // Each curve exactly as `curve --json` prints it.
    const CliRun curve = cliJson({"curve", device(), "up"});
    // Each curve in the backup equals what `curve --json` prints for it.
    EXPECT_EQ(backup["curves"].toObject()["up"].toObject(), parseJson(curve.out).toObject());
}

TEST_F(CliRestoreTest, ARestoreBringsBackCurvesAndAliasAndLeavesThemPending) {
    const QString saved = backupFile();
    // Three curves and the alias are changed and saved, so the pad's saved state now differs from
    // the backup.
    ASSERT_EQ(cli({"curve", device(), "left", "move", "1", "-0.3", "0.2"}).exitCode, 0);
    ASSERT_EQ(cli({"curve", device(), "down", "add", "0.1", "0.9"}).exitCode, 0);
    ASSERT_EQ(cli({"curve", device(), "right", "remove", "0"}).exitCode, 0);
    ASSERT_EQ(cli({"alias", device(), "Renamed"}).exitCode, 0);
    ASSERT_EQ(cli({"save", device()}).exitCode, 0);

    const CliRun restore = cliJson({"restore", device(), saved, "--alias"});
    ASSERT_EQ(restore.exitCode, 0) << restore.err.toStdString();
    const QJsonObject report = parseJson(restore.out).toObject();
    const QJsonObject curves = report["curves"].toObject();
    // Each curve needs the inverse of its edit: left one move, down the removal of the added
    // point, right the addition of the removed one, and up nothing.
    EXPECT_EQ(curves["left"].toObject(), (QJsonObject{{"moved", 1}, {"added", 0}, {"removed", 0}}));
    EXPECT_EQ(curves["down"].toObject(), (QJsonObject{{"moved", 0}, {"added", 0}, {"removed", 1}}));
    EXPECT_EQ(curves["up"].toObject(), (QJsonObject{{"moved", 0}, {"added", 0}, {"removed", 0}}));
    EXPECT_EQ(curves["right"].toObject(),
              (QJsonObject{{"moved", 0}, {"added", 1}, {"removed", 0}}));
    EXPECT_TRUE(report["aliasChanged"].toBool());
    EXPECT_FALSE(report["saved"].toBool());

    const vantrelle::sim::PadConfig factory;
    for (Arrow arrow : vantrelle::sim::kArrows)
        EXPECT_EQ(server().pad().curve(arrow), factory.curves[vantrelle::sim::arrowIndex(arrow)]);
    // The live alias is back, while the saved one is still "Renamed".
    EXPECT_EQ(server().pad().alias(), QByteArray("Virtual Stepbox"));
    EXPECT_EQ(server().pad().savedAlias(), QByteArray("Renamed"));
    EXPECT_EQ(server().pad().pendingChanges(), 0x05); // alias and curves, not saved

    // Again with --save: nothing left to send, and what is pending is kept.
    const CliRun again = cli({"restore", device(), saved, "--alias", "--save"});
    // With --save there is nothing left to send: left is reported unchanged, and its saved curve
    // is now the factory one.
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_THAT(again.out.toStdString(), HasSubstr("left: unchanged\n"));
    EXPECT_EQ(server().pad().savedCurve(Arrow::left), factory.curves[0]);
}

struct RestoreShape {
    const char* name;
    std::initializer_list<std::pair<double, double>> filePoints;
    int moved;
    int added;
    int removed;
};

TEST_F(CliRestoreTest, EachShapeTakesTheFewestPointCommands) {
    // The pad starts from the factory curve: (-1, 0.5) (-0.4, 0.38) (0.4, 0.38) (1, 0.5).
    const RestoreShape shapes[] = {
        {"same count", {{-1.0, 0.5}, {-0.2, 0.3}, {0.2, 0.3}, {1.0, 0.5}}, 2, 0, 0},
        {"more points", {{-1.0, 0.5}, {-0.4, 0.38}, {0.0, 0.2}, {0.4, 0.38}, {1.0, 0.5}}, 0, 1, 0},
        {"fewer points", {{-1.0, 0.5}, {1.0, 0.5}}, 0, 0, 2},
        {"crowded to the right", {{-1.0, 0.5}, {0.9, 0.4}, {0.94, 0.4}, {1.0, 0.5}}, 2, 0, 0},
    };
    // For "crowded to the right", both new points lie past point 2's old 0.4, so the two moves
    // must go right to left for neither to pass a neighbour.
    for (const RestoreShape& shape : shapes) {
        // discard puts the pad back on its saved factory curve before each shape.
        ASSERT_EQ(cli({"discard", device()}).exitCode, 0);
        const QJsonArray points = jsonPoints(shape.filePoints);
        const QString file = editedFile([&](QJsonObject& f) { setPoints(f, "up", points); });
        const QString unchanged = backupFile();
        const qint64 before = server().commandsReceived();
        const CliRun noChange = cli({"restore", device(), unchanged});
        // baseline counts the commands a restore sends when nothing changes, so only the extra
        // commands are compared.
        const qint64 baseline = server().commandsReceived() - before;
        ASSERT_EQ(noChange.exitCode, 0);

        const qint64 start = server().commandsReceived();
        const CliRun run = cliJson({"restore", device(), file});
        ASSERT_EQ(run.exitCode, 0) << shape.name << ": " << run.err.toStdString();
        const QJsonObject up = parseJson(run.out).toObject()["curves"].toObject()["up"].toObject();
        EXPECT_EQ(up,
                  (QJsonObject{
                      {"moved", shape.moved}, {"added", shape.added}, {"removed", shape.removed}}))
            << shape.name;
        // The point commands and one read-back of the curve: no retries, nothing else.
        EXPECT_EQ(server().commandsReceived() - start,
                  baseline + shape.moved + shape.added + shape.removed + 1)
            << shape.name;
        std::vector<vantrelle::sim::CurvePoint> expected;
        for (const auto& [position, force] : shape.filePoints)
            expected.push_back({static_cast<float>(position), static_cast<float>(force)});
        // The pad ends with exactly the file's points.
        EXPECT_EQ(server().pad().curve(Arrow::up).points, expected) << shape.name;
    }
}

struct RefusedRestore {
    const char* name;
    std::function<void(QJsonObject&)> spoil;
    const char* says;
};

// A path that is not a regular file is refused at once: never read without end (a
// device), never waited on (a FIFO).
TEST_F(CliRestoreTest, APathThatIsNotAFileIsRefusedBeforeAnythingIsSent) {
    // The FIFO gets a .json name, so only its kind, not its name, can get it refused.
    QTemporaryDir folder;
    const QString fifo = folder.filePath(QStringLiteral("settings.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {QStringLiteral("/dev/zero"), fifo, folder.path()}) {
        const CliRun run = cli({"restore", device(), path});
        EXPECT_EQ(run.exitCode, 1) << path.toStdString();
        EXPECT_THAT(run.err.toStdString(),
                    HasSubstr(QStringLiteral("could not read %1: it is not a regular file")
                                  .arg(path)
                                  .toStdString()));
        EXPECT_EQ(server().pad().pendingChanges(), 0);
    }
}

TEST_F(CliRestoreTest, AFileThatDoesNotFitIsRefusedBeforeAnythingIsSent) {
    // Each edited file also changes the left curve and the alias, so anything sent before the
    // refusal would show on the pad.
    const RefusedRestore refusals[] = {
        {"another type", [](QJsonObject& f) { f["deviceType"] = "unknown"; },
         "it holds the settings of a device of type unknown, and "},
        {"newer format", [](QJsonObject& f) { f["formatVersion"] = 7; }, "format version 7"},
        {"out of range",
         [](QJsonObject& f) {
             setPoints(f, "right", jsonPoints({{-1.0, 0.5}, {1.2, 0.5}}));
         },
         "point 1 of the right curve: Invalid argument (position)"},
        {"out of order",
         [](QJsonObject& f) {
             setPoints(f, "down", jsonPoints({{0.5, 0.5}, {0.0, 0.5}}));
         },
         "point 1 of the down curve lies left of the point before it"},
        {"no alias for --alias", [](QJsonObject& f) { f["alias"] = QJsonValue::Null; },
         "it holds no alias"},
        // Each of these would pass the left curve and fail on the right one.
        {"no points", [](QJsonObject& f) { setPoints(f, "right", QJsonArray{}); },
         "the right curve has no points; the pad keeps at least one"},
        {"closer than the pad keeps them",
         [](QJsonObject& f) {
             setPoints(f, "right", jsonPoints({{-1.0, 0.5}, {0.0, 0.5}, {0.02, 0.5}}));
         },
         "point 2 of the right curve lies 0.02 from the point before it; the pad keeps points "
         "at least 0.035 apart"},
        {"more points than the pad keeps",
         [](QJsonObject& f) {
             QJsonArray points;
             // Builds kMaxCurvePoints + 1 points, 0.1 apart starting at -0.9; the expected message
             // gives 17 and 16.
             for (int i = 0; i <= vantrelle::sim::kMaxCurvePoints; ++i)
                 points.append(QJsonObject{{"position", -0.9 + 0.1 * i}, {"force", 0.5}});
             setPoints(f, "right", points);
         },
         "the right curve has 17 points; the pad keeps at most 16"},
    };
    for (const RefusedRestore& refusal : refusals) {
        const QString file = editedFile([&](QJsonObject& f) {
            setPoints(f, "left", jsonPoints({{-1.0, 0.1}, {1.0, 0.1}})); // would change the pad
            f["alias"] = "Other";
            refusal.spoil(f);
        });
        const CliRun run = cli({"restore", device(), file, "--alias"});
        EXPECT_EQ(run.exitCode, 1) << refusal.name;
        EXPECT_EQ(run.out, QString()) << refusal.name;
        EXPECT_THAT(run.err.toStdString(), HasSubstr(refusal.says)) << refusal.name;
        EXPECT_EQ(server().pad().pendingChanges(), 0) << refusal.name;
        // The left curve keeps its four points.
        EXPECT_EQ(leftPoints().size(), 4u) << refusal.name;
    }
}

TEST_F(CliRestoreTest, HysteresisThePadCannotChangeIsReportedNotIgnored) {
    const QString file = editedFile([](QJsonObject& f) {
        QJsonObject curves = f["curves"].toObject();
        QJsonObject down = curves["down"].toObject();
        // Only the down curve's topHysteresis changes, while the pad's stays at 0.05.
        down["topHysteresis"] = 0.1;
        curves["down"] = down;
        f["curves"] = curves;
    });
    const CliRun run = cli({"restore", device(), file});
    // The difference is reported as a note on standard error, and the run still succeeds.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, QStringLiteral("vantrelle-cli: note: the down curve's topHysteresis is "
                                      "0.05 on the pad and 0.1 in the file; the pad has no "
                                      "command to change it\n"));
}

// The pad turns down its `refused`-th point command of a run with "Busy", and nothing else.
class RefuseOnePointCommand {
public:
    // Every command received sets busyRate afresh: 1 when it is the `refused`-th command from 0x88
    // to 0x8A, and 0 otherwise. The connection uses m_context as its context, so it ends with the
    // object.
    RefuseOnePointCommand(PadServer& server, int refused) {
        QObject::connect(&server, &PadServer::commandReceived, &m_context,
                         [&server, refused, this](quint8 command) {
                             vantrelle::sim::Faults faults = server.faults();
                             const bool point = command >= 0x88 && command <= 0x8A;
                             faults.busyRate = point && ++m_points == refused ? 1.0 : 0.0;
                             server.setFaults(faults);
                         });
    }

private:
    QObject m_context;
    int m_points = 0;
};

TEST_F(CliRestoreTest, ARefusalMidWayPutsBackAPadThatHeldNoPendingChanges) {
    // Two moves on the left curve go through; the down curve's move is refused.
    const QString file = editedFile([](QJsonObject& f) {
        // Left changes -0.4 to -0.3 and 0.4 to 0.3, which is two moves. Down changes its point 1
        // force from 0.38 to 0.2, the third point command, which is refused.
        setPoints(f, "left", jsonPoints({{-1.0, 0.5}, {-0.3, 0.3}, {0.3, 0.3}, {1.0, 0.5}}));
        setPoints(f, "down", jsonPoints({{-1.0, 0.5}, {-0.4, 0.2}, {0.4, 0.38}, {1.0, 0.5}}));
    });
    const auto factoryLeft = leftPoints();

    struct Case {
        const char* name;
        bool pendingBefore;
        const char* ending;
    };
    const Case cases[] = {
        {"nothing pending before", false, "already changed: left; the pad was put back as it was\n"},
        {"an alias pending before", true,
         "already changed: left; the changes are pending: 'vantrelle-cli save %1' keeps them, "
         "'vantrelle-cli discard %1' drops them\n"},
    };
    for (const Case& c : cases) {
        // Each case starts from the pad's saved state.
        ASSERT_EQ(cli({"discard", device()}).exitCode, 0);
        if (c.pendingBefore) {
            ASSERT_EQ(cli({"alias", device(), "Mine"}).exitCode, 0);
        }
        // The refusal lasts for this case; setFaults({}) after the run clears any busyRate it left
        // behind.
        const RefuseOnePointCommand refusal(server(), 3);
        const CliRun run = cli({"restore", device(), file, "--save"});
        server().setFaults({});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_EQ(run.out, QString()) << c.name;
        EXPECT_THAT(run.err.toStdString(),
                    StartsWith("vantrelle-cli: a point command on the down curve failed: "
                               "NackException: NACK { code: 0x5 desc: Busy"))
            << c.name;
        EXPECT_THAT(run.err.toStdString(), ::testing::EndsWith(QString::fromUtf8(c.ending)
                                                                   .arg(device())
                                                                   .toStdString()))
            << c.name;
        // Never saved behind the user's back; put back only when nothing of theirs was
        // pending.
        EXPECT_EQ(server().pad().savedCurve(Arrow::left).points, factoryLeft) << c.name;
        // With the user's alias pending, everything stays pending: pendingChanges is 0x05, and the
        // left curve keeps its restored points. With nothing pending before, the pad is put back.
        if (c.pendingBefore) {
            EXPECT_EQ(server().pad().pendingChanges(), 0x05) << c.name;
            EXPECT_EQ(leftPoints(),
                      padPoints({{-1.0f, 0.5f}, {-0.3f, 0.3f}, {0.3f, 0.3f}, {1.0f, 0.5f}}))
                << c.name;
            EXPECT_EQ(server().pad().alias(), QByteArray("Mine")) << c.name;
        } else {
            EXPECT_EQ(server().pad().pendingChanges(), 0) << c.name;
            EXPECT_EQ(leftPoints(), factoryLeft) << c.name;
        }
    }
}

// Presets in a library of their own: a temporary data folder per test.
class CliPresetTest : public CliRestoreTest {
protected:
    QProcessEnvironment environment() const {
        QProcessEnvironment environment = programEnvironment();
        // XDG_DATA_HOME points the preset library at the test's own folder.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_data.path());
        return environment;
    }
    CliRun inLibrary(const QStringList& arguments) {
        return runCli(QStringList{QStringLiteral("--connect"), endpoint()} + arguments,
                      environment());
    }
    QString presetPath(const QString& name) const {
        return m_data.filePath(QStringLiteral("Vantrelle/Vantrelle Console/presets/") + name +
                               QStringLiteral(".json"));
    }

    QTemporaryDir m_data;
};

TEST_F(CliPresetTest, ASavedPresetIsListedAppliedAndDeleted) {
    const auto factoryLeft = leftPoints();
    // Saves the pad's current factory curves under "Stage left".
    const CliRun saved = inLibrary({"preset", "save", device(), "Stage left"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.toStdString();
    EXPECT_EQ(saved.out, QStringLiteral("preset \"Stage left\" saved from %1\n").arg(device()));
    ASSERT_TRUE(QFile::exists(presetPath("Stage left")));

    // The left curve is changed and saved, so applying the preset has something to put back.
    ASSERT_EQ(cli({"curve", device(), "left", "move", "1", "-0.3", "0.2"}).exitCode, 0);
    ASSERT_EQ(cli({"save", device()}).exitCode, 0);

    const CliRun list = inLibrary({"--json", "preset", "list"});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    const QJsonArray entries = parseJson(list.out).toArray();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject entry = entries[0].toObject();
    EXPECT_EQ(entry["name"].toString(), QStringLiteral("Stage left"));
    EXPECT_EQ(entry["kind"].toString(), QStringLiteral("preset"));
    EXPECT_EQ(entry["serialNumber"].toInteger(), 12345678);
    EXPECT_EQ(entry["alias"].toString(), QStringLiteral("Virtual Stepbox"));
    // --names prints the names alone.
    EXPECT_EQ(inLibrary({"preset", "list", "--names"}).out, QStringLiteral("Stage left\n"));

    // Names ignore case, as on the file systems of Windows and macOS.
    const CliRun applied = inLibrary({"--json", "preset", "apply", device(), "stage LEFT", "--save"});
    // One move puts left back, and --save keeps it, leaving nothing pending.
    ASSERT_EQ(applied.exitCode, 0) << applied.err.toStdString();
    EXPECT_EQ(parseJson(applied.out).toObject()["curves"].toObject()["left"].toObject(),
              (QJsonObject{{"moved", 1}, {"added", 0}, {"removed", 0}}));
    EXPECT_EQ(leftPoints(), factoryLeft);
    EXPECT_EQ(server().pad().savedCurve(Arrow::left).points, factoryLeft);
    EXPECT_EQ(server().pad().pendingChanges(), 0);

    const CliRun again = inLibrary({"preset", "save", device(), "STAGE LEFT"});
    // The same name in other letter case is already taken; --replace overwrites it.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_THAT(again.err.toStdString(), HasSubstr("a preset \"Stage left\" exists already"));
    EXPECT_EQ(inLibrary({"preset", "save", device(), "Stage left", "--replace"}).exitCode, 0);

    const CliRun badName = inLibrary({"preset", "save", device(), "../escape"});
    // A name holding "/" is an argument error, and no file is written outside the presets folder.
    EXPECT_EQ(badName.exitCode, 2);
    EXPECT_THAT(badName.err.toStdString(), HasSubstr("a preset's name cannot hold \"/\""));
    EXPECT_FALSE(QFile::exists(m_data.filePath("Vantrelle/Vantrelle Console/escape.json")));

    // A deleted preset can no longer be applied.
    const CliRun deleted = inLibrary({"preset", "delete", "Stage left"});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.err.toStdString();
    EXPECT_FALSE(QFile::exists(presetPath("Stage left")));
    const CliRun missing = inLibrary({"preset", "apply", device(), "Stage left"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err.toStdString(), HasSubstr("there is no preset \"Stage left\""));
}

// An alias saved into a preset (or into the backup of an update) is listed later: no byte
// of it that a terminal acts on reaches the terminal, in text or in JSON.
TEST_F(CliPresetTest, AHostileAliasInAPresetIsListedEscaped) {
    // The alias holds ESC, BEL, the C1 control 0x9d and U+202E.
    const QString hostile = QStringLiteral("\x1b]0;PWNED\x07") + QChar(0x9d) + QStringLiteral("\u202eX");
    ASSERT_EQ(cli({"alias", device(), hostile}).exitCode, 0);
    ASSERT_EQ(inLibrary({"preset", "save", device(), "Hostile"}).exitCode, 0);

    // True when any of the four characters appears raw.
    const auto raw = [](const QString& out) {
        return out.contains(QChar(0x1b)) || out.contains(QChar(0x07)) || out.contains(QChar(0x9d)) ||
               out.contains(QChar(0x202e));
    };
    const CliRun text = inLibrary({"preset", "list"});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_FALSE(raw(text.out)) << text.out.toStdString();
    EXPECT_THAT(text.out.toStdString(), HasSubstr("\\x1b]0;PWNED\\x07\\x9d\\u202eX"));
    const CliRun json = inLibrary({"--json", "preset", "list"});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    EXPECT_FALSE(raw(json.out)) << json.out.toStdString();
    // JSON must not carry them raw either, yet must parse back to the same alias.
    EXPECT_EQ(parseJson(json.out).toArray()[0].toObject()["alias"].toString(), hostile);
}

TEST_F(CliPresetTest, APadThatVanishesMidWayKeepsItsPendingChangesAndThePresetStays) {
    const QString file = editedFile([](QJsonObject& f) {
        setPoints(f, "left", jsonPoints({{-1.0, 0.5}, {-0.3, 0.3}, {0.3, 0.3}, {1.0, 0.5}}));
        setPoints(f, "down", jsonPoints({{-1.0, 0.5}, {-0.4, 0.2}, {0.4, 0.38}, {1.0, 0.5}}));
    });
    // The edited file is copied into the library under the name "Tuned".
    ASSERT_TRUE(QDir().mkpath(QFileInfo(presetPath("Tuned")).path()));
    ASSERT_TRUE(QFile::copy(file, presetPath("Tuned")));
    QFile preset(presetPath("Tuned"));
    ASSERT_TRUE(preset.open(QIODevice::ReadOnly));
    const QByteArray before = preset.readAll();
    preset.close();

    // The pad is pulled while its third point command (on the down curve) is under way.
    int points = 0;
    // The lambda lives as long as `context`; on the third point command it drops every connection.
    QObject context;
    QObject::connect(&server(), &PadServer::commandReceived, &context, [&](quint8 command) {
        if (command >= 0x88 && command <= 0x8A && ++points == 3)
            server().dropConnections();
    });
    const CliRun run = inLibrary({"preset", "apply", device(), "Tuned"});
    // The run ends with 1 and names the curve whose command failed.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err.toStdString(),
                StartsWith("vantrelle-cli: a point command on the down curve failed: "));
    EXPECT_THAT(run.err.toStdString(),
                ::testing::EndsWith(QStringLiteral("already changed: left; the changes are pending: "
                                                   "'vantrelle-cli save %1' keeps them, "
                                                   "'vantrelle-cli discard %1' drops them\n")
                                        .arg(device())
                                        .toStdString()));
    // Nothing was discarded on a pad that stopped answering, and the preset is as it was.
    EXPECT_EQ(server().pad().pendingChanges() & 0x04, 0x04);
    // pendingChanges keeps bit 0x04, and the left curve keeps its restored points.
    EXPECT_EQ(leftPoints(), padPoints({{-1.0f, 0.5f}, {-0.3f, 0.3f}, {0.3f, 0.3f}, {1.0f, 0.5f}}));
    ASSERT_TRUE(preset.open(QIODevice::ReadOnly));
    // The preset file is byte for byte as it was before.
    EXPECT_EQ(preset.readAll(), before);
}

TEST_F(CliPresetTest, TheBackupOfAnUpdateIsListedByItsVersionsAndPutsTheCurvesBack) {
#ifndef CLI_TEST_WITH_DEMO
    GTEST_SKIP() << "this build has no demo";
#endif
    // The demo's own pad is backed up (factory curves) before its update.
    const CliRun flash = runCli({"--demo", "flash", "demo", "--latest"}, environment());
    // The demo's flash writes a backup into the library before updating.
    ASSERT_EQ(flash.exitCode, 0) << flash.err.toStdString();
    const QJsonArray entries = parseJson(inLibrary({"--json", "preset", "list"}).out).toArray();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject backup = entries[0].toObject();
    EXPECT_EQ(backup["kind"].toString(), QStringLiteral("backup"));
    EXPECT_EQ(backup["version"].toString(), QStringLiteral("1.2.12"));
    EXPECT_FALSE(backup["updateTo"].toString().isEmpty());
    // The backup's name is the device type, the serial and two groups of digits.
    EXPECT_THAT(backup["name"].toString().toStdString(),
                ::testing::MatchesRegex("stepbox-12345678-[0-9]{8}-[0-9]{6}"));
    const CliRun table = inLibrary({"preset", "list"});
    // Text lists it as a backup, with the version it was taken from and the one updated to.
    EXPECT_THAT(table.out.toStdString(),
                HasSubstr("backup  12345678  1.2.12 -> " + backup["updateTo"].toString().toStdString()));

    const auto factoryLeft = leftPoints();
    ASSERT_EQ(cli({"curve", device(), "left", "remove", "1"}).exitCode, 0);
    const CliRun applied = inLibrary({"preset", "apply", device(), backup["name"].toString()});
    ASSERT_EQ(applied.exitCode, 0) << applied.err.toStdString();
    // Applying the backup puts the removed point back.
    EXPECT_EQ(leftPoints(), factoryLeft);
}

// flash keeps the online image in the application data folder: a temporary one here.
QProcessEnvironment withDataFolder(const QTemporaryDir& data,
                                   QProcessEnvironment environment =
                                       QProcessEnvironment::systemEnvironment()) {
    // The caller's environment, or the system's, with only XDG_DATA_HOME replaced.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    return environment;
}

// The step number of each "[N/T] ..." line, which must never go back.
void expectStepsInOrder(const QStringList& lines, int totalSteps) {
    int previous = 0;
    for (const QString& line : lines) {
        // Each line must be "[", then one character, then "/T] ". The step is that single
        // character, so steps or totals above 9 would not fit.
        const QString prefix = QStringLiteral("/%1] ").arg(totalSteps);
        ASSERT_TRUE(line.startsWith(u'[') && line.mid(2, prefix.size()) == prefix)
            << line.toStdString();
        const int step = line.mid(1, 1).toInt();
        // Steps may repeat, as the progress lines of one step do, but never go back.
        EXPECT_GE(step, previous) << line.toStdString();
        previous = step;
    }
}

TEST(CliFlashTest, TheDemoUpdatesItsVirtualPadFromItsOwnCatalogue) {
#ifndef CLI_TEST_WITH_DEMO
    GTEST_SKIP() << "this build has no demo";
#endif
    QTemporaryDir data;
    // --latest takes the newest release from the demo's own catalogue.
    const CliRun text = runCli({"--demo", "flash", "demo", "--latest"}, withDataFolder(data));
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    const QStringList lines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("[0/5] Downloading firmware..."));
    EXPECT_EQ(lines[1], QStringLiteral("[1/5] Switching to DFU mode"));
    EXPECT_EQ(lines[2], QStringLiteral("[2/5] Initializing updater 0%"));
    EXPECT_TRUE(lines.contains(QStringLiteral("[3/5] Erasing flash 100%")));
    EXPECT_EQ(lines.last(), QStringLiteral("[5/5] Update done"));
    expectStepsInOrder(lines, 5);
    // Into a file of the run's own, gone once the run has ended.
    EXPECT_THAT(text.err.toStdString(),
                HasSubstr("Downloaded firmware to " + data.path().toStdString() +
                          "/Vantrelle/Vantrelle Console/firmware-"));
    // The downloaded file is gone from the data folder after the run.
    EXPECT_EQ(QDir(data.filePath(QStringLiteral("Vantrelle/Vantrelle Console")))
                  .entryList({QStringLiteral("firmware*")}, QDir::Files),
              QStringList());
    // Before the jump, the pad's settings went to a backup that `restore` reads.
    // In the console's data folder, where both programs list it among the presets.
    const QDir backups(data.filePath(QStringLiteral("Vantrelle/Vantrelle Console/backups")));
    // Exactly one backup exists, named by device type and serial.
    const QStringList written = backups.entryList({QStringLiteral("stepbox-12345678-*.json")});
    ASSERT_EQ(written.size(), 1);
    EXPECT_THAT(text.err.toStdString(),
                HasSubstr("Pad settings backed up to " +
                          backups.filePath(written.first()).toStdString() + "\n"));
    QFile backup(backups.filePath(written.first()));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    const QJsonObject settings = parseJson(QString::fromUtf8(backup.readAll())).toObject();
    EXPECT_EQ(settings["version"].toString(), QStringLiteral("1.2.12"));
    EXPECT_EQ(settings["alias"].toString(), QStringLiteral("Virtual Stepbox"));
    // The backup holds the pad's version, its alias and four points on the right curve.
    EXPECT_EQ(settings["curves"].toObject()["right"].toObject()["points"].toArray().size(), 4);

    // A second run asks for 1.2.0 and prints JSON, one object per line.
    const CliRun json = runCli({"--demo", "--json", "flash", "demo", "--version", "1.2.0"},
                               withDataFolder(data));
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QStringList objects = json.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(objects.size(), 5);
    const QJsonObject first = parseJson(objects.first()).toObject();
    EXPECT_EQ(first.value("step").toInt(), 0);
    // The first object, for the download, has a null progress and ends with the file's path.
    EXPECT_TRUE(first.value("progress").isNull());
    EXPECT_THAT(first.value("message").toString().toStdString(),
                ::testing::EndsWith("/stepbox/stepbox-1.2.0.bin..."));
    const QJsonObject last = parseJson(objects.last()).toObject();
    EXPECT_EQ(last, (QJsonObject{{"step", 5},
                                 {"totalSteps", 5},
                                 {"stepName", "Update done"},
                                 {"progress", 1.0},
                                 {"done", true},
                                 {"message", "File downloaded successfully"}}));
}

TEST(CliFlashTest, ARefusedImageOrReleaseEndsWithOneAndItsReason) {
#ifndef CLI_TEST_WITH_DEMO
    GTEST_SKIP() << "this build has no demo";
#endif
    QTemporaryDir data;
    const QString bad = data.filePath(QStringLiteral("bad.hex"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Its second record's checksum does not match its bytes, as the expected message says.
    file.write(":020000040800F2\n:0440000001020304B3\n:00000001FF\n");
    file.close();

    const CliRun refused = runCli({"--demo", "flash", "demo", "--file", bad}, withDataFolder(data));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, QString()); // refused before the pad was switched
    EXPECT_THAT(refused.err.toStdString(),
                ::testing::EndsWith("vantrelle-cli: FormatException: bad.hex line 2: the "
                                    "record's checksum is 0xB3, its bytes need 0xB2\n"));

    // An unknown release ends with 1 and the catalogue's reason.
    const CliRun unknown =
        runCli({"--demo", "flash", "demo", "--version", "9.9.9"}, withDataFolder(data));
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_THAT(unknown.err.toStdString(),
                HasSubstr("the catalogue has no release 9.9.9 for stepbox"));

    // A version without three parts is an argument error, exit 2.
    const CliRun usage = runCli({"flash", "demo", "--version", "1.2"}, withDataFolder(data));
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_THAT(usage.err.toStdString(), HasSubstr("--version wants X.Y.Z, got \"1.2\""));
}

// No switch without a backup of the pad's settings, unless asked for with --no-backup.
TEST(CliFlashTest, APadWhoseSettingsCannotBeBackedUpIsLeftAloneUnlessToldOtherwise) {
#ifndef CLI_TEST_WITH_DEMO
    GTEST_SKIP() << "this build has no demo";
#endif
    QTemporaryDir data;
    // A file where the backups folder goes.
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("Vantrelle/Vantrelle Console")));
    // An empty file sits where the backups folder would go, so no backup can be written.
    QFile blocker(data.filePath(QStringLiteral("Vantrelle/Vantrelle Console/backups")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The update stops before the switch, with exit 1 and the cause.
    const CliRun stopped = runCli({"--demo", "flash", "demo", "--latest"}, withDataFolder(data));
    EXPECT_EQ(stopped.exitCode, 1);
    EXPECT_THAT(stopped.err.toStdString(),
                HasSubstr("vantrelle-cli: SettingsBackupException: The pad's settings could not "
                          "be backed up. Cause: FileWriteException: Cannot write "));
    EXPECT_THAT(stopped.err.toStdString(),
                ::testing::EndsWith("The pad was not switched to DFU mode; nothing was changed "
                                    "on it.\nTo update without a backup, run the same command "
                                    "with --no-backup.\n"));
    EXPECT_FALSE(stopped.out.contains(QStringLiteral("Initializing updater")));

    // --no-backup goes on without the backup and finishes the update.
    const CliRun forced =
        runCli({"--demo", "flash", "demo", "--latest", "--no-backup"}, withDataFolder(data));
    EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
    EXPECT_TRUE(forced.out.trimmed().endsWith(QStringLiteral("[5/5] Update done")));
}

TEST(CliFlashTest, ADeviceAlreadyInDfuModeIsNamedByItsUsbIdentifiers) {
    QTemporaryDir data;
    const QString image = data.filePath(QStringLiteral("fw.bin"));
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An image of 20,480 bytes.
    file.write(QByteArray(20480, 'x'));
    file.close();
    QFile download(QStringLiteral(DFU_CAPTURES_DIR "/download-dfuse-ok.stdout"));
    ASSERT_TRUE(download.open(QIODevice::ReadOnly));
    // The stand-in prints the same text for the listing and the download.
    FakeDfuUtility fake;
    // The same output answers both the listing and the download.
    const QByteArray downloaded = download.readAll();
    const auto environment =
        withDataFolder(data, fake.environment(capturedListing() + downloaded, {}, 0));

    // A device already in DFU mode starts at step 1, "Initializing updater", out of 4.
    const CliRun json = runCli({"--json", "flash", "dfu:0483:df11", "--file", image}, environment);
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QStringList objects = json.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(objects.size(), 2);
    const QJsonObject first = parseJson(objects.first()).toObject();
    EXPECT_EQ(first.value("step").toInt(), 1);
    EXPECT_EQ(first.value("stepName").toString(), QStringLiteral("Initializing updater"));
    EXPECT_EQ(first.value("totalSteps").toInt(), 4);
    EXPECT_EQ(parseJson(objects.last()).toObject().value("step").toInt(), 4);

    // An id that no listed device has ends with 1.
    const CliRun missing = runCli({"flash", "dfu:1234:5678", "--file", image}, environment);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err.toStdString(), HasSubstr("no device in DFU mode is dfu:1234:5678"));

    // A second board of the same kind on another port: which one is meant cannot be told,
    // so nothing is written (the download that would follow succeeds).
    const QByteArray flash = "path=\"1-1.2\", alt=0,";
    const QByteArray listing = capturedListing();
    // Finds the start of the line holding the flash's entry: one past the newline before it, or 0
    // if it is the first line.
    const qsizetype at = listing.lastIndexOf('\n', listing.indexOf(flash)) + 1;
    // That line, its newline included.
    QByteArray second = listing.mid(at, listing.indexOf('\n', at) + 1 - at);
    // Its device number, path and serial are changed, so a second board with the same vendor and
    // product id appears.
    second.replace("devnum=12", "devnum=13").replace("1-1.2", "1-1.3").replace("38613430", "38613431");
    FakeDfuUtility twoBoards;
    const CliRun ambiguous =
        runCli({"flash", "dfu:0483:df11", "--file", image},
               withDataFolder(data, twoBoards.environment(listing + second + downloaded, {}, 0)));
    // Two matching boards end the run with 1 and nothing on standard output.
    EXPECT_EQ(ambiguous.exitCode, 1);
    EXPECT_EQ(ambiguous.out, QString());
    EXPECT_THAT(ambiguous.err.toStdString(),
                HasSubstr("2 devices in DFU mode are dfu:0483:df11; attach only the one to update"));
}

// Trusting a throw-away certificate needs a TLS configuration the program does not take
// from outside, so the catalogue's listing itself is covered by the rendering tests and
// the repository's own; here the program meets a catalogue it cannot read.
TEST(CliFirmwareListTest, ACatalogueThatCannotBeReadEndsWithTheErrorText) {
    const vantrelle::testing::ClosedLocalPort closed;
    const QString unreachable = closed.endpoint();
    // No server on that host gives a NetworkException and exit 1.
    const CliRun refused = runCli({"firmware", "list", "--host", unreachable});
    EXPECT_EQ(refused.exitCode, 1) << refused.err.toStdString();
    EXPECT_EQ(refused.out, QString());
    EXPECT_THAT(refused.err.toStdString(), StartsWith("vantrelle-cli: NetworkException: "));

    QString error;
    // When no certificate can be made, the rest is skipped with the reason.
    const auto identity = vantrelle::testing::ThrowAwayCertificate::make(&error);
    if (!identity)
        GTEST_SKIP() << error.toStdString();
    vantrelle::testing::LocalHttpsServer server(*identity);
    server.setResponse(vantrelle::testing::LocalHttpsServer::response(
        "HTTP/1.1 200 OK", "application/json", R"({"devices": []})"));
    // The server's certificate is its own: the handshake fails, and says why.
    const CliRun untrusted = runCli({"--json", "firmware", "list", "--host", server.host()});
    // The program does not accept the server's self-signed certificate, so the request ends at the
    // handshake with exit 1 and this exact reason.
    EXPECT_EQ(untrusted.exitCode, 1) << untrusted.err.toStdString();
    EXPECT_EQ(untrusted.out, QString());
    EXPECT_EQ(untrusted.err, QStringLiteral("vantrelle-cli: NetworkException: SSL handshake "
                                            "failed: The certificate is self-signed, and "
                                            "untrusted\n"));
}

} // namespace
