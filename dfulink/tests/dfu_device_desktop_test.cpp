/*
 * Each test runs DfuDeviceDesktop's download against a FakeDfuUtil, which replays a recorded or
 * scripted standard output, standard error and exit status. The tests then check the exact
 * argument list, the stream of progress reports and the failure text. The download helper below
 * wraps a single run: it collects every update handed to the callback and turns a RecoverableError
 * into its text, so one result carries both. One test lists devices through DfuLinux first and
 * checks that a listed device downloads through the same tool. The last test runs an installed
 * dfu-util against identifiers of zero and is skipped when none is installed.
 */
#include "desktop/dfu_desktop.h"
#include "desktop/dfu_device_desktop.h"
#include "desktop/dfu_linux.h"
#include "desktop/dfu_windows.h"
#include "desktop/tool_process.h"
#include "fake_dfu_util.h"
#include "run_task.h"

#include <QDir>
#include <gtest/gtest.h>

namespace dfulink {
namespace {

using testing::captureDeviceFields;
using testing::FakeDfuUtil;
using vantrelle::testing::runTask;

// Default target address; its argument form is "0x08000000", eight hexadecimal digits.
constexpr quint32 kFlashStart = 0x08000000;

// Runs one download and keeps every report; returns the failure text, empty on success.
struct DownloadRun {
    // Every update passed to the progress callback, in the order the callback received it.
    QList<DfuProgressUpdate> reports;
    // Set from toString() of a caught RecoverableError; stays empty when runTask returns normally.
    QString failure;
};

// The limit goes to runTask as the time allowed for the whole run; the redraw test raises it from
// 20 to 120 seconds.
DownloadRun download(const DfuDevice& device, const QString& file, quint32 address = kFlashStart,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    DownloadRun run;
    try {
        runTask(device.download(
                    file, address,
                    [&run](const DfuProgressUpdate& update) { run.reports.append(update); }),
                limit);
    } catch (const vantrelle::RecoverableError& error) {
        // Only RecoverableError is caught here; any other exception type leaves the helper, so the
        // throwing-callback test calls runTask directly instead.
        run.failure = error.toString();
    }
    return run;
}

// The exact order is device, configuration, interface, alternate setting, address and file, and
// the vendor id is written without its leading zero as "483".
TEST(DfuDeviceDesktopTest, PassesTheTwelveArgumentsOfADfuSeDownload) {
    FakeDfuUtil fake;
    // Replaying the recorded successful run makes the fake print that run's output and exit with
    // status 0.
    fake.replayCapture(QStringLiteral("download-dfuse-ok"));
    const QString image = fake.writeImage(QStringLiteral("fw20k.bin"));
    const DfuDeviceDesktop device(captureDeviceFields(), QStringLiteral("dfu-util-static"));

    EXPECT_EQ(download(device, image).failure, QString());
    EXPECT_EQ(fake.lastArguments(),
              QStringList({"--device", ",483:df11", "--cfg", "1", "--intf", "0", "--alt", "0",
                           "--dfuse-address", "0x08000000", "--download", image}));
}

// Identifiers lose leading zeros and come out in lowercase, while the address is always padded to
// eight digits: 0x0a5c gives "a5c", 0x0001 gives "1", 0x1000 gives "0x00001000", 0xABCD gives
// "abcd" and 0xFFFFFFFF gives "0xffffffff".
TEST(DfuDeviceDesktopTest, WritesIdentifiersWithoutPaddingAndTheAddressWithEightDigits) {
    struct Case {
        DfuDeviceFields fields;
        quint32 address;
        QStringList expected;
    };
    DfuDeviceFields small = captureDeviceFields();
    small.vendorId = 0x0a5c;
    small.productId = 0x0001;
    small.configuration = 2;
    small.interface = 3;
    small.alternateSetting = 4;
    DfuDeviceFields upper = captureDeviceFields();
    upper.vendorId = 0xFFFF;
    upper.productId = 0xABCD;
    const Case cases[] = {
        {small,
         0x1000,
         {"--device", ",a5c:1", "--cfg", "2", "--intf", "3", "--alt", "4", "--dfuse-address",
          "0x00001000", "--download", "fw.bin"}},
        {upper,
         0xFFFFFFFF,
         {"--device", ",ffff:abcd", "--cfg", "1", "--intf", "0", "--alt", "0", "--dfuse-address",
          "0xffffffff", "--download", "fw.bin"}},
    };
    for (const Case& c : cases) {
        const DfuDeviceDesktop device(c.fields, QStringLiteral("dfu-util-static"));
        // downloadArguments only builds the list, so no process starts and "fw.bin" need not
        // exist.
        EXPECT_EQ(device.downloadArguments(QStringLiteral("fw.bin"), c.address), c.expected);
    }
}

// The success run of the real utility: banner, suffix warnings on standard error, an
// erase bar redrawn after carriage returns, "Erase    done.", a download bar, and the
// closing phrase. Every line, empty ones included, is reported in order.
TEST(DfuDeviceDesktopTest, ReportsEveryLineOfARealDfuSeDownload) {
    FakeDfuUtil fake;
    fake.replayCapture(QStringLiteral("download-dfuse-ok"));
    // A 20480-byte image matches the capture's byte counts: 40% of 20480 is 8192 and 50% is 10240.
    const QString image = fake.writeImage(QStringLiteral("fw20k.bin"), QByteArray(20480, 'x'));
    const DfuDeviceDesktop device(captureDeviceFields(), QStringLiteral("dfu-util-static"));

    const DownloadRun run = download(device, image);

    ASSERT_EQ(run.failure, QString());
    // The capture has 45 lines across both streams, and each gives exactly one report; the
    // device-lifetime test expects the same count.
    ASSERT_EQ(run.reports.size(), 45);
    // The first report is already the tool's banner in step 0, so the initial "Calling
    // dfu-util..." update is never handed to the callback.
    EXPECT_EQ(run.reports.first(),
              DfuProgressUpdate(0, QStringLiteral("Init"), QStringLiteral("dfu-util 0.11"), 0.0));
    // Returns the first report with exactly this message; on a miss it records a failure and
    // returns initial(), so the expectations that follow fail instead of reading past the list.
    const auto at = [&run](const QString& message) {
        for (const DfuProgressUpdate& update : run.reports)
            if (update.message() == message)
                return update;
        ADD_FAILURE() << "no report for " << message.toStdString();
        return DfuProgressUpdate::initial();
    };
    const QString erase40 =
        QStringLiteral("Erase   \t[==========               ]  40%         8192 bytes");
    EXPECT_EQ(at(erase40).step(), 1);
    EXPECT_DOUBLE_EQ(at(erase40).stepProgress(), 0.4);
    // The done line keeps the step and the progress of the bar before it, so 1.0 here means the
    // last erase bar read 100%.
    EXPECT_EQ(at(QStringLiteral("Erase    done.")),
              DfuProgressUpdate(1, QStringLiteral("Erase"), QStringLiteral("Erase    done."), 1.0));
    const QString download50 =
        QStringLiteral("Download\t[============             ]  50%        10240 bytes");
    EXPECT_EQ(at(download50).step(), 2);
    EXPECT_DOUBLE_EQ(at(download50).stepProgress(), 0.5);
    EXPECT_EQ(run.reports.last(),
              DfuProgressUpdate(2, QStringLiteral("Download"),
                                QStringLiteral("File downloaded successfully"), 1.0));
    // Across the whole run the step never moves backwards.
    for (qsizetype i = 1; i < run.reports.size(); ++i)
        EXPECT_GE(run.reports[i].step(), run.reports[i - 1].step()) << i;
}

// A run succeeds only with exit status 0 and the closing phrase on the last line that changed the
// update. A non-zero exit or a signal appends " Error: " and the standard error text verbatim,
// while exit 0 without the phrase gives the bare message.
TEST(DfuDeviceDesktopTest, DecidesTheOutcomeFromExitCodeAndClosingPhrase) {
    const QByteArray okOut = FakeDfuUtil::capture(QStringLiteral("download-dfuse-ok.stdout"));
    const QByteArray okErr = FakeDfuUtil::capture(QStringLiteral("download-dfuse-ok.stderr"));
    // first(indexOf(...)) keeps every byte before the phrase, so the output ends just before it.
    const QByteArray withoutPhrase = okOut.first(okOut.indexOf("File downloaded successfully"));
    struct Case {
        const char* name;
        QByteArray out;
        QByteArray err;
        // Exit status as the fake takes it: a number, or "KILL" to die by a signal.
        QByteArray exit;
        QString failure;
    };
    const Case cases[] = {
        {"success", okOut, okErr, "0", QString()},
        {"same output, non-zero exit", okOut, "dfu-util: Error during download\n", "1",
         "Exception: Failed to download firmware to device. Error: dfu-util: Error during "
         "download\n"},
        {"real run without a device",
         FakeDfuUtil::capture(QStringLiteral("download-no-device.stdout")),
         FakeDfuUtil::capture(QStringLiteral("download-no-device.stderr")), "74",
         "Exception: Failed to download firmware to device. Error: dfu-util: Warning: Invalid "
         "DFU suffix signature\ndfu-util: A valid DFU suffix will be required in a future "
         "dfu-util release\ndfu-util: No DFU capable USB device available\n"},
        {"exit 0 without the phrase", withoutPhrase, okErr, "0",
         "Exception: Failed to download firmware to device."},
        {"the phrase must be on the last line that changed the update",
         okOut + "Resetting USB to switch back to runtime mode\n", okErr, "0",
         "Exception: Failed to download firmware to device."},
        // A crash may leave an exit code of 0 behind; it is no success.
        {"killed by a signal after the phrase", okOut, "", "KILL",
         "Exception: Failed to download firmware to device. Error: "},
    };
    for (const Case& c : cases) {
        FakeDfuUtil fake;
        fake.replay(c.out, c.err, c.exit);
        const DfuDeviceDesktop device(captureDeviceFields(), QStringLiteral("dfu-util-static"));
        EXPECT_EQ(download(device, fake.writeImage(QStringLiteral("fw.bin"))).failure, c.failure)
            << c.name;
    }
}

// What dfu-util 0.11 prints when the system does not let it open the device.
TEST(DfuDeviceDesktopTest, AUtilityRefusedTheUsbDeviceFailsWithAHint) {
    // No number ends this text: every line ends in a line break, which the expected lead below
    // keeps.
    const QByteArray refused = "dfu-util: Cannot open DFU device 0483:df11 found on devnum 7 "
                               "(LIBUSB_ERROR_ACCESS)\n"
                               "dfu-util: No DFU capable USB device available\n";
    FakeDfuUtil fake;
    fake.replay("dfu-util 0.11\n", refused, "74");
    DfuDeviceFields fields = captureDeviceFields();
    const DfuDeviceDesktop device(fields, QStringLiteral("dfu-util-static"));

    const QString failure = download(device, fake.writeImage(QStringLiteral("fw.bin"))).failure;
    // The failure is the usual lead plus standard error unchanged, and the hint follows directly
    // after it.
    const QString lead = QStringLiteral("Exception: Failed to download firmware to device. Error: ") +
                         QString::fromUtf8(refused);
    ASSERT_TRUE(failure.startsWith(lead)) << failure.toStdString();
    const QString hint = failure.mid(lead.size());
    // Here the hint copies the device as the message wrote it, "0483:df11", with four digits,
    // unlike the argument form.
    EXPECT_TRUE(hint.startsWith(QStringLiteral("Access to the USB device 0483:df11 was refused.")))
        << hint.toStdString();
    EXPECT_TRUE(hint.contains(QStringLiteral("udev rules"))) << hint.toStdString();

    // Without the device in the message, the device's own identifiers name it.
    fields.productId = 0xdf12;
    // This standard error names no device, and the product id was changed to 0xdf12, so
    // "0483:df12" in the hint can only come from the device's fields.
    fake.replay("", "dfu-util: LIBUSB_ERROR_ACCESS\n", "74");
    EXPECT_TRUE(download(DfuDeviceDesktop(fields, QStringLiteral("dfu-util-static")),
                         fake.writeImage(QStringLiteral("fw.bin")))
                    .failure.contains(QStringLiteral("\nAccess to the USB device 0483:df12 was refused.")));
}

// The existence check runs first: a missing path fails with "File does not exist", gives no
// reports and never starts the fake.
TEST(DfuDeviceDesktopTest, AMissingFileFailsBeforeTheUtilityRuns) {
    FakeDfuUtil fake;
    fake.replayCapture(QStringLiteral("download-dfuse-ok"));
    const DfuDeviceDesktop device(captureDeviceFields(), QStringLiteral("dfu-util-static"));
    const QString missing = fake.workDir() + QStringLiteral("/nope.bin");

    const DownloadRun run = download(device, missing);

    EXPECT_EQ(run.failure, QStringLiteral("Exception: File does not exist: ") + missing);
    EXPECT_TRUE(run.reports.isEmpty());
    EXPECT_FALSE(fake.ran());
    // workDir exists but is a directory, and it is rejected with the same text.
    EXPECT_EQ(download(device, fake.workDir()).failure,
              QStringLiteral("Exception: File does not exist: ") + fake.workDir());
}

TEST(DfuDeviceDesktopTest, ARelativePathReachesTheUtilityUnchanged) {
    FakeDfuUtil fake;
    fake.replayCapture(QStringLiteral("download-dfuse-ok"));
    fake.writeImage(QStringLiteral("fw.bin"));
    // Changes the working directory of the whole test process, so "fw.bin" resolves for the
    // existence check while the argument itself stays relative.
    ASSERT_TRUE(QDir::setCurrent(fake.workDir()));
    const DfuDeviceDesktop device(captureDeviceFields(), QStringLiteral("dfu-util-static"));

    EXPECT_EQ(download(device, QStringLiteral("fw.bin")).failure, QString());
    EXPECT_EQ(fake.lastArguments().last(), QStringLiteral("fw.bin"));
}

TEST(DfuDeviceDesktopTest, AToolThatCannotStartFailsWithThePlatformsStartError) {
    // The expected failure carries the "ProcessException: " prefix, not the download-failed text
    // of the other tests.
    FakeDfuUtil nothingOnPath(QString{});
    const DfuDeviceDesktop device(captureDeviceFields(), QStringLiteral("dfu-util-static"));
    const QString image = nothingOnPath.writeImage(QStringLiteral("fw.bin"));
    EXPECT_TRUE(download(device, image).failure.startsWith(QStringLiteral("ProcessException: ")));
}

// A listed device downloads with the tool that listed it, fallback included, and a
// vendor id below 0x1000 loses its leading zero only in the argument.
TEST(DfuDeviceDesktopTest, ADeviceFromAListingDownloadsThroughTheSameTool) {
    // The fake answers to "dfu-util", the name DfuLinux lists with.
    FakeDfuUtil fake(QStringLiteral("dfu-util"));
    // One device with two alternate settings, each on its own listing line.
    fake.replay("Found DFU: [0a5c:21e8] ver=22a0, devnum=3, cfg=1, intf=0, path=\"2-1\", alt=0, "
                "name=\"@Flash\", serial=\"A1\"\n"
                "Found DFU: [0a5c:21e8] ver=22a0, devnum=3, cfg=1, intf=0, path=\"2-1\", alt=1, "
                "name=\"@Option\", serial=\"A1\"\n",
                "", "0");
    DfuLinux platform;
    const DfuDeviceList devices = runTask(platform.getDevices());
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0]->alternateSetting(), 0);
    EXPECT_EQ(devices[1]->alternateSetting(), 1);
    // The text form keeps the four-digit "0a5c" that the argument drops.
    EXPECT_TRUE(devices[0]->toString().startsWith(
        QStringLiteral("DfuDevice{vendorId: 0a5c, productId: 21e8, bcdDevice: 22a0,")));

