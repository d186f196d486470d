#pragma once

#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

class QBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace vantrelle::console {

class DeviceAliasCubit;
class DeviceLatestFirmwareCubit;
class ExpandableCard;

// The first page of an opened pad: what it is, its alias, and its firmware against the
// catalogue's latest.
class GeneralView : public QWidget {
    Q_OBJECT
public:
    explicit GeneralView(QWidget* parent = nullptr);

    static constexpr int wideLayoutWidth = 800;

    class DeviceInfoCard* infoCard() const { return m_info; }
    class DeviceFirmwareCard* firmwareCard() const { return m_firmware; }
    class PadSettingsCard* settingsCard() const { return m_settings; }
    class PadHealthCard* healthCard() const { return m_health; }
    // Whether the two cards stand side by side.
    bool isWide() const;

    static constexpr int padding = 24;

private:
    void arrange(bool wide);

    QWidget* m_column;
    QBoxLayout* m_cards;
    class DeviceInfoCard* m_info;
    class DeviceFirmwareCard* m_firmware;
    class PadSettingsCard* m_settings;
    class PadHealthCard* m_health;
};

// Picture, model, serial number and the alias with its edit button.
class DeviceInfoCard : public QWidget {
    Q_OBJECT
public:
    DeviceInfoCard(std::shared_ptr<DeviceAliasCubit> alias, QWidget* parent);

    QLabel* aliasText() const { return m_aliasText; }
    QPushButton* editButton() const { return m_edit; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    QCoro::Task<> onEditAliasButtonPressed();

    std::shared_ptr<DeviceAliasCubit> m_aliasCubit;
    QLabel* m_aliasText;
    QPushButton* m_edit;
};

// The pad's firmware, the latest one offered, and the way to the firmware screen.
class DeviceFirmwareCard : public QWidget {
    Q_OBJECT
public:
    explicit DeviceFirmwareCard(QWidget* parent);

    DeviceLatestFirmwareCubit& cubit() const { return *m_cubit; }
    QLabel* currentStatusIcon() const { return m_currentStatus; }
    QLabel* latestText() const { return m_latestText; }
    QPushButton* updateButton() const { return m_update; }
    QPushButton* refreshButton() const { return m_refresh; }

private:
    void render();

    std::shared_ptr<DeviceLatestFirmwareCubit> m_cubit;
    QLabel* m_currentStatus;
    QStackedWidget* m_latest;
    QWidget* m_latestLoading;
    QWidget* m_latestRow;
    QLabel* m_latestIcon;
    QLabel* m_latestText;
    QPushButton* m_refresh;
    QPushButton* m_update;
};

} // namespace vantrelle::console
