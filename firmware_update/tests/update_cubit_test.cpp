// The update run against the virtual pad over TCP, a stand-in DFU utility that replays the
// real dfu-util 0.11 output, a local HTTPS server for the online image, and the real
// Debian dfu-util where it can serve (a listing with nothing attached).
#include "desktop/dfu_device_desktop.h"
#include "devices/stepbox/backup/preset_library.h"
#include "firmware_update/run/settings_backup.h"
#include "firmware_update/run/update_run.h"
#include "firmware_update/state/update_cubit.h"
#include "file_size_limit.h"
#include "local_https_server.h"
#include "loopback_devices.h"
#include "run_task.h"
#include "sim/pad_server.h"
#include "stand_in_dfu_tool.h"
#include "state_recorder.h"
#include "vantrelle/core/detached.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QTcpServer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantrelle::firmware {
namespace {

using namespace std::chrono_literals;
using devices::DeviceType;
using devices::OnlineVersion;
using testing::StandInDfuTool;
using vantrelle::testing::StateRecorder;
using vantrelle::testing::LocalHttpsServer;
using vantrelle::testing::runTask;
using vantrelle::testing::spinUntil;
using vantrelle::testing::ThrowAwayCertificate;

// The utility's output as the lines a run logs: cut at LF, CRLF or a lone CR.
QStringList outputLines(const QByteArray& output) {
    // CRLF is replaced first so that it counts as one break, not two; a lone CR, as progress bars
    // print, then also ends a line.
    QString text = QString::fromUtf8(output);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    // A trailing newline leaves an empty last element, which is dropped. split always returns at
    // least one element, so last() has one to look at.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString md5Of(const QByteArray& bytes) {
    // Lower-case hex, in the same form as the MD5 compared against the catalogue.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Bytes i * 7 + 3 cut to a char, so the content varies and any shift or mix-up shows in
// comparisons.
QByteArray image(qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 3);
    return bytes;
}

const QByteArray kOctets = "application/octet-stream";

class UpdateRunTest : public ::testing::Test {
protected:
    // The certificate is made once for the suite. If making it fails, s_identity stays empty,
    // imageServer returns null, and the ASSERTs print s_identityError.
    static void SetUpTestSuite() {
        QString error;
        s_identity = ThrowAwayCertificate::make(&error);
        s_identityError = error;
    }
    static void TearDownTestSuite() { s_identity.reset(); }

    void SetUp() override {
        // Port 0 lets the system choose a free port. Each bootloader jump request counts into
        // m_jumps.
        m_pad = std::make_unique<sim::PadServer>(sim::PadConfig{}, 1u);
        ASSERT_TRUE(m_pad->listen(QHostAddress::LocalHost, 0));
        QObject::connect(m_pad.get(), &sim::PadServer::bootloaderJumpRequested,
                         [this] { ++m_jumps; });
    }

    VantrelleUpdatableDevice padDevice() {
        // A loopback manager that looks only at the simulated pad's port. The found device must be
        // a StepboxDevice before it is wrapped.
        const auto manager = devices::testing::loopbackDeviceManager({m_pad->serverPort()});
        const auto found = runTask(manager->findDevice(
            QStringLiteral("tcp:127.0.0.1:%1").arg(m_pad->serverPort())));
        auto pad = std::dynamic_pointer_cast<devices::StepboxDevice>(found);
        EXPECT_TRUE(pad);
        return runTask(VantrelleUpdatableDevice::fromDevice(pad));
    }

