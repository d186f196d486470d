#pragma once

#include "console/device_list/models/device_info.h"

#include <QFrame>
#include <functional>

class QLabel;
class QToolButton;

namespace vantrelle::console {

class LatestVersionCubit;

// The firmware line of a card: "Firmware", then a mark and the version. The mark follows
// the catalogue: green when the pad runs the latest version, amber when it does not or
// when the version is unknown, none while the catalogue is loading or unreachable.
class DeviceFirmwareInfo : public QWidget {
    Q_OBJECT
public:
    explicit DeviceFirmwareInfo(QWidget* parent = nullptr);

    void setInfo(const DeviceInfo& info, const LatestVersionCubit* latest);

    enum class Mark { none, latest, outdated };
    Mark mark() const { return m_mark; }
    QString versionText() const;

private:
    QLabel* m_icon;
    QLabel* m_version;
    Mark m_mark = Mark::none;
    bool m_drawn = false;
};

// One attached device: its name and alias, the pad's picture, the firmware line and the
// connection button. The whole card opens the device's pages.
class DeviceCard : public QFrame {
    Q_OBJECT
public:
    explicit DeviceCard(std::function<void(const QString& deviceId)> open,
                        QWidget* parent = nullptr);

    static constexpr QSize kSize{256, 304};

    // Redraws in place with a new record of the same device.
    void setInfo(DeviceInfoPtr info, const LatestVersionCubit* latest);
    const DeviceInfoPtr& info() const { return m_info; }

    QString nameText() const;
    QString aliasText() const;
    DeviceFirmwareInfo* firmwareInfo() const { return m_firmware; }
    QToolButton* connectionButton() const { return m_connection; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void openDeviceView();

    std::function<void(const QString&)> m_open;
    DeviceInfoPtr m_info;
    QLabel* m_name;
    QLabel* m_alias;
    DeviceFirmwareInfo* m_firmware;
    QToolButton* m_connection;
};

} // namespace vantrelle::console
