#pragma once

#include <QObject>
#include <memory>

class QWidget;

namespace vantrelle::devices {
class DeviceManager;
class FirmwareRepository;
} // namespace vantrelle::devices

namespace vantrelle::console {

class PersistedStore;
class Router;
class ThemeCubit;

// The objects every screen shares for the life of the process: the device manager, the
// firmware catalogue, the theme and the router, plus the persisted store behind the
// sidebar and theme. Screens find it from any widget below the root with of().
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
    Router& router() const { return *m_router; }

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
    Router* m_router;
};

} // namespace vantrelle::console