    fake.replayCapture(QStringLiteral("download-dfuse-ok"));
    EXPECT_EQ(download(*devices[1], fake.writeImage(QStringLiteral("fw.bin"))).failure, QString());
    // The second listed device brings alternate setting 1 into "--alt".
    EXPECT_EQ(fake.lastArguments().mid(0, 8),
              QStringList({"--device", ",a5c:21e8", "--cfg", "1", "--intf", "0", "--alt", "1"}));
}

// The callback's exception leaves runTask unchanged with its message, and calls stays at 1, so no
// update after the throw reached the callback.
TEST(DfuDeviceDesktopTest, AThrowingCallbackEndsTheDownloadOnlyAfterTheUtilityExits) {
    FakeDfuUtil fake;
    fake.replayCapture(QStringLiteral("download-dfuse-ok"));
    const DfuDeviceDesktop device(captureDeviceFields(), QStringLiteral("dfu-util-static"));
    int calls = 0;
    const auto throwing = [&calls](const DfuProgressUpdate&) {
        ++calls;
        throw vantrelle::GenericException(QStringLiteral("screen gone"));
    };
    try {
        runTask(device.download(fake.writeImage(QStringLiteral("fw.bin")), kFlashStart, throwing));
        // Reached only if runTask returned normally despite the throw.
        FAIL() << "the callback's error should end the download";
    } catch (const vantrelle::GenericException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("screen gone"));
    }
    EXPECT_EQ(calls, 1);
}

