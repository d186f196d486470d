#pragma once

#include <QObject>
#include <memory>

class QWidget;

namespace vantrelle::devices {
class DeviceManager;
class FirmwareRepository;
class SerialScanPolicy;
} // namespace vantrelle::devices

namespace vantrelle::console {

class OpenedPad;
class OverlayController;
class OverlaySettingsCubit;
class PersistedStore;
class PortScanCubit;
class Router;
class ThemeCubit;

// The objects every screen shares for the life of the process: the device manager, the
// firmware catalogue, the theme, the choice of serial ports and the router, plus the
// persisted store behind the sidebar and the settings, and the stream overlay with the
// opened pad it shows. Screens find it from any widget below the root with of().
class AppScope : public QObject {
    Q_OBJECT
public:
    AppScope(std::shared_ptr<devices::DeviceManager> deviceManager,
             std::shared_ptr<devices::FirmwareRepository> firmwareRepository,
             std::shared_ptr<PersistedStore> store, QObject* parent = nullptr);
    ~AppScope() override;

    const std::shared_ptr<devices::DeviceManager>& deviceManager() const { return m_deviceManager; }
    const std::shared_ptr<devices::FirmwareRepository>& firmwareRepository() const {
        return m_firmwareRepository;
    }
    const std::shared_ptr<PersistedStore>& store() const { return m_store; }
    ThemeCubit& themeCubit() const { return *m_themeCubit; }
    PortScanCubit& portScanCubit() const { return *m_portScanCubit; }
    // Which serial ports the device manager's scans open; nullptr when this run scans none
    // (--demo, --no-serial).
    const std::shared_ptr<devices::SerialScanPolicy>& serialScanPolicy() const {
        return m_serialScanPolicy;
    }
    // Makes the scans follow the user's choice of ports (portScanCubit) from now on.
    void setSerialScanPolicy(std::shared_ptr<devices::SerialScanPolicy> policy);
    Router& router() const { return *m_router; }
    // The pad whose frame is open, for services that follow it.
    OpenedPad& openedPad() const { return *m_openedPad; }
#ifdef VANTRELLE_WITH_OVERLAY
    OverlaySettingsCubit& overlaySettings() const { return *m_overlaySettings; }
    OverlayController& overlay() const { return *m_overlay; }
#endif

    // Makes this scope the one found from `root` and every widget below it.
    void provideTo(QWidget* root);
    // The nearest scope above `widget`. A widget outside any scope is a programming error.
    static AppScope& of(const QWidget* widget);
    static AppScope* find(const QWidget* widget);

private:
    std::shared_ptr<devices::DeviceManager> m_deviceManager;
    std::shared_ptr<devices::FirmwareRepository> m_firmwareRepository;
    std::shared_ptr<PersistedStore> m_store;
    ThemeCubit* m_themeCubit;
    PortScanCubit* m_portScanCubit;
    std::shared_ptr<devices::SerialScanPolicy> m_serialScanPolicy;
    Router* m_router;
    OpenedPad* m_openedPad;
#ifdef VANTRELLE_WITH_OVERLAY
    OverlaySettingsCubit* m_overlaySettings;
    OverlayController* m_overlay;
#endif
};

} // namespace vantrelle::console
