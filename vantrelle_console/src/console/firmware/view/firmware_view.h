#pragma once

#include "firmware_update/models/updatable_device.h"

#include <QWidget>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace vantrelle::firmware {
class OnlineVersionsCubit;
class UpdatableDeviceSelectCubit;
} // namespace vantrelle::firmware

namespace vantrelle::console {

class DeviceUpdaterCard;
class UpdatableDeviceSelector;

// What the screen shows for the chosen device: its information card and the updater card.
// The online versions it fetches, and the choices below it, stay while some device stays
// chosen; only the information card follows the device.
class DeviceSelectedContent : public QWidget {
    Q_OBJECT
public:
    explicit DeviceSelectedContent(QWidget* parent);

    void showDevice(const firmware::UpdatableDevice& device);

    QWidget* infoCard() const { return m_info; }
    DeviceUpdaterCard* updaterCard() const { return m_updater; }
    firmware::OnlineVersionsCubit& versionsCubit() const { return *m_versions; }

private:
    std::shared_ptr<firmware::OnlineVersionsCubit> m_versions;
    QVBoxLayout* m_column;
    QWidget* m_info = nullptr;
    DeviceUpdaterCard* m_updater;
};

// The "/firmware" page: the device to update, what is known about it and how to update it.
class FirmwareView : public QWidget {
    Q_OBJECT
public:
    explicit FirmwareView(QWidget* parent = nullptr);

    UpdatableDeviceSelector* selector() const { return m_selector; }
    // Null while no device is chosen.
    DeviceSelectedContent* deviceContent() const { return m_content; }
    // Says that an update started earlier is still running.
    QWidget* backgroundRunNote() const { return m_runNote; }

private:
    void render();

    std::shared_ptr<firmware::UpdatableDeviceSelectCubit> m_select;
    QWidget* m_column;
    QVBoxLayout* m_layout;
    UpdatableDeviceSelector* m_selector;
    QWidget* m_runNote;
    DeviceSelectedContent* m_content = nullptr;
};

} // namespace vantrelle::console
