/*
 * Keeps the user's every-serial-port choice in a PersistedStore under kStoreKey, as a JSON object
 * with one boolean member that starts off. setEverySerialPort emits the new state, and the base
 * class uses toJson and fromJson to write and read the record.
 */
#include "console/settings/state/port_scan_cubit.h"

#include <QJsonValue>

namespace vantrelle::console {

namespace {
const QString kEverySerialPortKey = QStringLiteral("everySerialPort");
} // namespace

PortScanCubit::PortScanCubit(std::shared_ptr<PersistedStore> store, QObject* parent)
    : PersistedCubit(PortScanState{}, std::move(store), QString::fromLatin1(kStoreKey),
                     &PortScanCubit::fromJson, &PortScanCubit::toJson, parent) {}

void PortScanCubit::setEverySerialPort(bool on) {
    emitState(PortScanState{on});
}

// A missing or non-boolean member gives nullopt; for example, {"everySerialPort": 1} is rejected
// rather than read as true.
std::optional<PortScanState> PortScanCubit::fromJson(const QJsonObject& record) {
    const QJsonValue everySerialPort = record.value(kEverySerialPortKey);
    if (!everySerialPort.isBool())
        return std::nullopt;
    return PortScanState{everySerialPort.toBool()};
}

QJsonObject PortScanCubit::toJson(const PortScanState& state) {
    return QJsonObject{{kEverySerialPortKey, state.everySerialPort}};
}

} // namespace vantrelle::console
