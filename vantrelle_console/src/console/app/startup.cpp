/*
 * Turns the command line into ConsoleOptions, or into a text and an exit code, and sets up the
 * process's platform pieces. takeOverlayOption() strips --overlay before QCommandLineParser runs,
 * because the option's value is optional. parseCommandLine() then checks the rest in a fixed
 * order. answerWithoutWindow() runs the same parse before any QApplication exists, so it can
 * answer help and version on its own. registerPlugins() installs each component under its own
 * catch, and createDiscovery() and createFirmwareRepository() build the device search and the
 * firmware catalogue from the chosen options.
 */
#include "console/app/startup.h"

#include "devices/repository/firmware_repository.h"
#include "vantrelle/core/errors.h"
#include "vantrelle/core/log.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QStandardPaths>
#include <cstdio>
#include <functional>

#ifdef VANTRELLE_WITH_OVERLAY
#include "overlay/listen_address.h"
#endif

#ifdef VANTRELLE_WITH_DFULINK
#include "desktop/dfu_desktop_platform.h"
#endif

namespace vantrelle::console {

namespace {
constexpr auto kOverlayOption = "--overlay";

// The value of --overlay, which the parser cannot take because the value is optional.
// Takes the option out of `arguments`; an error text when its value is not an address.
std::optional<QString> takeOverlayOption(QStringList& arguments, std::optional<QString>& listen) {
    const QString name = QString::fromLatin1(kOverlayOption);
    // Walks backwards and stops before index 0, the program name. The first --overlay met is
    // therefore the last one given, and each earlier copy is still removed so the parser never
    // sees it.
    for (qsizetype i = arguments.size() - 1; i >= 1; --i) {
        const QString argument = arguments[i];
        if (argument != name && !argument.startsWith(name + QLatin1Char('=')))
            continue;
        // For a bare "--overlay", mid() past the end yields an empty value. Written as two
        // arguments, "--overlay 8080" leaves "8080" behind as a positional argument, which
        // parseCommandLine() rejects.
        QString value = argument.mid(name.size() + 1);
        arguments.removeAt(i);
        if (listen)
            continue; // the last one given counts
#ifdef VANTRELLE_WITH_OVERLAY
        using overlay::ListenAddress;
        if (value.isEmpty())
            value = QString::number(ListenAddress::kDefaultPort);
        bool isPort = false;
        const uint port = value.toUInt(&isPort);
        if (isPort)
            value = QStringLiteral("127.0.0.1:%1").arg(port);
        const auto address = ListenAddress::parse(value);
        // Port 0 is refused, as is any text that ListenAddress::parse cannot read. The message
        // quotes the value as it was typed, not the rewritten one.
        if (!address || address->port == 0)
            return QStringLiteral("--overlay takes a PORT (1 to 65535) or ADDR:PORT with an IP "
                                  "address, not: ") +
                   argument.mid(name.size() + 1) + QLatin1Char('\n');
        // The checked address is stored in its toString() form, which is what
        // ConsoleOptions::overlay carries.
        listen = address->toString();
#else
        // Without overlay support, any --overlay is an error, returned at the first one met.
        return QStringLiteral("This build has no stream overlay.\n");
#endif
    }
    return std::nullopt;
}
} // namespace

ParsedCommandLine parseCommandLine(const QStringList& givenArguments) {
    QStringList arguments = givenArguments;
    std::optional<QString> overlayListen;
    // Done before the parser exists. Its error is held back until help and version have had their
    // turn, so "--help --overlay=x" still prints the help.
    const std::optional<QString> overlayError = takeOverlayOption(arguments, overlayListen);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Configure Stepbox foot pads: watch the arrows, tune their threshold "
                       "curves, rename the pad, save or revert its changes."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption demo(
        QStringLiteral("demo"),
        QStringLiteral("Start a virtual pad and list it; the serial ports are not scanned."));
    const QCommandLineOption connect(
        QStringLiteral("connect"),
        QStringLiteral("Also list the pad served over TCP at HOST:PORT (repeatable)."),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption noSerial(QStringLiteral("no-serial"),
                                      QStringLiteral("Leave the machine's serial ports out."));
    const QCommandLineOption allPorts(
        QStringLiteral("all-ports"),
        QStringLiteral("Look for pads on every serial port for this run, not only on USB serial "
                       "ports with a pad's identifiers (other devices may restart when opened)."));
    parser.addOptions({help, version, demo, connect, noSerial, allPorts});
    // Listed in the help; taken out of the arguments before the parser sees them.
    const QCommandLineOption overlayHelp(
        QStringLiteral("overlay"),
        QStringLiteral("Serve the stream overlay for this run (port 7347 on this machine only "
                       "by default), whatever the settings say. ADDR:PORT listens elsewhere: "
                       "other machines can then see the pad's arrows."),
        QStringLiteral("[PORT|ADDR:PORT]"));
    // Added only for the help text: the arguments the parser reads no longer contain --overlay.
    parser.addOption(overlayHelp);

    ParsedCommandLine result;
    // A parse failure, such as an unknown option or --connect without a value, gives exit code 2
    // with the error and the help as error output.
    if (!parser.parse(arguments)) {
        result.exitCode = 2;
        result.output = parser.errorText() + QStringLiteral("\n\n") + parser.helpText();
        result.outputIsError = true;
        return result;
    }
    if (parser.isSet(help)) {
        result.output = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.output =
            QStringLiteral("vantrelle-console %1\n").arg(QStringLiteral(VANTRELLE_VERSION));
        return result;
    }
    if (overlayError) {
        result.exitCode = 2;
        result.output = *overlayError;
        result.outputIsError = true;
        return result;
    }
    // Checked after the overlay error, so a stray "8080" left by "--overlay 8080" is reported
    // here.
    if (!parser.positionalArguments().isEmpty()) {
        result.exitCode = 2;
        result.output = QStringLiteral("Unexpected argument: ") +
                        parser.positionalArguments().first() + QLatin1Char('\n');
        result.outputIsError = true;
        return result;
    }
    ConsoleOptions options;
    options.demo = parser.isSet(demo);
    // --demo implies --no-serial, since the virtual pad replaces the serial scan. "--demo
    // --all-ports" is therefore refused below, and the message names --demo.
    options.noSerial = parser.isSet(noSerial) || options.demo;
    options.connect = parser.values(connect);
    options.allPorts = parser.isSet(allPorts);
    if (options.allPorts && options.noSerial) {
        result.exitCode = 2;
        result.output =
            QStringLiteral("--all-ports looks at the serial ports, which %1 leaves "
                           "out.\n")
                .arg(options.demo ? QStringLiteral("--demo") : QStringLiteral("--no-serial"));
        result.outputIsError = true;
        return result;
    }
    options.overlay = overlayListen;
    // Each --connect value is checked here so that a bad one stops the start. createDiscovery()
    // would otherwise drop it without a word.
    for (const QString& endpoint : options.connect) {
        if (!devices::TcpCommPortFinder::parseEndpoint(endpoint)) {
            result.exitCode = 2;
            result.output =
                QStringLiteral("Not a HOST:PORT address: ") + endpoint + QLatin1Char('\n');
            result.outputIsError = true;
            return result;
        }
    }
    result.options = options;
    return result;
}

std::optional<int> answerWithoutWindow(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const ParsedCommandLine raw = parseCommandLine(arguments);
    // The raw argv may still hold Qt's own options. A normal run or any usage error returns
    // nullopt, so that the QApplication can take those options out before the real parse. Only
    // --help and --version (no options and exit code 0) go on.
    if (raw.options || raw.exitCode != 0)
        return std::nullopt;
    // A core application only: the help then names the program as it was started.
    QCoreApplication app(argc, argv);
    // Parsed again from the application's argument list, so the help text uses the program name as
    // QCoreApplication reports it.
    const ParsedCommandLine parsed = parseCommandLine(QCoreApplication::arguments());
    const QByteArray text = parsed.output.toLocal8Bit();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()),
                parsed.outputIsError ? stderr : stdout);
    return parsed.exitCode;
}

