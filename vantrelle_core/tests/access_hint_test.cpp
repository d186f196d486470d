#include "vantrelle/core/access_hint.h"

#include <QFileInfo>
#include <cerrno>
#include <gtest/gtest.h>

using namespace vantrelle;

TEST(AccessHint, OnlyAccessErrorsCountAsRefusals) {
    EXPECT_TRUE(isAccessDeniedCode(EACCES));
    EXPECT_TRUE(isAccessDeniedCode(EPERM));
    for (int other : {0, EBUSY, ENOENT, EIO, ENODEV, ENXIO, EINVAL})
        EXPECT_FALSE(isAccessDeniedCode(other)) << other;
}

TEST(AccessHint, NamesThePortsAndWhatToDo) {
    EXPECT_EQ(serialPortAccessHint({}), QString());

    const QString one = serialPortAccessHint({QStringLiteral("/dev/ttyACM7")});
    EXPECT_TRUE(one.startsWith(
        QStringLiteral("Access to /dev/ttyACM7 was refused, so a pad on it cannot be listed.")))
        << one.toStdString();
    // Both ways out on this system: the package's rules and the port's group.
    EXPECT_TRUE(one.contains(QLatin1String(kUdevRulesFileName))) << one.toStdString();
    EXPECT_TRUE(one.contains(QStringLiteral("join the group that owns the port"))) << one.toStdString();
    EXPECT_TRUE(one.contains(QStringLiteral("sudo usermod -aG "))) << one.toStdString();

    const QString three = serialPortAccessHint(
        {QStringLiteral("/dev/ttyACM7"), QStringLiteral("/dev/ttyACM8"), QStringLiteral("/dev/ttyUSB9")});
    EXPECT_TRUE(three.startsWith(QStringLiteral("Access to /dev/ttyACM7, /dev/ttyACM8 and "
                                                "/dev/ttyUSB9 was refused, so pads on them cannot "
                                                "be listed.")))
        << three.toStdString();
}

TEST(AccessHint, ABuiltInSerialPortIsNoReasonForAHint) {
    // A UART of the machine itself: the pad's rules do not cover it, and the hint would
    // stay up for good on a desktop whose user is not in the serial group.
    if (!QFileInfo::exists(QStringLiteral("/sys/class/tty/ttyS0/device/subsystem")))
        GTEST_SKIP() << "this machine has no ttyS0 in sysfs";
    EXPECT_EQ(serialPortAccessHint({QStringLiteral("/dev/ttyS0")}), QString());
    EXPECT_TRUE(serialPortAccessHint({QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyACM7")})
                    .startsWith(QStringLiteral("Access to /dev/ttyACM7 was refused")));
}

TEST(AccessHint, UsbDeviceHintNamesTheDeviceAndTheRules) {
    const QString hint = usbAccessHint(QStringLiteral("0483:df11"));
    EXPECT_TRUE(hint.startsWith(QStringLiteral("Access to the USB device 0483:df11 was refused.")))
        << hint.toStdString();
    EXPECT_TRUE(hint.contains(QLatin1String(kUdevRulesFileName))) << hint.toStdString();
}
