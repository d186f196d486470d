/*
 * Builds the window's area for one pad. DeviceView watches a DeviceCubit for that pad id and
 * switches a stacked layout between a loading view, a failure view and DeviceConnectedView. The
 * connected frame puts the device and its holders (alias, pending changes, recording, health) in
 * the Provider on itself, so the pages below reach the same instances; it also lays out the menu
 * bar, the sidebar and the page area. showScreen remembers the wanted screen and location, so a
 * frame built later opens them, and it swaps the page at once when a frame already exists.
 */
#include "console/device/stepbox/view/device_view.h"

#include "console/app/app_scope.h"
#include "console/app/opened_pad.h"
#include "console/common/elements/labels.h"
#include "console/common/elements/toasts.h"
#include "console/common/provider.h"
#include "console/common/sidebar/elements/sidebar.h"
#include "console/device/stepbox/elements/device_menu_bar.h"
#include "console/device/stepbox/state/device_alias_cubit.h"
#include "console/device/stepbox/state/device_cubit.h"
#include "console/device/stepbox/state/pending_changes_cubit.h"
#include "console/device/stepbox/state/pad_health_cubit.h"
#include "console/device/stepbox/state/recording_cubit.h"
#include "console/device/stepbox/view/general_view.h"
#include "console/device/stepbox/view/placeholder_views.h"
#include "console/device/stepbox/view/sensors_view.h"
#include "console/device_list/elements/busy_indicator.h"
#include "devices/protocol_device.h"
#include "console/settings/settings_view.h"
#include "console/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrelle::console {

DeviceView::DeviceView(QString deviceId, QWidget* parent)
    : QWidget(parent), m_deviceId(std::move(deviceId)) {
    setObjectName(QStringLiteral("deviceView"));
    // The cubit gets its device manager from the AppScope found through the parent, and is kept in
    // the Provider on this view.
    m_cubit = Provider::on(this).provide(
        std::make_shared<DeviceCubit>(m_deviceId, AppScope::of(parent).deviceManager()));
    m_stack = new QStackedLayout(this);
    observe(m_cubit.get(), this, [this] { render(); });
    // Rendered now as well as on each change, so the view shows the cubit's current state from the
    // start.
    render();
}

QWidget* DeviceView::page() const {
    // Null while no frame exists, as when connecting or failed.
    return m_connected ? m_connected->page() : nullptr;
}

QWidget* DeviceView::currentView() const {
    return m_stack->currentWidget();
}

void DeviceView::showScreen(Screen screen, const QString& location) {
    m_screen = screen;
    m_location = location;
    // Without a frame yet, the screen waits in m_screen and m_location for render to use.
    if (m_connected)
        m_connected->showPage(createDevicePage(screen, m_connected), location);
}

void DeviceView::render() {
    const DeviceState& state = m_cubit->state();
    if (std::holds_alternative<DeviceConnecting>(state)) {
        // The loading view is made once and reused for later connecting states.
        if (!m_connecting)
            m_stack->addWidget(m_connecting = new DeviceConnectingView(this));
        m_stack->setCurrentWidget(m_connecting);
    } else if (const auto* connected = std::get_if<DeviceConnected>(&state)) {
        // The frame is built only on the first connected state; later ones just show it again,
        // keeping its holders and pages.
        if (!m_connected) {
            m_connected = new DeviceConnectedView(connected->device, m_location, this);
            m_stack->addWidget(m_connected);
            m_connected->showPage(createDevicePage(m_screen, m_connected), m_location);
        }
        m_stack->setCurrentWidget(m_connected);
    } else {
        const auto* failure = std::get_if<DeviceConnectFailure>(&state);
        const QString message =
            failure ? failure->message : QStringLiteral("Device disconnected.");
        // The failure view is made anew each time so it carries the current message; the older one
        // is retired.
        if (m_failure)
            retireWidget(m_failure);
        m_stack->addWidget(m_failure = new DeviceConnectFailureView(message, this));
        m_stack->setCurrentWidget(m_failure);
        if (m_connected) {
            // The pages and their holders stop at once; the pad's changes stay on the pad.
            retireWidget(m_connected);
            // Cleared so the next connected state builds a fresh frame with new holders.
            m_connected = nullptr;
        }
        // A failure to connect stays here with its message; only a disconnection leaves for the
        // device list.
        if (std::holds_alternative<DeviceDisconnected>(state))
            AppScope::of(this).router().go(QStringLiteral("/device_list"));
    }
}

DeviceConnectingView::DeviceConnectingView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(faintLogo(this), 0, Qt::AlignHCenter);
    column->addSpacing(32);
    QLabel* text = plainLabel(QStringLiteral("Loading device..."), theme::uiFont(16),
                              theme::muted, this);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(new BusyIndicator(this, 48, 8), 0, Qt::AlignHCenter);
    column->addStretch(1);
}

