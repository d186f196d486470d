#pragma once

#include "firmware_update/models/updatable_device.h"

#include <QWidget>
#include <memory>

class QLabel;

namespace vantrelle::firmware {
class OnlineVersionsCubit;
}

namespace vantrelle::console {

// What is known about a pad reached over the protocol: its picture, model, serial number
// and firmware version, marked against the newest online release of its type.
class VantrelleDeviceInfoCard : public QWidget {
    Q_OBJECT
public:
    VantrelleDeviceInfoCard(const firmware::VantrelleUpdatableDevice& device, QWidget* parent);

    QLabel* versionText() const { return m_versionText; }
    // Shown only when the catalogue says something about this version; its "status"
    // property reads "upToDate" or "updateAvailable", "color" the colour it is drawn in.
    QLabel* statusIcon() const { return m_statusIcon; }

private:
    void render();

    std::shared_ptr<firmware::OnlineVersionsCubit> m_versions;
    firmware::VantrelleUpdatableDevice m_device;
    QLabel* m_versionText;
    QLabel* m_statusIcon;
};

// What the DFU utility listed about a device in DFU mode: six properties in three
// columns that wrap onto further lines when narrow.
class DfuDeviceInfoCard : public QWidget {
    Q_OBJECT
public:
    DfuDeviceInfoCard(const firmware::DfuUpdatableDevice& device, QWidget* parent);

    // The value shown under `caption` ("VENDOR ID"), empty when there is none.
    QString valueOf(const QString& caption) const;
    // How many rows the columns take at the current width.
    int rowCount() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    QWidget* m_columnsBox;
    QList<QWidget*> m_columns;
    int m_rows = 0;
};

// The information card that fits the kind of `device`.
QWidget* makeDeviceInfoCard(const firmware::UpdatableDevice& device, QWidget* parent);

} // namespace vantrelle::console