    static DfuUpdatableDevice dfuDevice() {
        return DfuUpdatableDevice{std::make_shared<const dfulink::DfuDeviceDesktop>(
            dfulink::testing::captureDeviceFields(), QStringLiteral("dfu-util-static"))};
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = m_files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    UpdateSettings settings() const {
        UpdateSettings settings;
        // Downloads and backups go to the fixture's temporary directory. When there is a
        // certificate, TLS trusts it.
        settings.downloadDirectory = m_downloads.path();
        if (s_identity)
            settings.tls = s_identity->trustingClient();
        return settings;
    }

    std::unique_ptr<LocalHttpsServer> imageServer(const QByteArray& response) {
        if (!s_identity)
            return nullptr;
        auto server = std::make_unique<LocalHttpsServer>(*s_identity);
        server->setResponse(response);
        return server;
    }

    // The catalogue entry for 1.3.0 points at the local server and declares this body's size and
    // MD5, so a run accepts it unless a case changes one of them.
    OnlineVersion versionOn(const LocalHttpsServer& server, const QByteArray& body) const {
        return OnlineVersion(1, 3, 0, DeviceType::stepbox,
                             QStringLiteral("https://%1/fw/stepbox-1.3.0.bin").arg(server.host()),
                             true, body.size(), md5Of(body));
    }

    // Runs the holder's update to its end; every state it announced, in order.
    static std::vector<UpdateState> run(UpdateCubit& cubit) {
        // The recorder is attached before start so the first state is captured. The run is bounded
        // by 30 s.
        StateRecorder recorder(cubit);
        runTask(cubit.start(), 30s);
        return recorder.states();
    }

    // The pad goes into DFU mode when told: from then on the utility lists it.
    void listTheBootloaderAfterTheJump() {
        // With m_pad as context, the slot goes with the pad. After the jump, the second listing
        // shows a DFU device that the first did not.
        QObject::connect(m_pad.get(), &sim::PadServer::bootloaderJumpRequested, m_pad.get(),
                         [this] { m_tool.listCapture(QStringLiteral("list-dfuse")); });
    }

    static std::optional<ThrowAwayCertificate> s_identity;
    static QString s_identityError;
    // Declared before m_pad and the directories, so it is destroyed after them; its destructor
    // restores PATH and the platform.
    StandInDfuTool m_tool;
    std::unique_ptr<sim::PadServer> m_pad;
    int m_jumps = 0;
    QTemporaryDir m_files;
    QTemporaryDir m_downloads;
};

std::optional<ThrowAwayCertificate> UpdateRunTest::s_identity;
QString UpdateRunTest::s_identityError;

TEST_F(UpdateRunTest, LocalFileOnADeviceInDfuModeShowsStepsOneToThreeThenFourOfFour) {
    // A device already in DFU mode skips the switch: the steps run 1–3, then done as step 4 of 4.
    const QString file = writeFile(QStringLiteral("fw20k.bin"), image(20480));
    UpdateCubit cubit(dfuDevice(), UpdateMode::localFile, file, std::nullopt, settings());

    const std::vector<UpdateState> states = run(cubit);

    // One state per line of the utility's output, each with the whole log so far.
    const QStringList lines =
        outputLines(StandInDfuTool::capture(QStringLiteral("download-dfuse-ok.stdout")));
    // One state for each output line, plus the final UpdateDone.
    ASSERT_EQ(states.size(), std::size_t(lines.size()) + 1);
    QString log;
    int previousStep = 1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        log += lines[i] + u'\n';
        const auto* state = std::get_if<UpdateInProgress>(&states[i]);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->log, log);
        EXPECT_EQ(state->totalSteps, 4);
        EXPECT_GE(state->step, previousStep);
        EXPECT_LE(state->step, 3);
        previousStep = state->step;
        // Where the captured erase bar reaches this fill, the state is step 2 at 0.4.
        if (lines[i].startsWith(QStringLiteral("Erase   \t[==========   "))) {
            EXPECT_EQ(*state, (UpdateInProgress{2, "Erasing flash", 0.4, 4, log}));
        }
    }
    EXPECT_EQ(states.front(), UpdateState(UpdateInProgress{1, "Initializing updater", 0.0, 4,
                                                           lines.first() + u'\n'}));
    // The second-to-last state is the last write progress line, at 1.0.
    const auto& written = std::get<UpdateInProgress>(states[states.size() - 2]);
    EXPECT_EQ(written.step, 3);
    EXPECT_EQ(written.stepName, QStringLiteral("Writing firmware"));
    EXPECT_EQ(written.progress, 1.0);
    const auto& done = std::get<UpdateDone>(states.back());
    // The cast compiles because UpdateDone derives from UpdateInProgress, so the whole done state
    // can be compared at once.
    EXPECT_EQ(static_cast<const UpdateInProgress&>(done),
              (UpdateInProgress{4, "Update done", 1.0, 4, log}));

    // The utility gets the run's own copy of the file, the bytes that were checked.
    ASSERT_EQ(m_tool.runs().size(), 1);
    // The utility is given device 483:df11, alternate setting 0, the flash start, and a file in
    // the system temp directory named vantrelle-firmware-XXXXXX.bin, not the user's path. The temp
    // path is escaped for the pattern.
    const QRegularExpression download(
        QStringLiteral("^--device ,483:df11 --cfg 1 --intf 0 --alt 0 --dfuse-address 0x08000000 "
                       "--download %1/vantrelle-firmware-\\w{6}\\.bin$")
            .arg(QRegularExpression::escape(QDir::tempPath())));
    EXPECT_TRUE(download.match(m_tool.runs().first()).hasMatch()) << m_tool.runs().first().toStdString();
    EXPECT_EQ(m_tool.written(), image(20480));
    EXPECT_FALSE(isUpdateRunning());
}

