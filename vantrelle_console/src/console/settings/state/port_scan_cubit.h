#pragma once

#include "console/common/persisted_cubit.h"

#include <QJsonObject>
#include <memory>
#include <optional>

namespace vantrelle::console {

struct PortScanState {
    // Look for pads on every serial port, not only on USB serial ports with a pad's
    // identifiers. Off unless the user turns it on: opening a port restarts many boards.
    bool everySerialPort = false;

    bool operator==(const PortScanState&) const = default;
};

// The user's choice of which serial ports discovery opens, kept across runs. The next
// scan follows it.
class PortScanCubit : public PersistedCubit<PortScanState> {
    Q_OBJECT
public:
    static constexpr auto kStoreKey = "PortScanCubit";

    explicit PortScanCubit(std::shared_ptr<PersistedStore> store, QObject* parent = nullptr);

    void setEverySerialPort(bool on);

private:
    static std::optional<PortScanState> fromJson(const QJsonObject& record);
    static QJsonObject toJson(const PortScanState& state);
};

} // namespace vantrelle::console