QString defaultHidapiLibrary() {
#ifdef Q_OS_WIN
    // By its absolute path in the program's folder: a bare name would be looked for in the
    // current folder too.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("hidapi.dll"));
#elif defined(Q_OS_MACOS)
    // A bare name on macOS and Linux, left to the system loader's search path.
    return QStringLiteral("libhidapi.dylib");
#else
    return QStringLiteral("libhidapi-hidraw.so.0");
#endif
}

namespace {
// Runs one installation step and turns an exception of any type into one log line naming the
// package and the manifest file. Nothing propagates, so the caller goes on to the next step.
void guarded(const QString& package, const std::function<void()>& install) {
    try {
        install();
    } catch (...) {
        logLine(QStringLiteral("`") + package + QStringLiteral("` threw an error: ") +
                describeException(std::current_exception()) +
                QStringLiteral(". The app may not function as expected until you remove this "
                               "plugin from ") +
                QString::fromLatin1(kPluginManifestFileName));
    }
}
} // namespace

void registerPlugins(const QString& hidapiLibrary) {
    // When the build has no DFU support, the lambda is empty and the guard runs nothing.
    guarded(QStringLiteral("dfulink"), [] {
#ifdef VANTRELLE_WITH_DFULINK
        dfulink::registerDesktopDfuPlatform();
#endif
    });
    guarded(QStringLiteral("hidlink"), [&] {
        // Only the load matters: nothing calls into the HID library afterwards. It stays
        // loaded for the life of the process.
        static QLibrary hidapi;
        hidapi.setFileName(hidapiLibrary);
        // A failed load throws, so the guard logs QLibrary's own reason.
        if (!hidapi.load())
            throw GenericException(hidapi.errorString());
    });
    guarded(QStringLiteral("app_directories"), [] {
        // Only a check: an empty writable location means there is no place for application data,
        // which is reported as a failure line.
        if (QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).isEmpty())
            throw GenericException(QStringLiteral("No application data directory on this system"));
    });
    guarded(QStringLiteral("url_opener"), [] {
        // Qt's desktop services open addresses in the default browser; nothing to set up.
    });
}

devices::Discovery createDiscovery(bool includeSerial, const QStringList& tcpEndpoints,
                                   bool everySerialPort) {
    // Fields in order: include serial, every serial port, then the endpoint list filled below.
    devices::DiscoveryOptions options{includeSerial, everySerialPort, {}};
    // Endpoints that do not parse are skipped silently. parseCommandLine() has already refused
    // such values when they come from the command line.
    for (const QString& text : tcpEndpoints)
        if (auto endpoint = devices::TcpCommPortFinder::parseEndpoint(text))
            options.endpoints.push_back(*endpoint);
    return devices::buildDiscovery(options);
}

std::shared_ptr<devices::FirmwareRepository> createFirmwareRepository(const QString& host) {
    // An empty host selects the default constructor, the build's own host. Any other host uses the
    // process's default TLS configuration.
    if (!host.isEmpty())
        return std::make_shared<devices::FirmwareRepository>(
            host, QSslConfiguration::defaultConfiguration());
    return std::make_shared<devices::FirmwareRepository>();
}

} // namespace vantrelle::console