TEST_F(UpdateRunTest, OnlineReleaseOnAPadFetchesSwitchesAndWritesInFiveSteps) {
    const QByteArray body = image(20480);
    // Without a certificate no server exists; the ASSERT then prints why making it failed.
    const auto server = imageServer(LocalHttpsServer::response("HTTP/1.1 200 OK", kOctets, body));
    ASSERT_TRUE(server) << s_identityError.toStdString();
    const OnlineVersion version = versionOn(*server, body);
    listTheBootloaderAfterTheJump();
    UpdateCubit cubit(padDevice(), UpdateMode::onlineVersion, std::nullopt, version, settings());

    const std::vector<UpdateState> states = run(cubit);

    ASSERT_GT(states.size(), 4u);
    const QString fetching = QStringLiteral("Downloading firmware from ") + version.url +
                             QStringLiteral("...\n");
    // The download is step 0 of 5, with progress -1 while the size of the work is not yet shown.
    EXPECT_EQ(states[0], UpdateState(UpdateInProgress{0, "Downloading firmware...", -1.0, 5,
                                                      fetching}));
    QString switching = fetching + QStringLiteral("Switching to DFU mode...\n");
    EXPECT_EQ(states[1],
              UpdateState(UpdateInProgress{1, "Switching to DFU mode", -1.0, 5, switching}));
    // The backup taken before the switch is named in the run's log.
    const QDir backups(m_downloads.filePath(QStringLiteral("backups")));
    const QStringList backupFiles = backups.entryList(QDir::Files);
    ASSERT_EQ(backupFiles.size(), 1);
    switching += QStringLiteral("Pad settings backed up to ") +
                 backups.filePath(backupFiles.first()) + u'\n';
    EXPECT_EQ(states[2],
              UpdateState(UpdateInProgress{1, "Switching to DFU mode", -1.0, 5, switching}));
    EXPECT_EQ(states[3], UpdateState(UpdateInProgress{2, "Initializing updater", 0.0, 5,
                                                      switching + "dfu-util 0.11\n"}));
    // Every state between initializing and done is a step from 2 to 4 of 5.
    for (std::size_t i = 3; i + 1 < states.size(); ++i) {
        const auto& state = std::get<UpdateInProgress>(states[i]);
        EXPECT_GE(state.step, 2);
        EXPECT_LE(state.step, 4);
        EXPECT_EQ(state.totalSteps, 5);
    }
    const auto& done = std::get<UpdateDone>(states.back());
    EXPECT_EQ(done.step, 5);
    EXPECT_EQ(done.totalSteps, 5);
    EXPECT_EQ(done.stepName, QStringLiteral("Update done"));
    EXPECT_TRUE(done.log.endsWith(QStringLiteral("File downloaded successfully\n")));

    // The verified image went to a file of this run's own, handed to the utility, which
    // found the new device; the file is gone once the run has ended.
    const QStringList runs = m_tool.runs();
    // A listing before the jump, one after it, then one download.
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs.mid(0, 2), (QStringList{"-l", "-l"}));
    const QString downloadPrefix = QStringLiteral("--device ,483:df11 --cfg 1 --intf 0 --alt 0 "
                                                  "--dfuse-address 0x08000000 --download ");
    ASSERT_TRUE(runs[2].startsWith(downloadPrefix)) << runs[2].toStdString();
    const QString stored = runs[2].mid(downloadPrefix.size());
    // The verified download is stored in the download directory as firmware-XXXXXX.bin, and it is
    // deleted once the run ends.
    EXPECT_EQ(QFileInfo(stored).dir(), QDir(m_downloads.path()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^firmware-\\w{6}\\.bin$"))
                    .match(QFileInfo(stored).fileName())
                    .hasMatch())
        << stored.toStdString();
    EXPECT_EQ(m_tool.written(), body);
    EXPECT_FALSE(QFile::exists(stored));
    EXPECT_EQ(m_jumps, 1);
    // The run closes its connection to the pad once it ends.
    EXPECT_TRUE(spinUntil([&] { return m_pad->connectionCount() == 0; }));
}

TEST_F(UpdateRunTest, ADeviceThatWasInDfuModeBeforeTheJumpIsNotThePad) {
    // The same DFU device is listed before and after the jump, so no new device appears.
    m_tool.listCapture(QStringLiteral("list-dfuse")); // already attached, before and after
    const QString file = writeFile(QStringLiteral("fw.bin"), image(4096));
    UpdateCubit cubit(padDevice(), UpdateMode::localFile, file, std::nullopt, settings());

    const std::vector<UpdateState> states = run(cubit);

    // Switching, the logged backup, then the failure: nothing is written.
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0], UpdateState(UpdateInProgress{0, "Switching to DFU mode", -1.0, 4,
                                                      "Switching to DFU mode...\n"}));
    EXPECT_TRUE(std::get<UpdateInProgress>(states[1])
                    .log.startsWith(QStringLiteral("Switching to DFU mode...\nPad settings "
                                                   "backed up to ")));
    EXPECT_EQ(states[2], UpdateState(UpdateFailed{"Exception: Failed to jump into DFU mode"}));
    EXPECT_EQ(m_jumps, 1);
    // Only the two listings ran; there was no download.
    EXPECT_EQ(m_tool.runs(), (QStringList{"-l", "-l"}));
    EXPECT_TRUE(spinUntil([&] { return m_pad->connectionCount() == 0; }));
}

TEST_F(UpdateRunTest, FailuresOfTheUtilityEndTheRunWithTheirText) {
    const QString file = writeFile(QStringLiteral("fw.bin"), image(4096));

    // A listing error before the jump leaves the pad alone.
    m_tool.list({}, "dfu-util: Cannot open DFU device 0483:df11\n", 74);
    UpdateCubit listing(padDevice(), UpdateMode::localFile, file, std::nullopt, settings());
    const auto listed = run(listing);
    EXPECT_EQ(listed.back(), UpdateState(UpdateFailed{"Exception: Failed to get device list. "
                                                      "dfu-util: Cannot open DFU device "
                                                      "0483:df11\n"}));
    EXPECT_EQ(m_jumps, 0);

    // This capture's stderr is appended after "Error: ".
    m_tool.downloadCapture(QStringLiteral("download-no-device"));
    UpdateCubit writing(dfuDevice(), UpdateMode::localFile, file, std::nullopt, settings());
    const auto written = run(writing);
    EXPECT_EQ(written.back(),
              UpdateState(UpdateFailed{
                  "Exception: Failed to download firmware to device. Error: " +
                  QString::fromUtf8(StandInDfuTool::capture("download-no-device.stderr"))}));
}