DeviceConnectFailureView::DeviceConnectFailureView(const QString& message, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    QLabel* text = plainLabel(QStringLiteral("Failed to load: ") + message, theme::uiFont(14),
                              theme::text, this);
    text->setObjectName(QStringLiteral("failureText"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text, 1);
}

namespace {
struct Row {
    const char* icon;
    const char* label;
    const char* route; // route name
};
constexpr Row kTopRows[] = {
    {"info_outline", "General", "/device/stepbox/general"},
    {"tune", "Sensors", "/device/stepbox/sensors"},
    {"lightbulb_outline", "Lighting", "/device/stepbox/lighting"},
    {"gamepad", "Mapping", "/device/stepbox/mapping"},
};
constexpr Row kBottomRows[] = {{"settings", "Settings", "/device/stepbox/settings"}};
} // namespace

DeviceConnectedView::DeviceConnectedView(devices::StepboxDevicePtr device,
                                         const QString& location, QWidget* parent)
    : ShellView(parent), m_deviceId(device->id()) {
    setObjectName(QStringLiteral("deviceConnectedView"));
    Provider& provider = Provider::on(this);
    provider.provide(device);
    // The same device is also offered as a ProtocolDevice; the cast gives null when the device is
    // not one.
    provider.provide(std::dynamic_pointer_cast<devices::ProtocolDevice>(device));
    m_alias = provider.provide(std::make_shared<DeviceAliasCubit>(device));
    m_pending = provider.provide(std::make_shared<PendingChangesCubit>(device));
    // A recording outlives the sensors page, to be saved once the owner comes back to it.
    const auto recording = provider.provide(std::make_shared<RecordingCubit>(device));
    connect(recording.get(), &RecordingCubit::keptUnsaved, this, [this](const QString& path) {
        // The frame is on its way out: the toast goes to the window, once the window is
        // done with the frame (and not at all when the window itself is going).
        QTimer::singleShot(0, window(), [window = window(), path] {
            Toasts::show(window, ToastKind::success,
                         QStringLiteral("Unsaved recording kept in %1").arg(path));
        });
    });
    // Every reading of the pad feeds its health check, whichever page or recorder took it.
    const auto health = provider.provide(std::make_shared<PadHealthCubit>(device));
    // The recorder emits only during a running recording; the pad's other readings reach the
    // health holder through OpenedPad below.
    connect(recording.get(), &RecordingCubit::readingTaken, health.get(),
            qOverload<const devices::RecordedReading&>(&PadHealthCubit::take));
    OpenedPad* opened = &AppScope::of(parent).openedPad();
    connect(opened, &OpenedPad::readingTaken, health.get(),
            [opened, device, health = health.get()](devices::ArrowDirection arrow,
                                                    const devices::ArrowState& state) {
                // OpenedPad may hold another pad, so a reading counts only when it comes from this
                // frame's device.
                if (opened->device() == device)
                    health->take(arrow, state);
            });
    // The stream overlay shows the pad until the frame is left (not until its widgets go).
    provider.provide(AppScope::of(parent).openedPad().hold(device));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_menuBar = new DeviceMenuBar(m_alias, m_pending, &AppScope::of(parent).router(), this);
    column->addWidget(m_menuBar);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_pageArea = new QVBoxLayout;
    m_pageArea->setContentsMargins(0, 0, 0, 0);
    updateSidebar(location);
    row->addWidget(m_sidebar);
    row->addLayout(m_pageArea, 1);
    column->addLayout(row, 1);

    // notify runs on every state of the pending-changes holder; only the four outcomes of a save
    // or discard raise a toast.
    observe(m_pending.get(), this, [this] { notify(); });
}

void DeviceConnectedView::notify() {
    const PendingChangesState& state = m_pending->state();
    if (std::holds_alternative<PendingChangesSaveSuccess>(state))
        Toasts::show(this, ToastKind::success, QStringLiteral("Changes saved!"));
    else if (std::holds_alternative<PendingChangesSaveFailure>(state))
        Toasts::show(this, ToastKind::error, QStringLiteral("Failed to save changes!"));
    else if (std::holds_alternative<PendingChangesDiscardSuccess>(state))
        Toasts::show(this, ToastKind::success, QStringLiteral("Changes reverted!"));
    else if (std::holds_alternative<PendingChangesDiscardFailure>(state))
        Toasts::show(this, ToastKind::error, QStringLiteral("Failed to revert changes!"));
}

void DeviceConnectedView::updateSidebar(const QString& location) {
    // The router comes from the AppScope found through the parent widget, so the frame must
    // already sit under it when this runs.
    Router* router = &AppScope::of(parentWidget()).router();
    const QString id = m_deviceId;
    auto build = [&](const Row& row) {
        const QString target =
            Router::locationFor(QString::fromLatin1(row.route), {{QStringLiteral("deviceId"), id}});
        SidebarItem item;
        item.icon = QString::fromLatin1(row.icon);
        item.label = QString::fromLatin1(row.label);
        // A row is selected when Router::match gives the same result for the current location and
        // for the row's target.
        item.selected = Router::match(location) == Router::match(target);
        // The action copies router and target, since build's captures by reference end with this
        // call.
        item.action = [router, target] { router->go(target); };
        return item;
    };
    setSidebarRows(kTopRows, kBottomRows, build);
}

QWidget* createDevicePage(Screen screen, QWidget* parent) {
    switch (screen) {
    case Screen::deviceGeneral:
        return new GeneralView(parent);
    case Screen::deviceLighting:
        return new LightingView(parent);
    case Screen::deviceMapping:
        return new MappingView(parent);
    case Screen::deviceSensors:
        return new SensorsView(parent);
    // Every screen not named above, settings included, opens the settings page.
    default:
        return new SettingsView(parent);
    }
}

} // namespace vantrelle::console
