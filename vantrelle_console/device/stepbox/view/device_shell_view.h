#pragma once

#include "app/view/shell_view.h"

namespace vantrelle::console {

// The frame of an opened pad's pages: a bar with the way back to the list and the
// pad's identifier, the device sidebar, and the page.
class DeviceShellView : public ShellView {
    Q_OBJECT
public:
    DeviceShellView(QString deviceId, QWidget* parent);

    const QString& deviceId() const { return m_deviceId; }

protected:
    void updateSidebar(const QString& location) override;

private:
    QString m_deviceId;
};

// Stands in for the pad's pages that this build does not have yet.
class DevicePlaceholderPage : public QWidget {
    Q_OBJECT
public:
    DevicePlaceholderPage(const QString& title, const QString& deviceId, QWidget* parent = nullptr);
};

} // namespace vantrelle::console
