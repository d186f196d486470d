#pragma once

#include "console/device_list/models/device_info.h"

#include <QWidget>
#include <map>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace vantrelle::console {

class AccessHintBar;
class DeviceCard;
class DeviceListCubit;
class FlowLayout;
class LatestVersionCubit;

// "Checking for devices..." with the logo and a spinner.
class DeviceListLoadInProgressView : public QWidget {
    Q_OBJECT
public:
    explicit DeviceListLoadInProgressView(QWidget* parent = nullptr);
};

// "No devices connected!" and a way to check again; under it, when the scan left serial
// ports alone, one quiet line saying how many, with a way to the settings that open them.
class DeviceListEmptyView : public QWidget {
    Q_OBJECT
public:
    explicit DeviceListEmptyView(DeviceListCubit* cubit, QWidget* parent = nullptr);

    void setUncheckedPorts(qsizetype count);
    // Hidden while every port was checked.
    QWidget* uncheckedNote() const { return m_unchecked; }

private:
    QWidget* m_unchecked;
    QLabel* m_uncheckedText;
};

// The header and the cards, with a floating RELOAD button. Cards are kept per device and
// updated in place on every refresh.
class DeviceListLoadSuccessView : public QWidget {
    Q_OBJECT
public:
    DeviceListLoadSuccessView(DeviceListCubit* cubit,
                              std::function<LatestVersionCubit*()> latestVersions,
                              QWidget* parent = nullptr);

    void setDevices(const std::vector<DeviceInfoPtr>& devices);
    QString headerCount() const;
    QString headerText() const;
    std::vector<DeviceCard*> cards() const;
    QPushButton* reloadButton() const { return m_reload; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeReloadButton();

    std::function<LatestVersionCubit*()> m_latestVersions;
    QLabel* m_count;
    QLabel* m_header;
    QWidget* m_cardArea;
    FlowLayout* m_flow;
    std::vector<DeviceCard*> m_cards;
    QPushButton* m_reload;
    std::vector<DeviceInfoPtr> m_devices;
};

// The home page: every attached device as a card, refreshed every 500 ms.
class DeviceListView : public QWidget {
    Q_OBJECT
public:
    explicit DeviceListView(QWidget* parent);
    ~DeviceListView() override;

    DeviceListCubit* cubit() const { return m_cubit; }
    LatestVersionCubit* latestVersionCubit() const { return m_latest; }
    QWidget* currentView() const;
    // Built on the first successful refresh with devices; nullptr until then.
    DeviceListLoadSuccessView* successView() const { return m_success; }
    // Built the first time a scan finds nothing; nullptr until then.
    DeviceListEmptyView* emptyView() const { return m_empty; }
    // Why pads may be missing (a port the system refused to open, or one another program
    // holds); hidden otherwise.
    AccessHintBar* accessHint() const { return m_accessHint; }

private:
    void render();
    LatestVersionCubit* latestVersions();

    DeviceListCubit* m_cubit;
    LatestVersionCubit* m_latest = nullptr;
    QStackedWidget* m_stack;
    AccessHintBar* m_accessHint;
    DeviceListLoadInProgressView* m_loading;
    DeviceListEmptyView* m_empty = nullptr;
    DeviceListLoadSuccessView* m_success = nullptr;
};

} // namespace vantrelle::console
