#pragma once

#include "console/app/routes.h"
#include "console/app/view/shell_view.h"
#include "devices/stepbox/stepbox_device.h"

#include <QWidget>
#include <memory>

class QStackedLayout;

namespace vantrelle::console {

class DeviceAliasCubit;
class DeviceCubit;
class DeviceMenuBar;
class PendingChangesCubit;

// The frame of an opened pad: it opens the pad through its DeviceCubit and shows
// "Loading device...", the failure, or the connected frame with the page of the current
// route. The page is built only once the pad is open; a lost pad leaves for the list.
class DeviceView : public QWidget {
    Q_OBJECT
public:
    DeviceView(QString deviceId, QWidget* parent);

    const QString& deviceId() const { return m_deviceId; }
    // Shows `screen` now if the pad is open, or once it is.
    void showScreen(Screen screen, const QString& location);

    DeviceCubit& cubit() const { return *m_cubit; }
    // The connected frame, once the pad is open.
    class DeviceConnectedView* connectedView() const { return m_connected; }
    QWidget* page() const;
    // What stands in the frame now (connecting, failure or connected view).
    QWidget* currentView() const;

private:
    void render();

    QString m_deviceId;
    std::shared_ptr<DeviceCubit> m_cubit;
    Screen m_screen = Screen::deviceGeneral;
    QString m_location;
    QStackedLayout* m_stack;
    QWidget* m_connecting = nullptr;
    QWidget* m_failure = nullptr;
    class DeviceConnectedView* m_connected = nullptr;
};

class DeviceConnectingView : public QWidget {
    Q_OBJECT
public:
    explicit DeviceConnectingView(QWidget* parent = nullptr);
};

class DeviceConnectFailureView : public QWidget {
    Q_OBJECT
public:
    explicit DeviceConnectFailureView(const QString& message, QWidget* parent = nullptr);
};

// The menu bar, the device sidebar and the page. It makes the alias and pending-changes
// holders for the opened pad, reports saves and reverts as notifications, and hands the
// pad and its holders to every page below it.
class DeviceConnectedView : public ShellView {
    Q_OBJECT
public:
    DeviceConnectedView(devices::StepboxDevicePtr device, const QString& location,
                        QWidget* parent);

    DeviceMenuBar* menuBar() const { return m_menuBar; }
    const std::shared_ptr<PendingChangesCubit>& pendingChanges() const { return m_pending; }
    const std::shared_ptr<DeviceAliasCubit>& alias() const { return m_alias; }

protected:
    void updateSidebar(const QString& location) override;

private:
    void notify();

    QString m_deviceId;
    std::shared_ptr<DeviceAliasCubit> m_alias;
    std::shared_ptr<PendingChangesCubit> m_pending;
    DeviceMenuBar* m_menuBar;
};

// The pages of an opened pad's routes.
QWidget* createDevicePage(Screen screen, QWidget* parent);

} // namespace vantrelle::console
