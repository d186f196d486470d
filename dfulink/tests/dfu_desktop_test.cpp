/*
 * Drives the desktop DFU platforms against a fake dfu-util that replays captured or hand-written
 * output. The tests check how listings are parsed and how failures and access errors turn into
 * exceptions and log lines. They also check how the tool is found on each platform and how the
 * installed platform is reached through Dfu. One test runs the real utility from /usr/bin when it
 * can.
 */
#include "desktop/dfu_desktop.h"
#include "desktop/dfu_desktop_platform.h"
#include "desktop/dfu_device_desktop.h"
#include "desktop/dfu_linux.h"
#include "desktop/dfu_windows.h"
#include "desktop/tool_process.h"
#include "fake_dfu_util.h"
#include "run_task.h"
#include "vantrelle/core/log.h"

#include <gtest/gtest.h>

namespace dfulink {
namespace {

using testing::FakeDfuUtil;
using vantrelle::testing::runTask;

// Runs the listing coroutine to its end and returns its result, or lets its exception through.
DfuDeviceList listWith(DfuDesktop& platform) {
    return runTask(platform.getDevices());
}

TEST(DfuDesktopListingTest, ReadsEveryDeviceLineOfARealListingInOrder) {
    FakeDfuUtil fake;
    fake.replayCapture(QStringLiteral("list-dfuse"));
    DfuWindows platform;

    const DfuDeviceList devices = listWith(platform);

    EXPECT_EQ(fake.lastArguments(), QStringList{QStringLiteral("-l")});
    ASSERT_EQ(devices.size(), 4);
    // The capture lists the alternate settings from 3 down to 0, and the list keeps that printed
    // order.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(devices[i]->alternateSetting(), 3 - i);
    EXPECT_EQ(devices[3]->fields(), testing::captureDeviceFields());
    // The record's dynamic type shows which tool name it carries.
    const auto* desktop = dynamic_cast<const DfuDeviceDesktop*>(devices[3].get());
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(desktop->toolName(), QStringLiteral("dfu-util-static"));
}

TEST(DfuDesktopListingTest, NothingAttachedIsAnEmptyList) {
    FakeDfuUtil fake;
    fake.replayCapture(QStringLiteral("list-none"));
    DfuWindows platform;
    EXPECT_TRUE(listWith(platform).isEmpty());
}

TEST(DfuDesktopListingTest, ParsesHexAndDecimalFieldsAndSkipsOtherLines) {
    const QString listing = QStringLiteral(
        "dfu-util 0.11\n\n"
        "Deducing device DFU version from functional descriptor length\n"
        "Found Runtime: [0a5c:21e8] ver=0112, devnum=4, cfg=1, intf=3, path=\"3-2\", alt=0, "
        "name=\"UNKNOWN\", serial=\"x\"\n"
        "Found DFU: [0a5c:21E8] ver=22a0, devnum=104, cfg=2, intf=1, path=\"3-2.4\", alt=0, "
        "name=\"@Flash /0x08000000/64*002Kg\", serial=\"\"\r\n"
        "Found DFU: [0a5c:21E8] ver=22a0, devnum=104, cfg=2, intf=1, path=\"3-2.4\", alt=1, "
        "name=\"@Option Bytes\", serial=\"\"\r\n");
    // Only the two "Found DFU" lines count: the version line, blank line, descriptor note and
    // "Found Runtime" line are all skipped, an uppercase "21E8" reads as 0x21e8, and the CRLF
    // ending does not end up in serial.
    const QList<DfuDeviceFields> devices = parseDfuListing(listing);
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].vendorId, 0x0a5c);
    EXPECT_EQ(devices[0].productId, 0x21e8);
    EXPECT_EQ(devices[0].bcdDevice, 0x22a0);
    EXPECT_EQ(devices[0].deviceNumber, 104);
    EXPECT_EQ(devices[0].configuration, 2);
    EXPECT_EQ(devices[0].interface, 1);
    EXPECT_EQ(devices[0].path, QStringLiteral("3-2.4"));
    EXPECT_EQ(devices[0].name, QStringLiteral("@Flash /0x08000000/64*002Kg"));
    EXPECT_EQ(devices[0].serial, QString());
    EXPECT_EQ(devices[0].alternateSetting, 0);
    EXPECT_EQ(devices[1].alternateSetting, 1);
}

// The pattern takes any word characters where hex digits belong; such a line, or a
// number too large for its field, names no device the utility could be pointed at.
TEST(DfuDesktopListingTest, SkipsAndLogsDeviceLinesWithUnreadableNumbers) {
    QStringList logged;
    vantrelle::ScopedLogSink sink([&logged](const QString& line) { logged.append(line); });
    const QString good = QStringLiteral(
        "Found DFU: [0483:df11] ver=2200, devnum=1, cfg=1, intf=0, path=\"1-1\", alt=0, "
        "name=\"n\", serial=\"s\"\n");
    const QString badHex = QStringLiteral(
        "Found DFU: [zz83:df11] ver=2200, devnum=1, cfg=1, intf=0, path=\"1-1\", alt=0, "
        "name=\"n\", serial=\"s\"\n");
    const QString hugeNumber = QStringLiteral(
        "Found DFU: [0483:df11] ver=2200, devnum=99999999999999, cfg=1, intf=0, path=\"1-1\", "
        "alt=0, name=\"n\", serial=\"s\"\n");

    // The good line sits between the two bad ones, so a bad line neither stops parsing nor takes
    // the good one with it; each skipped line is logged once.
    const QList<DfuDeviceFields> devices = parseDfuListing(badHex + good + hugeNumber);

    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].vendorId, 0x0483);
    EXPECT_EQ(logged.size(), 2);
}

