/*
 * Owns the objects shared by the whole process and makes them reachable from widgets. provideTo
 * stores a pointer to the scope as a dynamic property on a root widget; find walks up the parent
 * widgets to the first one carrying it, and of() turns a miss into a logic_error. The cubits,
 * router and opened pad are Qt children made in the constructor. A serial scan policy may be set
 * later and is kept in step with the port-scan cubit's everySerialPort flag, both when it is set
 * and on each later state change.
 */
#include "console/app/app_scope.h"

#include "console/app/opened_pad.h"
#include "console/app/routes.h"
#include "console/common/persisted_store.h"
#include "devices/comms/serial/serial_scan_policy.h"
#include "console/settings/state/port_scan_cubit.h"
#include "console/theme/theme_cubit.h"

#ifdef VANTRELLE_WITH_OVERLAY
#include "console/overlay/overlay_controller.h"
#include "console/overlay/overlay_settings_cubit.h"
#endif

#include <QVariant>
#include <QWidget>
#include <stdexcept>

namespace vantrelle::console {
namespace {
// The dynamic property that marks a widget as a scope root.
constexpr auto kScopeProperty = "vantrelleAppScope";
}

AppScope::AppScope(std::shared_ptr<devices::DeviceManager> deviceManager,
                   std::shared_ptr<devices::FirmwareRepository> firmwareRepository,
                   std::shared_ptr<PersistedStore> store, QObject* parent)
    : QObject(parent), m_deviceManager(std::move(deviceManager)),
      m_firmwareRepository(std::move(firmwareRepository)), m_store(std::move(store)),
      // The theme exists before the first screen, so the first frame already has the
      // stored brightness.
      m_themeCubit(new ThemeCubit(m_store, this)),
      m_portScanCubit(new PortScanCubit(m_store, this)), m_router(new Router(this)),
      m_openedPad(new OpenedPad(this))
#ifdef VANTRELLE_WITH_OVERLAY
      ,
      m_overlaySettings(new OverlaySettingsCubit(m_store, this)),
      m_overlay(new OverlayController(m_overlaySettings, m_openedPad, this))
#endif
{
    // Runs on every port-scan state change, so a later toggle reaches the scans; while no policy
    // is set it does nothing.
    connect(m_portScanCubit, &CubitBase::stateChanged, this, [this] {
        if (m_serialScanPolicy)
            m_serialScanPolicy->setEveryPortChosen(m_portScanCubit->state().everySerialPort);
    });
}

// Applies the current choice at once, since the connection only reacts to later changes; nullptr
// leaves scans unlinked.
void AppScope::setSerialScanPolicy(std::shared_ptr<devices::SerialScanPolicy> policy) {
    m_serialScanPolicy = std::move(policy);
    if (m_serialScanPolicy)
        m_serialScanPolicy->setEveryPortChosen(m_portScanCubit->state().everySerialPort);
}

// The cubits are closed here, before Qt deletes its children; the overlay controller goes before
// the settings cubit it was built with.
AppScope::~AppScope() {
#ifdef VANTRELLE_WITH_OVERLAY
    m_overlay->close();
    m_overlaySettings->close();
#endif
    m_portScanCubit->close();
    m_themeCubit->close();
}

void AppScope::provideTo(QWidget* root) {
    // Wrapped as QObject* so find can read it back with value<QObject*>() and qobject_cast.
    root->setProperty(kScopeProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

// The nearest marked widget wins. If its property does not hold an AppScope, the result is nullptr
// and no further ancestors are searched.
AppScope* AppScope::find(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kScopeProperty);
        if (value.isValid())
            return qobject_cast<AppScope*>(value.value<QObject*>());
    }
    return nullptr;
}

AppScope& AppScope::of(const QWidget* widget) {
    if (AppScope* scope = find(widget))
        return *scope;
    throw std::logic_error("widget is not below the application root");
}

} // namespace vantrelle::console
