/*
 * Builds the firmware page: a heading, a note about an update still running unseen, the device
 * selector and, once a device is chosen, a DeviceSelectedContent placed below the selector. The
 * page provides the chosen-device holder that the selector fills, and render follows that holder.
 * With no device, render removes the content; with a device, it creates the content once and
 * afterwards only swaps its information card. The note follows UpdateRunWatch and shows only while
 * a run goes on with no update dialog open.
 */
#include "console/firmware/view/firmware_view.h"

#include "console/app/app_scope.h"
#include "console/common/elements/labels.h"
#include "console/common/elements/scrollable_container.h"
#include "console/common/provider.h"
#include "console/device_list/elements/busy_indicator.h"
#include "console/firmware/elements/device_info_cards.h"
#include "console/firmware/elements/device_updater_card.h"
#include "console/firmware/elements/updatable_device_selector.h"
#include "console/firmware/state/update_run_watch.h"
#include "firmware_update/state/choice_cubits.h"
#include "firmware_update/state/online_versions_cubit.h"
#include "console/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vantrelle::console {

namespace {
}

DeviceSelectedContent::DeviceSelectedContent(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("deviceSelectedContent"));
    // Created once per content widget, so the fetched versions survive a change of device and go
    // only when the content itself is retired.
    m_versions = Provider::on(this).provide(std::make_shared<firmware::OnlineVersionsCubit>(
        AppScope::of(parent).firmwareRepository()));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);
    m_updater = new DeviceUpdaterCard(this);
    m_column->addWidget(m_updater);
}

void DeviceSelectedContent::showDevice(const firmware::UpdatableDevice& device) {
    // The old card is retired before the new one goes in; index 0 keeps the information card above
    // the updater card, which the constructor added first.
    if (m_info)
        retireWidget(m_info);
    m_info = makeDeviceInfoCard(device, this);
    m_column->insertWidget(0, m_info);
}

FirmwareView::FirmwareView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("firmwareView"));
    m_select = Provider::on(this).provide(std::make_shared<firmware::UpdatableDeviceSelectCubit>());

    m_column = new QWidget(this);
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(theme::pagePadding, theme::pagePadding, theme::pagePadding, theme::pagePadding);
    m_layout->setSpacing(0);
    auto* heading = plainLabel(QStringLiteral("Firmware update"), theme::uiFont(16, QFont::Medium),
                               theme::text, m_column);
    m_layout->addWidget(heading);
    m_layout->addSpacing(16);

    m_runNote = new QWidget(m_column);
    m_runNote->setObjectName(QStringLiteral("backgroundRunNote"));
    m_runNote->setMaximumWidth(680);
    auto* note = new QHBoxLayout(m_runNote);
    note->setContentsMargins(0, 0, 0, 16);
    note->setSpacing(8);
    note->addWidget(new BusyIndicator(m_runNote, 16, 2), 0, Qt::AlignTop);
    auto* noteText = plainLabel(
        QStringLiteral("A firmware update is still running in the background. A new update can "
                       "start once it has ended; reload the device list then."),
        theme::uiFont(14), theme::muted, m_runNote);
    noteText->setWordWrap(true);
    note->addWidget(noteText, 1);
    m_layout->addWidget(m_runNote);

    // Made after the chosen-device holder it sets: the selector chooses the first device
    // of every list it gets.
    m_selector = new UpdatableDeviceSelector(m_column);
    m_layout->addWidget(m_selector);
    m_layout->addSpacing(24);
    m_layout->addStretch(1);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(new ScrollableContainer(m_column, this));

    observe(m_select.get(), this, [this] { render(); });
    connect(&UpdateRunWatch::instance(), &UpdateRunWatch::runningChanged, this,
            [this] { m_runNote->setVisible(UpdateRunWatch::instance().isRunningUnseen()); });
    // Reads the watch once now, as runningChanged only reports changes made after the connection
    // above.
    m_runNote->setVisible(UpdateRunWatch::instance().isRunningUnseen());
    // Shows the content at once if the selector already chose a device while it was being built.
    render();
}

void FirmwareView::render() {
    const auto& device = m_select->state();
    if (!device) {
        if (m_content) {
            // Its holders (versions, mode, file, version choice) close with it.
            retireWidget(m_content);
            m_content = nullptr;
        }
        return;
    }
    // Created only for the first chosen device. Heading, spacing, note, selector, spacing and
    // stretch make six layout items, so the content goes in at index 5.
    if (!m_content) {
        m_content = new DeviceSelectedContent(m_column);
        // Before the stretch that ends the column.
        m_layout->insertWidget(m_layout->count() - 1, m_content);
    }
    m_content->showDevice(*device);
}

} // namespace vantrelle::console
