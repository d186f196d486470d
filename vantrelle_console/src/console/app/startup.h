#pragma once

#include "devices/discovery.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace vantrelle::devices {
class FirmwareRepository;
} // namespace vantrelle::devices

namespace vantrelle::console {

// What the command line asks for. Without options the composition is the plain one: the
// machine's serial ports (those with a pad's USB identifiers), nothing else.
struct ConsoleOptions {
    bool demo = false;     // serve a virtual pad in-process and list it
    bool noSerial = false; // leave the machine's serial ports out of discovery
    bool allPorts = false; // look for pads on every serial port, whatever the settings say
    QStringList connect;   // HOST:PORT of pads reached over TCP
    // --overlay[=PORT|ADDR:PORT]: serve the stream overlay for this run, whatever the
    // settings say; the checked address ("127.0.0.1:7347" for a bare --overlay)
    std::optional<QString> overlay;
};

struct ParsedCommandLine {
    std::optional<ConsoleOptions> options; // absent: exit with `exitCode` after `output`
    int exitCode = 0;
    QString output;
    bool outputIsError = false;
};

ParsedCommandLine parseCommandLine(const QStringList& arguments);

// Answers --help and --version on the terminal and gives the exit code; nullopt for
// anything else. Call it before the QApplication exists: these answers need no display
// (over SSH, in a package check). Usage errors wait for the QApplication, which first
// takes its own options (-platform, -style) out of the command line.
std::optional<int> answerWithoutWindow(int argc, char** argv);

// The file whose plug-ins the registration failure lines point at.
inline constexpr auto kPluginManifestFileName = "vantrelle_console.plugins.json";

// The HIDAPI library the HID component loads: "hidapi.dll" in the program's folder on Windows.
QString defaultHidapiLibrary();

// Installs the platform components in order (the DFU driver, the HID component, the
// application-directory service, the URL opener), each in its own failure guard: a failing
// one writes one line and the next one is installed regardless.
void registerPlugins(const QString& hidapiLibrary = defaultHidapiLibrary());

// The console's discovery: the serial ports (unless left out), then the TCP endpoints (an
// endpoint that does not parse is left out). `everySerialPort` opens every serial port for
// this run, not only a pad's USB ports.
devices::Discovery createDiscovery(bool includeSerial, const QStringList& tcpEndpoints,
                                   bool everySerialPort = false);
// The catalogue on the build's host, or on `host` (with the process's trusted certificates).
std::shared_ptr<devices::FirmwareRepository> createFirmwareRepository(const QString& host = {});

} // namespace vantrelle::console