TEST(DfuDesktopListingTest, NonZeroExitFailsWithTheErrorOutput) {
    FakeDfuUtil fake;
    // Standard output, standard error and a non-zero exit code.
    fake.replay("dfu-util 0.11\n", "dfu-util: Cannot open DFU device 0483:df11\n", "74");
    DfuWindows platform;
    try {
        listWith(platform);
        FAIL() << "listing should fail";
    } catch (const vantrelle::RecoverableError& error) {
        // The lead text is followed directly by the error output, with no access hint, since the
        // error names no LIBUSB_ERROR_ACCESS.
        EXPECT_EQ(error.toString(), QStringLiteral("Exception: Failed to get device list. "
                                                   "dfu-util: Cannot open DFU device 0483:df11\n"));
    }
}

// A broken or hostile tool that floods its outputs: memory stays bounded, the devices it
// listed first are still found, and the end of its error output (where it says why) is
// what the failure shows.
TEST(DfuDesktopListingTest, FloodedOutputsAreCutToTheirCaps) {
    const QByteArray deviceLine =
        FakeDfuUtil::capture(QStringLiteral("list-dfuse.stdout")).split('\n').value(7) + '\n';
    ASSERT_TRUE(deviceLine.startsWith("Found DFU: ")) << deviceLine.toStdString();
    const QByteArray noise = QByteArray(1000, 'z') + '\n';
    {
        FakeDfuUtil fake;
        // 3000 noise lines of 1001 bytes each, about 3 MB, come between two copies of the device
        // line, so only the first is read and one log line reports the overlong input.
        fake.replay(deviceLine + noise.repeated(3000) + deviceLine, "", "0");
        DfuWindows platform;
        QStringList logged;
        vantrelle::ScopedLogSink sink([&](const QString& line) { logged << line; });
        EXPECT_EQ(listWith(platform).size(), 1) << "the line past the cap is not read";
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged[0].contains(QStringLiteral("longer than 1048576 bytes")));
    }
    {
        FakeDfuUtil fake;
        // 300 noise lines make 300,300 bytes of error output, well past the 65,536 kept, so only
        // the end with the utility's reason survives; the lead text fits in the 100 spare
        // characters.
        fake.replay("", noise.repeated(300) + "dfu-util: Cannot open DFU device 0483:df11\n", "74");
        DfuWindows platform;
        try {
            listWith(platform);
            FAIL() << "listing should fail";
        } catch (const vantrelle::RecoverableError& error) {
            const QString text = error.toString();
            EXPECT_TRUE(text.endsWith(QStringLiteral("Cannot open DFU device 0483:df11\n")));
            EXPECT_LE(text.size(), ToolExit::kMaxStandardError + 100);
        }
    }
}

// dfu-util leaves a device it may not open out of the listing and still exits with 0.
TEST(DfuDesktopListingTest, ADeviceTheUtilityMayNotOpenIsExplainedInTheLog) {
    FakeDfuUtil fake;
    // Exit code 0 with an access error on standard error: the listing is empty, and one log line
    // gives the hint, naming the device taken from the error text.
    fake.replay("dfu-util 0.11\n",
                "dfu-util: Cannot open DFU device 0483:df11 found on devnum 7 "
                "(LIBUSB_ERROR_ACCESS)\n",
                "0");
    DfuWindows platform;
    QStringList logged;
    vantrelle::ScopedLogSink sink([&](const QString& line) { logged << line; });
    EXPECT_TRUE(listWith(platform).isEmpty());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("Access to the USB device 0483:df11 was refused.")))
        << logged[0].toStdString();

    // The same error with a failing exit code puts the hint on its own line right after the
    // utility's line.
    fake.replay("", "dfu-util: Cannot open DFU device 0483:df11 found on devnum 7 "
                    "(LIBUSB_ERROR_ACCESS)\n", "74");
    try {
        listWith(platform);
        FAIL() << "listing should fail";
    } catch (const vantrelle::RecoverableError& error) {
        EXPECT_TRUE(error.toString().contains(QStringLiteral(
            "(LIBUSB_ERROR_ACCESS)\nAccess to the USB device 0483:df11 was refused.")))
            << error.toString().toStdString();
    }
}

