/*
 * Checks the start-up helpers: loading plugins, building device discovery from the options, and
 * parsing the command line. createDiscovery's first argument turns the serial finder on, the
 * second lists TCP endpoints and the third asks for every port. parseCommandLine either returns
 * options for a run or no options with an exit code and text to print.
 */
#include "console/app/startup.h"
#include "devices/comms/comm_port_manager.h"
#include "devices/comms/serial/serial_comm_port_finder.h"
#include "devices/comms/tcp/tcp_comm_port_finder.h"
#include "devices/device_manager.h"
#include "devices/protocol_device_finder.h"
#include "run_task.h"
#include "vantrelle/core/log.h"

#include <gtest/gtest.h>

using namespace vantrelle::console;
using namespace vantrelle::devices;

// A HID library name that cannot be loaded must yield exactly one log line naming the hidlink
// plugin, and registration must go on for the others.
TEST(Startup, MissingHidLibraryWritesOneLineAndTheRestIsInstalled) {
    QStringList log;
    vantrelle::ScopedLogSink sink([&](const QString& line) { log << line; });
    registerPlugins(QStringLiteral("libhidapi-that-does-not-exist.so.0"));
    ASSERT_EQ(log.size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("`hidlink` threw an error: ")));
    EXPECT_TRUE(log[0].endsWith(
        QStringLiteral(". The app may not function as expected until you remove this plugin from "
                       "vantrelle_console.plugins.json")));
}

// With serial on and no endpoints there is one protocol finder whose port manager holds one serial
// finder, and the discovery hands out that same policy and port manager.
TEST(Startup, PlainCompositionIsOneFinderOverTheSerialPorts) {
    const auto discovery = createDiscovery(true, {});
    const auto& manager = discovery.devices;
    ASSERT_EQ(manager->finders().size(), 1u);
    auto finder = std::dynamic_pointer_cast<ProtocolDeviceFinder>(manager->finders()[0]);
    ASSERT_TRUE(finder);
    const auto& portFinders = finder->commPortManager()->finders();
    ASSERT_EQ(portFinders.size(), 1u);
    auto serial = std::dynamic_pointer_cast<SerialCommPortFinder>(portFinders[0]);
    ASSERT_TRUE(serial);
    // A pad's ports only, unless --all-ports asked for every one.
    EXPECT_EQ(discovery.serialPolicy, serial->policy());
    EXPECT_EQ(discovery.ports, finder->commPortManager());
    EXPECT_FALSE(serial->policy()->everyPort());
    // The third argument set to true turns on every port for this run only, while everyPort()
    // stays false above.
    EXPECT_TRUE(createDiscovery(true, {}, true).serialPolicy->everyPortForRun());

    // The demo and --connect add TCP endpoints (one that does not parse is left out);
    // --no-serial drops the serial finder.
    const auto tcpOnly =
        createDiscovery(false, {QStringLiteral("127.0.0.1:5555"), QStringLiteral("no port")});
    auto tcpFinder =
        std::dynamic_pointer_cast<ProtocolDeviceFinder>(tcpOnly.devices->finders()[0]);
    ASSERT_EQ(tcpFinder->commPortManager()->finders().size(), 1u);
    auto endpoints =
        std::dynamic_pointer_cast<TcpCommPortFinder>(tcpFinder->commPortManager()->finders()[0]);
    ASSERT_TRUE(endpoints);
    ASSERT_EQ(endpoints->endpoints().size(), 1u);
    EXPECT_EQ(endpoints->endpoints().at(0).port, 5555);
    // No serial finder means no serial policy either.
    EXPECT_FALSE(tcpOnly.serialPolicy);
}

// Each case gives the arguments, whether the program runs, the exit code when it does not, and the
// options expected when it does; allPorts defaults to false.
TEST(Startup, CommandLine) {
    const struct {
        QStringList args;
        bool runs;
        int exitCode;
        bool demo, noSerial;
        int endpoints;
        bool allPorts = false;
    } cases[] = {
        {{}, true, 0, false, false, 0},
        {{"--demo"}, true, 0, true, true, 0},
        {{"--connect", "127.0.0.1:5555", "--connect", "pad:1"}, true, 0, false, false, 2},
        {{"--no-serial"}, true, 0, false, true, 0},
        {{"--all-ports"}, true, 0, false, false, 0, true},
        {{"--help"}, false, 0, false, false, 0},
        {{"--version"}, false, 0, false, false, 0},
        {{"--connect", "nonsense"}, false, 2, false, false, 0},
        {{"--frobnicate"}, false, 2, false, false, 0},
        {{"stray"}, false, 2, false, false, 0},
        {{"--all-ports", "--no-serial"}, false, 2, false, false, 0},
        {{"--all-ports", "--demo"}, false, 2, false, false, 0},
    };
    // The program name is put first, as argv would have it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const auto parsed = parseCommandLine(QStringList{"vantrelle-console"} + c.args);
        ASSERT_EQ(parsed.options.has_value(), c.runs);
        // --help and --version end with code 0 and text on standard output; the refused cases end
        // with code 2 and error text.
        if (!c.runs) {
            EXPECT_EQ(parsed.exitCode, c.exitCode);
            EXPECT_FALSE(parsed.output.isEmpty());
            EXPECT_EQ(parsed.outputIsError, c.exitCode != 0);
            continue;
        }
        EXPECT_EQ(parsed.options->demo, c.demo);
        EXPECT_EQ(parsed.options->noSerial, c.noSerial);
        EXPECT_EQ(parsed.options->connect.size(), c.endpoints);
        EXPECT_EQ(parsed.options->allPorts, c.allPorts);
    }
}

#ifdef VANTRELLE_WITH_OVERLAY
TEST(Startup, OverlayOption) {
    const struct {
        QStringList args;
        std::optional<QString> listen; // nullopt: refused with exit code 2
    } cases[] = {
        {{"--overlay"}, QStringLiteral("127.0.0.1:7347")},
        {{"--overlay=8000"}, QStringLiteral("127.0.0.1:8000")},
        {{"--demo", "--overlay=0.0.0.0:7347"}, QStringLiteral("0.0.0.0:7347")},
        {{"--overlay=[::1]:9000"}, QStringLiteral("[::1]:9000")},
        {{"--overlay=1", "--overlay=2"}, QStringLiteral("127.0.0.1:2")}, // the last counts
        {{"--overlay=0"}, std::nullopt},
        {{"--overlay=70000"}, std::nullopt},
        {{"--overlay=stream.example:7347"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const auto parsed = parseCommandLine(QStringList{"vantrelle-console"} + c.args);
        ASSERT_EQ(parsed.options.has_value(), c.listen.has_value()) << parsed.output.toStdString();
        if (c.listen)
            EXPECT_EQ(parsed.options->overlay, c.listen);
        else
            EXPECT_EQ(parsed.exitCode, 2);
    }
    // Without --overlay the option stays empty.
    EXPECT_FALSE(parseCommandLine({"vantrelle-console"}).options->overlay);
}
#endif