TEST_F(UpdateRunTest, StartingTwiceRunsOnce) {
    const QString file = writeFile(QStringLiteral("fw.bin"), image(4096));
    UpdateCubit cubit(dfuDevice(), UpdateMode::localFile, file, std::nullopt, settings());

    // The second start returns within 1 s without a run of its own. A start after the end also
    // returns at once, so only one download happens.
    QCoro::Task<> first = cubit.start();
    QCoro::Task<> second = cubit.start();
    runTask(std::move(second), 1s);
    runTask(std::move(first), 30s);
    runTask(cubit.start(), 1s); // and not again after the end

    EXPECT_TRUE(std::holds_alternative<UpdateDone>(cubit.state()));
    EXPECT_EQ(m_tool.downloads(), 1);
}

TEST_F(UpdateRunTest, ClosingTheHolderDropsLaterStatesButTheRunGoesOn) {
    const QByteArray bytes = image(4096);
    const QString file = writeFile(QStringLiteral("fw.bin"), bytes);
    // On the heap so it can be deleted while its detached run goes on.
    auto* cubit = new UpdateCubit(dfuDevice(), UpdateMode::localFile, file, std::nullopt,
                                  settings());
    int notified = 0;
    // Connected without a context object; notified outlives the cubit, in the test's scope.
    QObject::connect(cubit, &CubitBase::stateChanged, [&notified] { ++notified; });

    startDetached(cubit->start(), QStringLiteral("update"));
    // The dialog goes away while the utility is starting.
    cubit->close();
    delete cubit;

    // The process-wide running flag stays set after the holder is gone, until the detached run
    // ends.
    EXPECT_TRUE(isUpdateRunning());
    ASSERT_TRUE(spinUntil([] { return !isUpdateRunning(); }, 30s));
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(m_tool.downloads(), 1);
    EXPECT_EQ(m_tool.written(), bytes);
}

// The first run targets a DFU device and is detached. The second, on the pad, must be refused as
// its first and only state.
TEST_F(UpdateRunTest, ASecondRunWhileOneIsWritingFailsAtOnceAndSendsNothing) {
    const QString file = writeFile(QStringLiteral("fw.bin"), image(4096));
    UpdateCubit first(dfuDevice(), UpdateMode::localFile, file, std::nullopt, settings());
    UpdateCubit second(padDevice(), UpdateMode::localFile, file, std::nullopt, settings());

    startDetached(first.start(), QStringLiteral("first update"));
    const auto refused = run(second);

    EXPECT_EQ(refused, std::vector<UpdateState>{UpdateFailed{anotherUpdateRunningText()}});
    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<UpdateDone>(first.state()); }, 30s));
    EXPECT_EQ(m_tool.downloads(), 1);
    // m_jumps 0: the refused run never switched the pad.
    EXPECT_EQ(m_jumps, 0);

    // Once it has ended, the next run may go.
    UpdateCubit third(dfuDevice(), UpdateMode::localFile, file, std::nullopt, settings());
    // Once the first run has ended, a new run goes through.
    run(third);
    EXPECT_TRUE(std::holds_alternative<UpdateDone>(third.state()));
}

TEST_F(UpdateRunTest, AnIntelHexFileIsWrittenAsABinaryAtItsOwnAddress) {
    // Data of 4 bytes at 0x08004000 and 2 bytes at 0x08004010, which leaves 0x10 − 4 = 12 bytes
    // filled with 0xFF.
    const QString file = writeFile(QStringLiteral("app.hex"), ":020000040800F2\n"
                                                              ":0440000001020304B2\n"
                                                              ":024010000506A3\n"
                                                              ":00000001FF\n");
    UpdateCubit cubit(dfuDevice(), UpdateMode::localFile, file, std::nullopt, settings());

    run(cubit);

    EXPECT_TRUE(std::holds_alternative<UpdateDone>(cubit.state()));
    ASSERT_EQ(m_tool.runs().size(), 1);
    EXPECT_THAT(m_tool.runs().first().toStdString(),
                ::testing::HasSubstr("--dfuse-address 0x08004000 --download "));
    // The utility gets the converted binary, not the .hex path.
    EXPECT_FALSE(m_tool.runs().first().endsWith(QStringLiteral("app.hex")));
    EXPECT_EQ(m_tool.written(), QByteArray::fromHex("01020304") + QByteArray(12, char(0xFF)) +
                                    QByteArray::fromHex("0506"));
}

