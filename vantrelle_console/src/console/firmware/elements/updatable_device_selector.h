#pragma once

#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace vantrelle::firmware {
class UpdatableDeviceListCubit;
class UpdatableDeviceSelectCubit;
} // namespace vantrelle::firmware

namespace vantrelle::console {

class BusyIndicator;

// The chooser of the device to update: a drop-down of the updatable devices and, beside
// it, the reload button (a spinning mark while the list loads). Every new list state
// chooses its first device, or none while loading and after a failure.
class UpdatableDeviceSelector : public QWidget {
    Q_OBJECT
public:
    explicit UpdatableDeviceSelector(QWidget* parent = nullptr);

    QComboBox* dropdown() const { return m_dropdown; }
    // "Loading..." or "No device detected." inside the empty drop-down; hidden otherwise.
    QLabel* emptyLabel() const { return m_emptyLabel; }
    QPushButton* reloadButton() const { return m_reload; }
    BusyIndicator* busyMark() const { return m_busy; }
    firmware::UpdatableDeviceListCubit& listCubit() const { return *m_list; }

private:
    void render();

    std::shared_ptr<firmware::UpdatableDeviceListCubit> m_list;
    std::shared_ptr<firmware::UpdatableDeviceSelectCubit> m_select;
    QComboBox* m_dropdown;
    QLabel* m_emptyLabel;
    QStackedWidget* m_reloadBox;
    QPushButton* m_reload;
    BusyIndicator* m_busy;
    bool m_rendering = false;
};

} // namespace vantrelle::console
