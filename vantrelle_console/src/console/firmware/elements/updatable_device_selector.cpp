/*
 * Lets the user pick the device to update from a drop-down, with a reload button next to it. It
 * provides its own UpdatableDeviceListCubit, built from the app's device manager, and writes each
 * pick into the UpdatableDeviceSelectCubit found above it. startUpdate reads that same cubit.
 * Whenever the list changes, render rebuilds the drop-down and the preselected device is chosen
 * again.
 */
#include "console/firmware/elements/updatable_device_selector.h"

#include "console/app/app_scope.h"
#include "console/common/elements/labels.h"
#include "console/common/provider.h"
#include "console/device_list/elements/busy_indicator.h"
#include "console/firmware/elements/firmware_parts.h"
#include "firmware_update/state/choice_cubits.h"
#include "firmware_update/state/updatable_device_list_cubit.h"
#include "console/theme/theme.h"
#include "vantrelle/core/detached.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

namespace vantrelle::console {

using firmware::UpdatableDeviceListLoadInProgress;
using firmware::UpdatableDeviceListLoadSuccess;

UpdatableDeviceSelector::UpdatableDeviceSelector(QWidget* parent) : QWidget(parent) {
    m_select = lookup<firmware::UpdatableDeviceSelectCubit>(parent);
    m_list = Provider::on(this).provide(std::make_shared<firmware::UpdatableDeviceListCubit>(
        AppScope::of(parent).deviceManager()));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_dropdown = new QComboBox(this);
    m_dropdown->setObjectName(QStringLiteral("deviceDropdown"));
    m_dropdown->setFixedSize(300, 48);
    m_dropdown->setAccessibleName(QStringLiteral("Device to update"));
    m_dropdown->setToolTip(QStringLiteral("The device to update"));
    // Stays inside the field: an empty drop-down says why it is empty where the value
    // would be.
    m_emptyLabel = plainLabel(QString(), theme::uiFont(14), theme::muted, m_dropdown);
    m_emptyLabel->setObjectName(QStringLiteral("deviceDropdownLabel"));
    m_emptyLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The label starts 12 in from the left edge and leaves the rightmost 48 of the 300-wide field
    // uncovered.
    m_emptyLabel->setGeometry(12, 0, 300 - 48, 48);
    m_emptyLabel->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    row->addWidget(m_dropdown);

    // Page 0 holds the reload button and page 1 the busy mark; render picks the page from the
    // loading state.
    m_reloadBox = new QStackedWidget(this);
    m_reloadBox->setFixedSize(40, 40);
    m_reload = firmware_parts::makeReloadButton(QStringLiteral("Look for devices again"), m_reloadBox);
    m_reload->setObjectName(QStringLiteral("reloadDevicesButton"));
    m_reloadBox->addWidget(m_reload);
    auto* busyBox = new QWidget(m_reloadBox);
    auto* busyLayout = new QHBoxLayout(busyBox);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    m_busy = new BusyIndicator(busyBox, 20, 2);
    m_busy->setObjectName(QStringLiteral("devicesBusyMark"));
    busyLayout->addWidget(m_busy, 0, Qt::AlignCenter);
    m_reloadBox->addWidget(busyBox);
    row->addWidget(m_reloadBox, 0, Qt::AlignVCenter);
    row->addStretch(1);

    connect(m_reload, &QPushButton::clicked, this, [this] {
        startDetached(m_list->reload(), QStringLiteral("Updatable device list"));
    });
    // Skips the changes that render itself causes and the -1 of an emptied list. Row i is
    // devices[i] because render adds rows in list order.
    connect(m_dropdown, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_rendering || index < 0)
            return;
        const auto* loaded = std::get_if<UpdatableDeviceListLoadSuccess>(&m_list->state());
        if (loaded && index < int(loaded->devices.size()))
            m_select->select(loaded->devices[std::size_t(index)]);
    });
    observe(m_list.get(), this, [this] {
        render();
        // A new list always starts over from its first device.
        m_select->select(firmware::preselectedDevice(m_list->state()));
    });
    render();
    // The first selection follows the same rule that the observer applies to every later list.
    m_select->select(firmware::preselectedDevice(m_list->state()));
}

void UpdatableDeviceSelector::render() {
    const auto& state = m_list->state();
    const bool loading = std::holds_alternative<UpdatableDeviceListLoadInProgress>(state);
    const auto* loaded = std::get_if<UpdatableDeviceListLoadSuccess>(&state);

    m_rendering = true;
    m_dropdown->clear();
    if (loaded)
        for (const auto& device : loaded->devices)
            m_dropdown->addItem(firmware::nameOf(device));
    // The first row is shown whenever there is one, and the drop-down is disabled when there is
    // none.
    m_dropdown->setCurrentIndex(m_dropdown->count() > 0 ? 0 : -1);
    m_rendering = false;
    m_dropdown->setEnabled(m_dropdown->count() > 0);

    // "Loading..." while a load is in progress. "No device detected." for any other state with no
    // rows, including a failed load. Otherwise the old text stays but is hidden.
    if (loading)
        m_emptyLabel->setText(QStringLiteral("Loading..."));
    else if (m_dropdown->count() == 0)
        m_emptyLabel->setText(QStringLiteral("No device detected."));
    m_emptyLabel->setVisible(loading || m_dropdown->count() == 0);

    m_reloadBox->setCurrentIndex(loading ? 1 : 0);
    // Only the current page is touched. Once loading ends, the reload page becomes current and is
    // enabled here.
    m_reloadBox->currentWidget()->setEnabled(!loading);
}

} // namespace vantrelle::console