TEST(DfuDesktopListingTest, AToolThatCannotStartFailsWithThePlatformsStartError) {
    // No tool under any name is on the search path, so the start itself fails.
    FakeDfuUtil nothingOnPath(QString{});
    DfuWindows platform;
    try {
        listWith(platform);
        FAIL() << "listing should fail";
    } catch (const ProcessException& error) {
        EXPECT_EQ(error.program(), QStringLiteral("dfu-util-static"));
        EXPECT_TRUE(error.toString().startsWith(QStringLiteral("ProcessException: ")));
        std::cout << error.toString().toStdString() << "\n";
        // The command that ProcessException appends names the program and its "-l" argument.
        EXPECT_TRUE(error.toString().contains(QStringLiteral("dfu-util-static -l")))
            << error.toString().toStdString();
    }
}

TEST(DfuDesktopListingTest, ProgramFoundButNotExecutableFailsToStart) {
    FakeDfuUtil fake;
    // Read and write for the owner only, with no execute bit; appending the name to PATH names the
    // file only when PATH holds a single folder.
    QFile::setPermissions(qEnvironmentVariable("PATH") + QStringLiteral("/dfu-util-static"),
                          QFile::ReadOwner | QFile::WriteOwner);
    DfuWindows platform;
    EXPECT_THROW(listWith(platform), ProcessException);
}

// Distributions install the utility as "dfu-util"; only the non-Windows platform
// looks for it, and only when "dfu-util-static" is missing.
TEST(DfuDesktopListingTest, FallsBackToDfuUtilOnlyOffWindowsAndOnlyWhenNeeded) {
    {
        // Only "dfu-util" is present: the Linux platform falls back to it, while the Windows one
        // looks only in the program's own folder and fails to start.
        FakeDfuUtil fake(QStringLiteral("dfu-util"));
        fake.replayCapture(QStringLiteral("list-dfuse"));
        DfuLinux linuxPlatform;
        EXPECT_EQ(listWith(linuxPlatform).size(), 4);
        DfuWindows windowsPlatform;
        EXPECT_THROW(listWith(windowsPlatform), ProcessException);
    }
    {
        // Both names can be found here; ran() shows the static one was chosen ahead of the one in
        // /usr/bin.
        FakeDfuUtil staticOne;
        staticOne.replayCapture(QStringLiteral("list-dfuse"));
        // /usr/bin holds Debian's dfu-util, which would find nothing here.
        qputenv("PATH", qgetenv("PATH") + ":/usr/bin");
        DfuLinux linuxPlatform;
        EXPECT_EQ(listWith(linuxPlatform).size(), 4);
        EXPECT_TRUE(staticOne.ran());
    }
}

TEST(DfuDesktopListingTest, RegisterWithInstallsThePlatformBehindDfu) {
    // With nothing installed, instance() throws inside the coroutine and runTask passes the
    // std::logic_error on.
    DfuPlatform::setInstance(nullptr);
    EXPECT_THROW(runTask(Dfu::getDevices()), std::logic_error);

    DfuWindows::registerWith();
    const auto windows = std::dynamic_pointer_cast<DfuWindows>(DfuPlatform::instance());
    ASSERT_NE(windows, nullptr);
    EXPECT_EQ(windows->toolName(), QStringLiteral("dfu-util-static"));
    EXPECT_TRUE(windows->fallbackToolNames().isEmpty());

    DfuLinux::registerWith();
    const auto linuxPlatform = std::dynamic_pointer_cast<DfuLinux>(DfuPlatform::instance());
    ASSERT_NE(linuxPlatform, nullptr);
    EXPECT_EQ(linuxPlatform->toolName(), QStringLiteral("dfu-util-static"));

    // registerDesktopDfuPlatform is expected to install the Linux platform here.
    DfuPlatform::setInstance(nullptr);
    registerDesktopDfuPlatform();
    EXPECT_NE(std::dynamic_pointer_cast<DfuLinux>(DfuPlatform::instance()), nullptr);

    FakeDfuUtil fake;
    fake.replayCapture(QStringLiteral("list-dfuse"));
    EXPECT_EQ(runTask(Dfu::getDevices()).size(), 4);
    // Leaves no platform installed, so other tests start from the same empty state.
    DfuPlatform::setInstance(nullptr);
}

// Debian's own dfu-util, with no DFU device attached. Only reading: a listing changes no
// device. It runs where no USB device can be seen at all (containers, CI), or where the
// contributor says that none is in DFU mode.
TEST(DfuDesktopListingTest, RealDfuUtilListsNothingWithoutDevices) {
    if (!QFile::exists(QStringLiteral("/usr/bin/dfu-util")))
        GTEST_SKIP() << "dfu-util is not installed";
    // Skipped when USB devices can be seen, unless the environment variable says none of them is
    // in DFU mode.
    if (testing::usbDevicesVisible() &&
        qEnvironmentVariable("VANTRELLE_TEST_NO_DFU_DEVICE") != QLatin1String("1"))
        GTEST_SKIP() << "USB devices are attached; set VANTRELLE_TEST_NO_DFU_DEVICE=1 when none "
                        "of them is in DFU mode";
    // With no fake tool under any name and /usr/bin and /bin given to the fake, the Linux platform
    // can reach only the real dfu-util through its fallback.
    FakeDfuUtil noStaticTool(QString{}, {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    DfuLinux platform;
    EXPECT_TRUE(listWith(platform).isEmpty());
}

} // namespace
} // namespace dfulink