TEST_F(UpdateRunTest, ABadImageFailsBeforeThePadIsSwitchedOrTheUtilityStarts) {
    struct Case {
        const char* what;
        QString file;
        QString failure;
    };
    // Each of these must fail as the only state, before the pad is switched or the utility runs.
    const Case cases[] = {
        {"bad record checksum",
         writeFile(QStringLiteral("bad.hex"), ":020000040800F2\n:0440000001020304B3\n"),
         "FormatException: bad.hex line 2: the record's checksum is 0xB3, its bytes need 0xB2"},
        {"missing end-of-file record",
         writeFile(QStringLiteral("cut.hex"), ":020000040800F2\n:0440000001020304B2\n"),
         "FormatException: cut.hex line 2: the file ends without an end-of-file record "
         "(:00000001FF)"},
        {"data below flash", writeFile(QStringLiteral("low.hex"), ":0400000001020304F2\n"),
         "FormatException: low.hex line 1: data at 0x00000000 lies below the start of flash at "
         "0x08000000"},
        {"empty image", writeFile(QStringLiteral("empty.bin"), {}),
         "FirmwareImageException: empty.bin is empty: there is no firmware to write"},
        {"no file", m_files.filePath(QStringLiteral("gone.bin")),
         "Exception: File does not exist: " + m_files.filePath(QStringLiteral("gone.bin"))},
    };
    // One pad device is reused by every case's cubit.
    const VantrelleUpdatableDevice pad = padDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateCubit cubit(pad, UpdateMode::localFile, c.file, std::nullopt, settings());
        EXPECT_EQ(run(cubit), std::vector<UpdateState>{UpdateFailed{c.failure}});
    }
    EXPECT_EQ(m_jumps, 0);
    // No case started the utility, not even for a listing.
    EXPECT_EQ(m_tool.runs(), QStringList());
}

TEST_F(UpdateRunTest, AnImageLargerThanTheDevicesFlashIsRefusedBeforeTheUtilityStarts) {
    // One byte over the 1 MiB that the captured device's Internal Flash holds from 0x08000000.
    const QString file = writeFile(QStringLiteral("huge.bin"), image(1024 * 1024 + 1));
    UpdateCubit cubit(dfuDevice(), UpdateMode::localFile, file, std::nullopt, settings());

    EXPECT_EQ(run(cubit),
              std::vector<UpdateState>{UpdateFailed{
                  "FirmwareImageException: The image (1048577 bytes at 0x08000000) does not fit "
                  "in the device's Internal Flash: it has 1048576 writable bytes from 0x08000000"}});
    EXPECT_EQ(m_tool.runs(), QStringList());
}