// The device record may go away while its download runs; the run must not need it.
TEST(DfuDeviceDesktopTest, TheDownloadOutlivesTheDeviceRecord) {
    FakeDfuUtil fake;
    fake.replayCapture(QStringLiteral("download-dfuse-ok"));
    const QString image = fake.writeImage(QStringLiteral("fw.bin"));
    auto device = std::make_shared<DfuDeviceDesktop>(captureDeviceFields(),
                                                     QStringLiteral("dfu-util-static"));
    int reports = 0;
    // The task is created while the device lives; reset() then drops the only owner before the
    // task runs, and all 45 reports still arrive.
    auto task =
        device->download(image, kFlashStart, [&reports](const DfuProgressUpdate&) { ++reports; });
    device.reset();
    runTask(std::move(task));
    EXPECT_EQ(reports, 45);
}

// 100,000 redraws of a bar through a real pipe: one report each, in reasonable time
// even under the sanitizers.
TEST(DfuDeviceDesktopTest, HundredThousandRedrawsGiveOneReportEach) {
    FakeDfuUtil fake;
    // Each redraw begins with a carriage return and has no line feed.
    const QByteArray redraw = "\rDownload\t[=====                    ]  20%         4096 bytes";
    fake.replay(redraw.repeated(100'000) + "\nDownload done.\nFile downloaded successfully\n", "",
                "0");
    const DfuDeviceDesktop device(captureDeviceFields(), QStringLiteral("dfu-util-static"));
    const DownloadRun run = download(device, fake.writeImage(QStringLiteral("fw.bin")), kFlashStart,
                                     std::chrono::seconds(120));
    ASSERT_EQ(run.failure, QString());
    // The first CR ends an empty first line.
    EXPECT_EQ(run.reports.size(), 1 + 100'000 + 2);
    // 100,003 reports in all: the empty first line, one per bar, "Download done." and the closing
    // phrase. The last two keep the bar's progress, so the final report reads 0.2.
    EXPECT_DOUBLE_EQ(run.reports.last().stepProgress(), 0.2);
}

// Debian's own dfu-util asked to write to a device that does not exist: it fails with
// its own words. The identifiers are ones no real device has (the USB vendor id 0 is never
// assigned), and a DFU-mode id alone makes the tool ignore every device in run-time mode,
// so a pad waiting in its bootloader on this machine is never written to.
TEST(DfuDeviceDesktopTest, RealDfuUtilFailsWithItsOwnErrorText) {
    if (!QFile::exists(QStringLiteral("/usr/bin/dfu-util")))
        GTEST_SKIP() << "dfu-util is not installed";
    // No fake tool is written and only /usr/bin and /bin are searched, so the run reaches the
    // installed dfu-util through the platform's names.
    FakeDfuUtil noStaticTool(QString{}, {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    const QString image = noStaticTool.writeImage(QStringLiteral("fw.bin"));
    DfuLinux platform;
    DfuDeviceFields nowhere = captureDeviceFields();
    nowhere.vendorId = 0x0000;
    nowhere.productId = 0x0000;
    const DfuDeviceDesktop device(nowhere, platform.toolName(), platform.fallbackToolNames());
    // Zero identifiers shrink to a single digit each, giving ",0:0".
    ASSERT_EQ(device.downloadArguments(image, kFlashStart).mid(0, 2),
              QStringList({"--device", ",0:0"}));

    const DownloadRun run = download(device, image);

    EXPECT_TRUE(run.failure.startsWith(
        QStringLiteral("Exception: Failed to download firmware to device. Error: dfu-util: ")))
        << run.failure.toStdString();
    EXPECT_TRUE(run.failure.contains(QStringLiteral("No DFU capable USB device available")))
        << run.failure.toStdString();
    ASSERT_FALSE(run.reports.isEmpty());
    // Even on failure, the first report is the tool's own banner line.
    EXPECT_TRUE(run.reports.first().message().startsWith(QStringLiteral("dfu-util ")));
}

} // namespace
} // namespace dfulink
