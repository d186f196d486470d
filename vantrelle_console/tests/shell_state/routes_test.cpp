/*
 * Checks the router in both directions. Router::match turns a location string into a RouteMatch: a
 * shell, a screen and a device id, or an error that keeps the location. Router::locationFor builds
 * a location from a route name and its parameters. Table tests list accepted locations with their
 * normalised forms, and rejected locations. Round-trip tests feed locationFor output back into
 * match, to show that device ids with slashes, colons and other characters survive as one segment.
 * The last test drives a Router instance and counts locationChanged signals, to show that only a
 * real change of location is announced.
 */
#include "console/app/routes.h"

#include "run_task.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>

using namespace vantrelle::console;

namespace vantrelle::console {
// Lets gtest print a RouteMatch in failure messages. It prints the location in quotes, then either
// "(error)" or the shell and screen as integers, plus the device id when there is one.
void PrintTo(const RouteMatch& match, std::ostream* os) {
    *os << '"' << match.location.toStdString() << '"';
    // An error match has no shell or screen, so returning here keeps the dereferences below away
    // from empty optionals.
    if (match.isError()) {
        *os << " (error)";
        return;
    }
    *os << " shell " << int(*match.shell) << " screen " << int(*match.screen);
    // Home-shell matches have an empty device id, so the id is printed only for device routes.
    if (!match.deviceId.isEmpty())
        *os << " device \"" << match.deviceId.toStdString() << '"';
}
} // namespace vantrelle::console

namespace {
// The match expected for a home-shell screen; the device id stays empty.
RouteMatch home(const char* location, Screen screen) {
    return {location, Shell::home, screen, {}};
}
RouteMatch device(const QString& location, Screen screen, const QString& id) {
    return {location, Shell::device, screen, id};
}
// An error match: the location as given, with neither shell nor screen.
RouteMatch error(const QString& location) {
    return {location, std::nullopt, std::nullopt, {}};
}
} // namespace

// Each expected match carries the normalised location. "/" and "" both become "/device_list", a
// trailing slash, query or fragment is dropped, and "%37" is decoded to "7".
TEST(Routes, TableMatchesEveryLocation) {
    struct Case {
        const char* location;
        RouteMatch expected;
    };
    const Case cases[] = {
        {"/device_list", home("/device_list", Screen::deviceList)},
        {"/firmware", home("/firmware", Screen::firmware)},
        {"/settings", home("/settings", Screen::settings)},
        {"/device/stepbox/COM7/general",
         device("/device/stepbox/COM7/general", Screen::deviceGeneral, "COM7")},
        {"/device/stepbox/COM7/sensors",
         device("/device/stepbox/COM7/sensors", Screen::deviceSensors, "COM7")},
        {"/device/stepbox/COM7/lighting",
         device("/device/stepbox/COM7/lighting", Screen::deviceLighting, "COM7")},
        {"/device/stepbox/COM7/mapping",
         device("/device/stepbox/COM7/mapping", Screen::deviceMapping, "COM7")},
        {"/device/stepbox/COM7/settings",
         device("/device/stepbox/COM7/settings", Screen::deviceSettings, "COM7")},
        // The platform's "no particular location" is the device list.
        {"/", home("/device_list", Screen::deviceList)},
        {"", home("/device_list", Screen::deviceList)},
        // Allowances: one trailing slash, a query or fragment.
        {"/settings/", home("/settings", Screen::settings)},
        {"/firmware?tab=local", home("/firmware", Screen::firmware)},
        {"/device/stepbox/COM7/general/",
         device("/device/stepbox/COM7/general", Screen::deviceGeneral, "COM7")},
        {"/device/stepbox/COM%37/general#x",
         device("/device/stepbox/COM7/general", Screen::deviceGeneral, "COM7")},
    };
    for (const Case& c : cases) {
        // All cases share one loop, so the trace names the input of any failing case.
        SCOPED_TRACE(c.location);
        const RouteMatch match = Router::match(c.location);
        EXPECT_FALSE(match.isError());
        // Comparing the whole match also checks the normalised location, not just the shell and
        // screen.
        EXPECT_EQ(match, c.expected);
    }
}