TEST_F(UpdateRunTest, AnOnlineImageThatIsNotTheCataloguesIsRefusedAndKeepsTheLastGoodOne) {
    const QByteArray body = image(20480);
    const QString md5 = md5Of(body);
    // The same length with one byte changed, so only the MD5 can catch it.
    const QByteArray wrong = image(20480).replace(100, 1, "!");
    struct Case {
        const char* what;
        QByteArray response;
        QString failure;
    };
    // A Content-Length of 20484 is refused before the body is read. With no length and Connection:
    // close, the transfer stops once it passes 20480 bytes. A 404 gives the general download
    // failure.
    const Case cases[] = {
        {"truncated body",
         LocalHttpsServer::response("HTTP/1.1 200 OK", kOctets, body.left(10000)),
         "FirmwareImageException: The downloaded firmware 1.3.0 is 10000 bytes, but the "
         "catalogue declares 20480 bytes"},
        {"wrong MD5", LocalHttpsServer::response("HTTP/1.1 200 OK", kOctets, wrong),
         "FirmwareImageException: The downloaded firmware 1.3.0 has the MD5 checksum " +
             md5Of(wrong) + ", but the catalogue declares " + md5},
        {"larger than announced",
         LocalHttpsServer::response("HTTP/1.1 200 OK", kOctets, body + "tail"),
         "FirmwareImageException: The server announced 20484 bytes for firmware 1.3.0, but the "
         "catalogue declares 20480 bytes; the download was stopped"},
        {"larger than declared, without a length",
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body + QByteArray(70000, 'x'),
         "FirmwareImageException: The server sent more than the 20480 bytes the catalogue "
         "declares for firmware 1.3.0; the download was stopped"},
        {"not found", LocalHttpsServer::response("HTTP/1.1 404 Not Found", "text/plain", "gone"),
         "Failed to download firmware"},
    };
    // An earlier firmware.bin in the download directory must survive every refused download
    // unchanged.
    const QString stored = writeFile(QStringLiteral("last-good"), "last good image");
    QFile::copy(stored, m_downloads.filePath(QStringLiteral("firmware.bin")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto server = imageServer(c.response);
        ASSERT_TRUE(server) << s_identityError.toStdString();
        UpdateCubit cubit(dfuDevice(), UpdateMode::onlineVersion, std::nullopt,
                          versionOn(*server, body), settings());
        const std::vector<UpdateState> states = run(cubit);
        // Only the step-0 download state, then the failure.
        ASSERT_EQ(states.size(), 2u);
        EXPECT_EQ(std::get<UpdateInProgress>(states[0]).step, 0);
        EXPECT_EQ(states[1], UpdateState(UpdateFailed{c.failure}));
    }
    QFile file(m_downloads.filePath(QStringLiteral("firmware.bin")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("last good image"));
    // Nothing of the refused downloads stays behind.
    EXPECT_EQ(QDir(m_downloads.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("firmware.bin")});
    EXPECT_EQ(m_tool.runs(), QStringList());
}

// A catalogue that declares more than any pad's flash can hold is refused before the
// server is asked: such a size can only be a mistake, and its time allowance would not fit
// a timer (2^44 bytes at a second per 8 KiB is more milliseconds than an int holds).
TEST_F(UpdateRunTest, ACatalogueSizeNoPadCanHoldIsRefusedBeforeAnythingIsFetched) {
    const QByteArray body = image(20480);
    // One byte over kMaxImageBytes, and 2^44.
    for (const qint64 declared : {kMaxImageBytes + 1, qint64(1) << 44}) {
        SCOPED_TRACE(declared);
        const auto server = imageServer(LocalHttpsServer::response("HTTP/1.1 200 OK", kOctets, body));
        ASSERT_TRUE(server) << s_identityError.toStdString();
        OnlineVersion version = versionOn(*server, body);
        version.size = declared;
        UpdateCubit cubit(dfuDevice(), UpdateMode::onlineVersion, std::nullopt, version,
                          settings());
        const std::vector<UpdateState> states = run(cubit);
        EXPECT_EQ(states.back(),
                  UpdateState(UpdateFailed{
                      QStringLiteral("FirmwareImageException: The catalogue declares %1 bytes for "
                                     "firmware 1.3.0, more than any pad's flash can hold (at most "
                                     "402653184 bytes); nothing was downloaded")
                          .arg(declared)}));
        // The server received no request.
        EXPECT_TRUE(server->requestLines().isEmpty());
    }
    EXPECT_EQ(m_tool.runs(), QStringList());
}

TEST_F(UpdateRunTest, AnOnlineRunNeedsAVersionAndAReachableServer) {
    // Online mode with no version fails as its only state.
    UpdateCubit none(dfuDevice(), UpdateMode::onlineVersion, std::nullopt, std::nullopt,
                     settings());
    EXPECT_EQ(run(none), std::vector<UpdateState>{UpdateFailed{"No online version provided"}});

    // A port that was just freed, so that nothing listens there.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 closedPort = probe.serverPort();
    probe.close();
    const OnlineVersion unreachable(1, 3, 0, DeviceType::stepbox,
                                    QStringLiteral("https://127.0.0.1:%1/fw.bin").arg(closedPort),
                                    true, 10, md5Of("0123456789"));
    UpdateCubit refused(dfuDevice(), UpdateMode::onlineVersion, std::nullopt, unreachable,
                        settings());
    EXPECT_EQ(run(refused).back(), UpdateState(UpdateFailed{"NetworkException: Connection refused"}));
    EXPECT_EQ(m_tool.runs(), QStringList());
}

// The 2 s the pad gets to come up in its bootloader: the second listing is not made before.
TEST_F(UpdateRunTest, ThePadGetsTwoSecondsAfterTheJumpBeforeItIsLookedFor) {
    const QString file = writeFile(QStringLiteral("fw.bin"), image(4096));
    listTheBootloaderAfterTheJump();
    // Started at the jump request. Below, it measures until the first step-1 state, which can only
    // come after the jump.
    QElapsedTimer sinceJump;
    QObject::connect(m_pad.get(), &sim::PadServer::bootloaderJumpRequested, m_pad.get(),
                     [&sinceJump] { sinceJump.start(); });
    UpdateCubit cubit(padDevice(), UpdateMode::localFile, file, std::nullopt, settings());
    qint64 untilFirstReport = -1;
    QObject::connect(&cubit, &CubitBase::stateChanged, &cubit, [&] {
        const auto* state = std::get_if<UpdateInProgress>(&cubit.state());
        // Only the first step-1 report after the jump is timed.
        if (state && state->step == 1 && untilFirstReport < 0 && sinceJump.isValid())
            untilFirstReport = sinceJump.elapsed();
    });

    runTask(cubit.start(), 30s);

    ASSERT_TRUE(std::holds_alternative<UpdateDone>(cubit.state()));
    EXPECT_EQ(m_jumps, 1);
    EXPECT_GE(untilFirstReport, 2000);
    // Exactly two listings precede the download: the pad is looked for once after the wait.
    EXPECT_EQ(m_tool.runs().mid(0, 2), (QStringList{"-l", "-l"})); // one look, no polling
}

// A pad whose settings cannot be saved is not switched: its update stops with the reason,
// and goes on only when the user says so, without a backup.
TEST_F(UpdateRunTest, ABackupThatFailsStopsBeforeTheSwitchUnlessTheUserGoesOnWithoutOne) {
    const QString file = writeFile(QStringLiteral("fw.bin"), image(4096));
    listTheBootloaderAfterTheJump();
    // A file where the backups folder should be: the folder cannot be made.
    QFile blocker(m_downloads.filePath(QStringLiteral("backups")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    UpdateCubit cubit(padDevice(), UpdateMode::localFile, file, std::nullopt, settings());

    const std::vector<UpdateState> stopped = run(cubit);

    // The switch state, then a failure flagged backupFailed, which lets the user go on.
    ASSERT_EQ(stopped.size(), 2u);
    const auto* failed = std::get_if<UpdateFailed>(&stopped.back());
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->backupFailed);
    EXPECT_TRUE(failed->message.startsWith(QStringLiteral(
        "SettingsBackupException: The pad's settings could not be backed up. Cause: "
        "FileWriteException: Cannot write ") + m_downloads.filePath(QStringLiteral("backups"))))
        << failed->message.toStdString();
    EXPECT_TRUE(failed->message.endsWith(
        QStringLiteral("The pad was not switched to DFU mode; nothing was changed on it.")));
    EXPECT_TRUE(cubit.canGoOnWithoutBackup());
    EXPECT_EQ(m_jumps, 0);
    EXPECT_EQ(m_tool.runs(), QStringList());
    // While waiting for the user's choice, no update counts as running.
    EXPECT_FALSE(isUpdateRunning());

    StateRecorder recorder(cubit);
    // A fresh recorder: going on first announces UpdateIdle, then runs the whole update again.
    runTask(cubit.goOnWithoutBackup(), 30s);

    ASSERT_TRUE(std::holds_alternative<UpdateDone>(cubit.state()));
    EXPECT_TRUE(std::get<UpdateDone>(cubit.state())
                    .log.startsWith(QStringLiteral("Switching to DFU mode...\n"
                                                   "Going on without a backup of the pad's "
                                                   "settings.\n")));
    EXPECT_EQ(recorder.states().front(), UpdateState(UpdateIdle{}));
    EXPECT_EQ(m_jumps, 1);
    EXPECT_EQ(m_tool.downloads(), 1);
    // Going on without a backup is offered only once.
    EXPECT_FALSE(cubit.canGoOnWithoutBackup()); // once only
}

// Backups are named by the local time to the second. Two runs in one second, or a clock
// that repeats an hour, meet a name that is taken: the new backup takes the next number,
// the earlier one is never replaced, and the library reads the date from either name.
TEST_F(UpdateRunTest, ABackupNeverReplacesAnEarlierOne) {
    const QDir backups(m_downloads.filePath(QStringLiteral("backups")));
    ASSERT_TRUE(backups.mkpath(QStringLiteral(".")));
    // Earlier backups under every name of the next few seconds.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList earlier;
    for (int second = 0; second < 5; ++second) {
        const QString path = backups.filePath(
            QStringLiteral("stepbox-12345678-%1.json")
                .arg(now.addSecs(second).toString(QStringLiteral("yyyyMMdd-HHmmss"))));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier");
        earlier << path;
    }
    const auto pad = padDevice().device;
    // Two backups in a row; each returns the path it wrote.
    const QString first = runTask(backUpPadSettings(pad, m_downloads.path(), QStringLiteral("1.3.0")), 30s);
    const QString second = runTask(backUpPadSettings(pad, m_downloads.path(), QStringLiteral("1.3.0")), 30s);

    EXPECT_NE(first, second);
    for (const QString& path : {first, second}) {
        EXPECT_FALSE(earlier.contains(path)) << path.toStdString();
        // Each path ends in the date, the time and a number.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("-\\d{8}-\\d{6}-\\d+\\.json$")).match(path).hasMatch())
            << path.toStdString();
    }
    for (const QString& path : earlier) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("earlier"));
    }
    // A PresetLibrary over the download directory finds the backup by its base name, reads its
    // settings, and gets a date within 10 s of now.
    devices::PresetLibrary library(m_downloads.path());
    const auto entry = library.find(QFileInfo(first).completeBaseName());
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->settings);
    EXPECT_LE(std::abs(entry->date.secsTo(now)), 10);
}

