#pragma once

#include "console/common/persisted_cubit.h"
#include "overlay/listen_address.h"

#include <QJsonObject>
#include <memory>
#include <optional>

namespace vantrelle::console {

struct OverlaySettings {
    bool enabled = false;
    quint16 port = overlay::ListenAddress::kDefaultPort;

    bool operator==(const OverlaySettings&) const = default;
};

// Whether the stream overlay is served, and on which port of this machine; kept across
// restarts. Off until the user turns it on.
class OverlaySettingsCubit : public PersistedCubit<OverlaySettings> {
    Q_OBJECT
public:
    static constexpr auto kStoreKey = "OverlaySettings";
    // Ports below 1024 need privileges on most systems.
    static constexpr quint16 kMinPort = 1024;

    explicit OverlaySettingsCubit(std::shared_ptr<PersistedStore> store, QObject* parent = nullptr);

    void setEnabled(bool enabled);
    // false for a port outside kMinPort..65535 (nothing changes then)
    bool setPort(int port);

private:
    static std::optional<OverlaySettings> fromJson(const QJsonObject& record);
    static QJsonObject toJson(const OverlaySettings& settings);
};

} // namespace vantrelle::console
