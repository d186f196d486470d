/*
 * Holds the overlay switch and port, stored under kStoreKey as a JSON object with "enabled" and
 * "port" keys. setPort and fromJson both refuse a port outside kMinPort..65535.
 */
#include "console/overlay/overlay_settings_cubit.h"

namespace vantrelle::console {

namespace {
const QString kEnabledKey = QStringLiteral("enabled");
const QString kPortKey = QStringLiteral("port");
} // namespace

OverlaySettingsCubit::OverlaySettingsCubit(std::shared_ptr<PersistedStore> store, QObject* parent)
    : PersistedCubit(OverlaySettings{}, std::move(store), QString::fromLatin1(kStoreKey),
                     &OverlaySettingsCubit::fromJson, &OverlaySettingsCubit::toJson, parent) {}

void OverlaySettingsCubit::setEnabled(bool enabled) {
    OverlaySettings next = state();
    next.enabled = enabled;
    emitState(next);
}

bool OverlaySettingsCubit::setPort(int port) {
    if (port < kMinPort || port > 65535)
        return false;
    OverlaySettings next = state();
    next.port = static_cast<quint16>(port);
    emitState(next);
    return true;
}

std::optional<OverlaySettings> OverlaySettingsCubit::fromJson(const QJsonObject& record) {
    const QJsonValue enabled = record.value(kEnabledKey);
    const QJsonValue port = record.value(kPortKey);
    const int number = port.toInt(-1);
    // A record is refused unless enabled is a boolean and port is a whole number in range. For
    // example, 8080.5 fails the comparison with the integer, and 80 fails the lower bound.
    if (!enabled.isBool() || !port.isDouble() || port.toDouble() != number || number < kMinPort ||
        number > 65535)
        return std::nullopt;
    return OverlaySettings{enabled.toBool(), static_cast<quint16>(number)};
}

QJsonObject OverlaySettingsCubit::toJson(const OverlaySettings& settings) {
    return QJsonObject{{kEnabledKey, settings.enabled}, {kPortKey, int(settings.port)}};
}

} // namespace vantrelle::console