// What was checked is what is written: a file replaced while the pad was switching (by
// another program, or the user's next build) changes nothing of the run, which writes the
// copy it checked before the switch.
TEST_F(UpdateRunTest, AnImageFileChangedWhileThePadSwitchesIsWrittenAsItWasChecked) {
    const QByteArray checked = image(4096);
    const QString file = writeFile(QStringLiteral("fw.bin"), checked);
    listTheBootloaderAfterTheJump();
    // The file is overwritten at the jump request, after the check and before the write.
    QObject::connect(m_pad.get(), &sim::PadServer::bootloaderJumpRequested, m_pad.get(),
                     [this] { writeFile(QStringLiteral("fw.bin"), "someone else's image"); });
    UpdateCubit cubit(padDevice(), UpdateMode::localFile, file, std::nullopt, settings());

    const std::vector<UpdateState> states = run(cubit);

    ASSERT_TRUE(std::holds_alternative<UpdateDone>(states.back()));
    EXPECT_EQ(m_jumps, 1);
    EXPECT_EQ(m_tool.downloads(), 1);
    EXPECT_EQ(m_tool.written(), checked);
}

// A download that cannot be written (the disk fills up: the process may write no more than
// 10,000 bytes to a file) fails as a write, naming the file, and leaves nothing behind.
TEST_F(UpdateRunTest, ADownloadWhoseWriteFailsSaysSoAndFlashesNothing) {
    const QByteArray body = image(20480);
    const auto server = imageServer(LocalHttpsServer::response("HTTP/1.1 200 OK", kOctets, body));
    ASSERT_TRUE(server) << s_identityError.toStdString();
    UpdateCubit cubit(dfuDevice(), UpdateMode::onlineVersion, std::nullopt,
                      versionOn(*server, body), settings());

    std::vector<UpdateState> states;
    {
        // Within this block a file may grow to 10000 bytes, below the 20480 of the body. The limit
        // is lifted when the block ends.
        const vantrelle::testing::FileSizeLimit diskFull(10000);
        states = run(cubit);
    }

    const auto* failed = std::get_if<UpdateFailed>(&states.back());
    ASSERT_TRUE(failed);
    const QRegularExpression expected(
        QStringLiteral("^FileWriteException: Cannot write %1/firmware-\\w{6}\\.bin: File too large$")
            .arg(QRegularExpression::escape(m_downloads.path())));
    EXPECT_TRUE(expected.match(failed->message).hasMatch()) << failed->message.toStdString();
    EXPECT_EQ(m_tool.runs(), QStringList());
    // Hidden files are listed too, so a dot-named partial download would also show.
    EXPECT_EQ(QDir(m_downloads.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// A server that stops sending mid-body fails the run with the reason, within its limits, and
// the next update may start at once.
TEST_F(UpdateRunTest, ADownloadThatStallsOrDragsOnFailsAndFreesTheNextRun) {
    const QByteArray body = image(20480);
    // 1000 bytes of the 20480 announced, then nothing, with the connection left open.
    const QByteArray stalling =
        LocalHttpsServer::response("HTTP/1.1 200 OK", kOctets, body).chopped(body.size() - 1000);
    struct Case {
        const char* what;
        DownloadLimits limits;
        QString failure;
    };
    // Fields: the wait for the next byte, the base allowance, and bytes per second. In the first
    // case the total is 60 s + 20480 / 1024 = 80 s, so the 0.3 s stall ends it. In the second,
    // 20480 / 1048576 adds 0 whole seconds to 200 ms, so the total limit of 0.2 s ends it.
    const Case cases[] = {
        {"no byte for a while", DownloadLimits{300ms, 60s, 1024},
         "DownloadTimeoutException: The server sent nothing for 0.3 s after 1000 of 20480 bytes "
         "of firmware 1.3.0; the download was stopped"},
        {"too long in all", DownloadLimits{60s, 200ms, 1024 * 1024},
         "DownloadTimeoutException: Firmware 1.3.0 was not downloaded within 0.2 s (1000 of "
         "20480 bytes had arrived); the download was stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto server = imageServer(stalling);
        ASSERT_TRUE(server) << s_identityError.toStdString();
        // The server keeps the connection open, so the stall cannot end as a closed stream.
        server->setHoldOpen(true);
        UpdateSettings limited = settings();
        limited.downloadLimits = c.limits;
        UpdateCubit cubit(dfuDevice(), UpdateMode::onlineVersion, std::nullopt,
                          versionOn(*server, body), limited);
        const std::vector<UpdateState> states = run(cubit);
        EXPECT_EQ(states.back(), UpdateState(UpdateFailed{c.failure}));
        // A run ended by a timeout no longer counts as running.
        EXPECT_FALSE(isUpdateRunning());
        EXPECT_EQ(QDir(m_downloads.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
    EXPECT_EQ(m_tool.runs(), QStringList());

    // A local run straight after the timed-out downloads starts and completes.
    const QString file = writeFile(QStringLiteral("fw.bin"), image(4096));
    UpdateCubit next(dfuDevice(), UpdateMode::localFile, file, std::nullopt, settings());
    run(next);
    EXPECT_TRUE(std::holds_alternative<UpdateDone>(next.state()));
}

TEST_F(UpdateRunTest, WithoutADfuPlatformTheRunFailsWithTheReasonAndTouchesNothing) {
    // With no DFU platform installed, the run fails as its only state, before any jump.
    dfulink::DfuPlatform::setInstance(nullptr);
    const QString file = writeFile(QStringLiteral("fw.bin"), image(4096));
    UpdateCubit cubit(padDevice(), UpdateMode::localFile, file, std::nullopt, settings());

    EXPECT_EQ(run(cubit), std::vector<UpdateState>{UpdateFailed{noDfuPlatformText()}});
    EXPECT_EQ(m_jumps, 0);
    EXPECT_FALSE(isUpdateRunning());
}

// Debian's own dfu-util with no device reachable from here: after the jump it lists
// nothing new, and the run says so. It only ever lists; it never writes.
TEST(UpdateRunRealToolTest, RealDfuUtilFindsNoNewDeviceAfterTheJump) {
    // Runs only where the system dfu-util is installed.
    if (!QFile::exists(QStringLiteral("/usr/bin/dfu-util")))
        GTEST_SKIP() << "dfu-util is not installed";
    const QByteArray savedPath = qgetenv("PATH");
    // Only the system directories are searched, so the real utility is found.
    qputenv("PATH", "/usr/bin:/bin");
    // Installs the desktop platform, which runs the utility found on PATH.
    dfulink::DfuLinux::registerWith();
    sim::PadServer server(sim::PadConfig{}, 1u);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const auto manager = devices::testing::loopbackDeviceManager({server.serverPort()});
    auto pad = std::dynamic_pointer_cast<devices::StepboxDevice>(
        runTask(manager->findDevice(QStringLiteral("tcp:127.0.0.1:%1").arg(server.serverPort()))));
    ASSERT_TRUE(pad);
    QTemporaryDir files;
    QFile image(files.filePath(QStringLiteral("fw.bin")));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write("firmware");
    image.close();

    // Built with its default settings.
    UpdateCubit cubit(runTask(VantrelleUpdatableDevice::fromDevice(pad)), UpdateMode::localFile,
                      image.fileName(), std::nullopt);
    runTask(cubit.start(), 30s);

    // No DFU device appears after the jump, so the run fails at the switch.
    EXPECT_EQ(cubit.state(), UpdateState(UpdateFailed{"Exception: Failed to jump into DFU mode"}));
    // Puts back the platform and PATH that this test changed.
    dfulink::DfuPlatform::setInstance(nullptr);
    qputenv("PATH", savedPath);
}

} // namespace
} // namespace vantrelle::firmware