// Each input must come back as an error whose location equals the input unchanged, not a
// normalised form of it.
TEST(Routes, UnknownLocationsAreErrorsThatKeepTheLocation) {
    const char* locations[] = {
        "/nowhere",
        "/Settings",   // case matters
        "settings",    // not a path
        "/settings//", // only one trailing slash is forgiven
        "//settings",
        "/device_list/extra",
        "/device/stepbox/COM7", // no page
        "/device/stepbox/COM7/unknown",
        "/device/stepbox//general", // no device id
        "/device/stepbox/%20/general/extra",
        "/device/other/COM7/general",
        "/device/stepbox/dev/ttyACM0/general", // an unescaped '/' in the id
        "/device/stepbox/general",             // a route name is not a location
    };
    for (const char* location : locations) {
        SCOPED_TRACE(location);
        const RouteMatch match = Router::match(location);
        EXPECT_TRUE(match.isError());
        EXPECT_EQ(match, error(location));
    }
}

// "settings" names two screens. Under a device it is Screen::deviceSettings in the device shell,
// while "/settings" stays in the home shell.
TEST(Routes, DeviceSettingsIsTheSettingsScreenInsideTheDeviceShell) {
    const RouteMatch match = Router::match("/device/stepbox/COM7/settings");
    EXPECT_EQ(match.shell, Shell::device);
    EXPECT_EQ(match.screen, Screen::deviceSettings);
    EXPECT_EQ(match.deviceId, "COM7");
    EXPECT_EQ(Router::match("/settings").shell, Shell::home);
}

// A route name is the location pattern without the id. locationFor puts the "deviceId" parameter
// after "/device/stepbox/", so "/device/stepbox/general" with COM7 gives
// "/device/stepbox/COM7/general".
TEST(Routes, NamedRoutesGiveTheirLocations) {
    const QMap<QString, QString> com7{{"deviceId", "COM7"}};
    const std::pair<const char*, Screen> pages[] = {
        {"general", Screen::deviceGeneral},   {"sensors", Screen::deviceSensors},
        {"lighting", Screen::deviceLighting}, {"mapping", Screen::deviceMapping},
        {"settings", Screen::deviceSettings},
    };
    for (const auto& [page, screen] : pages) {
        SCOPED_TRACE(page);
        const QString name = QStringLiteral("/device/stepbox/") + page;
        const QString location = Router::locationFor(name, com7);
        EXPECT_EQ(location, QStringLiteral("/device/stepbox/COM7/") + page);
        // Matching the built location must give back the same screen and id.
        EXPECT_EQ(Router::match(location), device(location, screen, "COM7"));
    }
}

// Ids containing "/", ":", "%", backslashes, spaces, "?", "#", non-ASCII letters or ".." must each
// become a single path segment and match back to the same id.
TEST(Routes, DeviceIdsWithSlashesAndColonsRoundTrip) {
    const QString ids[] = {
        "COM7",
        "tcp:127.0.0.1:5555",
        "tcp:[::1]:5555",
        "/dev/ttyACM0",
        "/dev/serial/by-id/usb-Vantrelle_Stepbox_12%34-if00",
        "\\\\.\\COM12",
        "name with spaces?and#marks&more",
        "ünïcødé",
        "..",
    };
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        const QString location = Router::locationFor("/device/stepbox/sensors", {{"deviceId", id}});
        EXPECT_TRUE(location.startsWith("/device/stepbox/"));
        EXPECT_TRUE(location.endsWith("/sensors"));
        // Four slashes mean "/device/stepbox/<id>/sensors" holds the id as exactly one segment, so
        // any "/" inside the id must have been escaped.
        EXPECT_EQ(location.count(u'/'), 4) << location.toStdString(); // the id is one segment
        const RouteMatch match = Router::match(location);
        EXPECT_EQ(match.screen, Screen::deviceSensors);
        EXPECT_EQ(match.deviceId, id);
        // The match keeps the built location unchanged, so locationFor already yields the form
        // that match normalises to.
        EXPECT_EQ(match.location, location);
    }
    // These two exact expectations show that colons stay as they are while each slash becomes %2F.
    EXPECT_EQ(Router::locationFor("/device/stepbox/general", {{"deviceId", "tcp:127.0.0.1:5555"}}),
              "/device/stepbox/tcp:127.0.0.1:5555/general");
    EXPECT_EQ(Router::locationFor("/device/stepbox/general", {{"deviceId", "/dev/ttyACM0"}}),
              "/device/stepbox/%2Fdev%2FttyACM0/general");
}

