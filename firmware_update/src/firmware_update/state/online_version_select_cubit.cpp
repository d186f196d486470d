/*
 * Keeps the online release the user picks, limited to one device type. Each state is rebuilt from
 * the full list kept at construction: it is filtered by type, and the first release flagged latest
 * is chosen by default. Choosing a release switches the type to that release's own type. Clearing
 * the choice falls back to the latest release of the current type.
 */
#include "firmware_update/state/online_version_select_cubit.h"

namespace vantrelle::firmware {

namespace {

QList<devices::OnlineVersion> ofType(const QList<devices::OnlineVersion>& all,
                                     std::optional<devices::DeviceType> type) {
    // No type means no filter: the whole list comes back in catalogue order.
    if (!type)
        return all;
    QList<devices::OnlineVersion> kept;
    for (const devices::OnlineVersion& version : all)
        if (version.deviceType == *type)
            kept.append(version);
    return kept;
}

} // namespace

OnlineVersionSelectCubit::OnlineVersionSelectCubit(std::optional<devices::DeviceType> deviceType,
                                                   QList<devices::OnlineVersion> versions,
                                                   QObject* parent)
    : Cubit(stateFor(versions, deviceType), parent), m_all(std::move(versions)) {}

OnlineVersionSelectState
OnlineVersionSelectCubit::stateFor(const QList<devices::OnlineVersion>& all,
                                   std::optional<devices::DeviceType> type) {
    // Starts with nothing chosen. If no filtered release is flagged latest, the state keeps none
    // chosen, as for a type nothing is offered for.
    OnlineVersionSelectState next{ofType(all, type), type, std::nullopt};
    for (const devices::OnlineVersion& version : next.versions) {
        if (version.isLatest) {
            next.version = version;
            break;
        }
    }
    return next;
}

void OnlineVersionSelectCubit::selectType(std::optional<devices::DeviceType> type) {
    emitState(stateFor(m_all, type));
}

void OnlineVersionSelectCubit::selectVersion(std::optional<devices::OnlineVersion> version) {
    if (!version) {
        emitState(stateFor(m_all, state().deviceType));
        return;
    }
    // The offer follows the chosen release's type, not the current one. Choosing another type's
    // release therefore switches the type, the list and the choice at once.
    emitState(OnlineVersionSelectState{ofType(m_all, version->deviceType), version->deviceType,
                                       version});
}

} // namespace vantrelle::firmware
