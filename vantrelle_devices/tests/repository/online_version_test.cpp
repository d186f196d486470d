/*
 * Checks OnlineVersion's ordering, its comparison against a LocalVersion and its equality.
 * release() builds versions that differ only in type, numbers and latest flag, with url, size and
 * md5 held fixed.
 */
#include "devices/models/local_version.h"
#include "devices/models/online_version.h"

#include <gtest/gtest.h>

using namespace vantrelle::devices;

namespace {

OnlineVersion release(DeviceType type, int maj, int min, int pat, bool latest) {
    return OnlineVersion(maj, min, pat, type, QStringLiteral("https://host/fw.bin"), latest, 1024,
                         QStringLiteral("0123456789abcdef0123456789abcdef"));
}

} // namespace

// compareTo returns -1, 0 or 1. Device type decides first, with stepbox before unknown. Next, a
// latest version comes before a non-latest one whatever the numbers, so 1.2.0 latest precedes
// 1.10.0. Last come major, minor and patch as integers, so 1.2.3 is below 1.10.0.
TEST(OnlineVersion, OrdersByDeviceTypeThenLatestThenNumber) {
    struct Case {
        const char* name;
        OnlineVersion a;
        OnlineVersion b;
        int expected;
    };
    const DeviceType stepbox = DeviceType::stepbox;
    const DeviceType unknown = DeviceType::unknown;
    const Case cases[] = {
        {"type before everything", release(stepbox, 9, 9, 9, false),
         release(unknown, 1, 0, 0, true), -1},
        {"later type after", release(unknown, 1, 0, 0, true), release(stepbox, 9, 9, 9, true), 1},
        {"latest before a higher number", release(stepbox, 1, 2, 0, true),
         release(stepbox, 1, 10, 0, false), -1},
        {"the other latest first", release(stepbox, 1, 10, 0, false),
         release(stepbox, 1, 2, 0, true), 1},
        {"numbers compared as numbers", release(stepbox, 1, 2, 3, false),
         release(stepbox, 1, 10, 0, false), -1},
        {"patch decides last", release(stepbox, 1, 2, 10, false), release(stepbox, 1, 2, 9, false),
         1},
        {"same release", release(stepbox, 1, 2, 3, true), release(stepbox, 1, 2, 3, true), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a.compareTo(c.b), c.expected) << c.name;
}

// Against a LocalVersion the latest flag has no effect: 1.2.0 latest compares below 1.10.0 and
// equal to 1.2.0.
TEST(OnlineVersion, AgainstAPadVersionOnlyTheNumbersCount) {
    const OnlineVersion latest = release(DeviceType::stepbox, 1, 2, 0, true);
    const LocalVersion onPad(1, 10, 0);
    EXPECT_EQ(latest.compareTo(onPad), -1);
    EXPECT_EQ(onPad.compareTo(latest), 1);
    EXPECT_EQ(latest.compareTo(LocalVersion(1, 2, 0)), 0);
}

// Equality counts type, numbers and the latest flag, but not url, size or md5; toString gives only
// the three numbers.
TEST(OnlineVersion, EqualityIgnoresWhereTheImageLives) {
    const OnlineVersion base = release(DeviceType::stepbox, 1, 2, 3, true);
    EXPECT_EQ(base, OnlineVersion(1, 2, 3, DeviceType::stepbox, QStringLiteral("https://mirror/x"),
                                  true, 99, QStringLiteral("ff")));
    EXPECT_NE(base, release(DeviceType::stepbox, 1, 2, 3, false));
    EXPECT_NE(base, release(DeviceType::unknown, 1, 2, 3, true));
    EXPECT_NE(base, release(DeviceType::stepbox, 1, 2, 4, true));
    EXPECT_EQ(base.toString(), QStringLiteral("1.2.3"));
}