// locationFor throws std::invalid_argument in each of these cases: an unknown name, "/settings" or
// "" used as a name, a missing or empty deviceId, a misspelt key, or an extra parameter.
TEST(Routes, BadNamesAndParametersAreProgrammingErrors) {
    const QMap<QString, QString> com7{{"deviceId", "COM7"}};
    EXPECT_THROW(Router::locationFor("/device/stepbox/unknown", com7), std::invalid_argument);
    EXPECT_THROW(Router::locationFor("/settings", {}), std::invalid_argument); // no name
    EXPECT_THROW(Router::locationFor("", {}), std::invalid_argument);
    EXPECT_THROW(Router::locationFor("/device/stepbox/general", {}), std::invalid_argument);
    EXPECT_THROW(Router::locationFor("/device/stepbox/general", {{"deviceId", ""}}),
                 std::invalid_argument);
    EXPECT_THROW(Router::locationFor("/device/stepbox/general", {{"deviceID", "COM7"}}),
                 std::invalid_argument);
    EXPECT_THROW(
        Router::locationFor("/device/stepbox/general", {{"deviceId", "COM7"}, {"page", "2"}}),
        std::invalid_argument);
    // goNamed lets the same exception through, and the router stays at its start location.
    Router router;
    EXPECT_THROW(router.goNamed("/nowhere", com7), std::invalid_argument);
    EXPECT_EQ(router.current().location, "/device_list");
}

// Follows one Router through several moves and counts locationChanged after each. A move to where
// it already is emits nothing, a move to an unknown location counts as a change, and "/" leads
// back to the device list.
TEST(Router, StartsAtTheDeviceListAndReplacesTheLocation) {
    Router router;
    EXPECT_EQ(router.current(), home("/device_list", Screen::deviceList));
    QSignalSpy changes(&router, &Router::locationChanged);

    router.go("/firmware");
    EXPECT_EQ(router.current(), home("/firmware", Screen::firmware));
    EXPECT_EQ(changes.count(), 1);

    router.goNamed("/device/stepbox/general", {{"deviceId", "/dev/ttyACM0"}});
    EXPECT_EQ(router.current().screen, Screen::deviceGeneral);
    EXPECT_EQ(router.current().deviceId, "/dev/ttyACM0");
    EXPECT_EQ(changes.count(), 2);

    // This differs from the current location only by a trailing slash. Normalised, it is the
    // current location, so the count stays at 2.
    router.go("/device/stepbox/%2Fdev%2FttyACM0/general/"); // where we already are
    EXPECT_EQ(changes.count(), 2);

    // An unknown location still replaces the current one and emits, and the error match keeps
    // "/nowhere".
    router.go("/nowhere");
    EXPECT_TRUE(router.current().isError());
    EXPECT_EQ(router.current().location, "/nowhere");
    EXPECT_EQ(changes.count(), 3);

    router.go("/");
    EXPECT_EQ(router.current(), home("/device_list", Screen::deviceList));
    EXPECT_EQ(changes.count(), 4);
}
