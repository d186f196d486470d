// The console's entry: platform components, the persisted store, the one device manager
// and firmware catalogue, then the window, shown once its first frame is ready.
#include "console/app/app_scope.h"
#ifdef VANTRELLE_WITH_OVERLAY
#include "console/overlay/overlay_controller.h"
#endif
#include "console/app/shutdown.h"
#include "console/app/startup.h"
#include "console/app/view/app_view.h"
#include "console/app/window_placement.h"
#include "firmware_update/run/update_run.h"
#include "console/common/persisted_store.h"
#include "console/theme/theme.h"
#include "console/theme/theme_cubit.h"
#include "vantrelle/core/diagnostic_log.h"
#include "vantrelle/core/log.h"
#include "vantrelle/core/stop_signal.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>

// The build's options define these together with what they link.
#ifdef VANTRELLE_WITH_DEMO
#include "vantrelle/demo/demo_session.h"
#endif
#ifdef VANTRELLE_WITH_PLUGIN_HOST
#include "plugin_host/native_plugin_host.h"
#endif

using namespace vantrelle;
using namespace vantrelle::console;

namespace {
// How long leaving waits for a firmware update under way: writing the pad's whole flash
// takes well under a minute.
constexpr std::chrono::seconds kUpdateEndLimit{180};

void showWindow(QWidget& window, const std::shared_ptr<PersistedStore>& store) {
    window.setWindowTitle(QStringLiteral("Vantrelle Console"));
    window.setMinimumSize(800, 500);
    // 1000 x 700 centred the first time; afterwards where the user left it.
    showWindowWhereItWas(window, store, QSize(1000, 700));
}

// Start-up could not go on: say so in a message box, then end with a failure code.
int failStartup(QApplication& app, const QString& message) {
    logLine(message);
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Vantrelle Console"), message,
                                QMessageBox::Close);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, &app, [] { QCoreApplication::exit(1); });
    box->open();
    app.exec();
    return 1;
}
} // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> answered = answerWithoutWindow(argc, argv))
        return *answered;
    QApplication app(argc, argv);
    // Figures read the same on every machine ("0.50", never "0,50").
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setApplicationName(QStringLiteral("Vantrelle Console"));
    QApplication::setOrganizationName(QStringLiteral("Vantrelle"));
    QApplication::setApplicationVersion(QStringLiteral(VANTRELLE_VERSION));
    // Ties the window to its menu entry (eu.vantrelle.Console.desktop): its icon and name in
    // docks and task switchers, and its Wayland app id.
    QGuiApplication::setDesktopFileName(QStringLiteral("eu.vantrelle.Console"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/icons/vantrelle-icon-48px.png")));

    const ParsedCommandLine parsed = parseCommandLine(QApplication::arguments());
    if (!parsed.options) {
        const QByteArray text = parsed.output.toLocal8Bit();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()),
                    parsed.outputIsError ? stderr : stdout);
        return parsed.exitCode;
    }
    const ConsoleOptions options = *parsed.options;

    // A windowed program may have no standard output (Windows): diagnostics also go through
    // Qt's message handling and into a size-capped file beside the settings.
    const QString dataDirectory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    std::optional<DiagnosticLog> diagnostics;
    if (!dataDirectory.isEmpty())
        diagnostics.emplace(QDir(dataDirectory).filePath(QStringLiteral("console.log")));

    registerPlugins();
#ifdef VANTRELLE_WITH_PLUGIN_HOST
    // The native plug-in lives as long as the host's registrar, which ends with main().
    plugin_host::NativePluginHost pluginHost;
    try {
        pluginHost.load(QStringLiteral("dfulink_plugin"), "DfulinkPluginCApiRegisterWithRegistrar");
    } catch (const RecoverableError& error) {
        logLine(QStringLiteral("`dfulink_plugin` could not be loaded: ") + error.toString());
    }
#endif

    std::shared_ptr<PersistedStore> store;
    try {
        store = PersistedStore::open(dataDirectory);
    } catch (const RecoverableError& error) {
        return failStartup(app, QStringLiteral("The settings store could not be opened. Cause: ") +
                                    error.toString());
    }

    QStringList endpoints = options.connect;
    QString catalogueHost; // empty: the build's own
#ifdef VANTRELLE_WITH_DEMO
    std::unique_ptr<demo::DemoSession> demoSession;
    if (options.demo) {
        try {
            demoSession = std::make_unique<demo::DemoSession>();
        } catch (const RecoverableError& error) {
            return failStartup(app, error.toString());
        }
        endpoints.prepend(demoSession->padEndpoint());
        catalogueHost = demoSession->catalogueHost();
    }
#else
    if (options.demo)
        return failStartup(app, QStringLiteral("This build has no virtual pad."));
#endif

    const auto discovery = createDiscovery(!options.noSerial, endpoints, options.allPorts);
    auto scope = std::make_unique<AppScope>(discovery.devices,
                                            createFirmwareRepository(catalogueHost), store);
    scope->setSerialScanPolicy(discovery.serialPolicy);
#ifdef VANTRELLE_WITH_OVERLAY
    if (options.overlay)
        scope->overlay().serveForThisRun(*overlay::ListenAddress::parse(*options.overlay));
#endif
    auto window = std::make_unique<AppView>(scope.get());
    window->setWindowFlag(Qt::FramelessWindowHint);
    // Laid out and polished while still hidden; shown on the next turn of the loop, so the
    // first thing on screen is a finished frame at its final size and place.
    window->ensurePolished();
    QTimer::singleShot(0, window.get(), [w = window.get(), store] { showWindow(*w, store); });

    // Closing the window does not end the loop at once: work still in flight ends first.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, [&window] {
        if (!window)
            return;
        // A firmware update goes on to its end: a DFU utility stopped mid-write leaves the
        // pad in DFU mode. Its wait is bounded, and leaving earlier is said in the log.
        if (firmware::isUpdateRunning()) {
            logLine(QStringLiteral("Waiting for the firmware update under way to end before "
                                   "leaving (at most %1 s)")
                        .arg(kUpdateEndLimit.count()));
            quitOnceIdle(std::move(window), kUpdateEndLimit);
            return;
        }
        quitOnceIdle(std::move(window));
    });
    // A desktop ending its session (or a `kill`) asks with SIGTERM: the window closes as if
    // its close button were pressed, so its place and the settings are kept; a pad being
    // written is not asked about, the program waits for its write to end.
    StopSignal stopSignal;
    if (stopSignal.install())
        QObject::connect(&stopSignal, &StopSignal::stopRequested, window.get(),
                         &AppView::closeWithoutAsking);
    const int result = app.exec();
    window.reset();
    scope.reset();
#ifdef VANTRELLE_WITH_DEMO
    demoSession.reset();
#endif
    store->flush();
    // What the last turns of the loop let go of (sockets, replies) is deleted now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
