/*
 * Keeps one pad's alias as a three-way state. The constructor starts a background read. reload and
 * changeAlias each emit the in-progress state, wait `delay`, then ask the device. Both coroutines
 * hold a QPointer and their own copy of the device pointer, so after each suspension they stop if
 * the holder was destroyed or closed. A failed write ends in a fresh read, not in a failure state.
 */
#include "console/device/stepbox/state/device_alias_cubit.h"

#include "vantrelle/core/detached.h"
#include "vantrelle/core/errors.h"

#include <QPointer>
#include "vantrelle/core/sleep.h"

namespace vantrelle::console {

DeviceAliasCubit::DeviceAliasCubit(devices::StepboxDevicePtr device, QObject* parent)
    : Cubit(DeviceAliasLoadInProgress{}, parent), m_device(std::move(device)) {
    startDetached(reload(), QStringLiteral("Alias read"));
}

QCoro::Task<> DeviceAliasCubit::reload() {
    QPointer<DeviceAliasCubit> self(this);
    const auto device = m_device;
    safeEmit(DeviceAliasLoadInProgress{});
    co_await preciseSleep(delay);
    if (!self || self->isClosed())
        co_return;
    DeviceAliasState next;
    try {
        const std::optional<QString> alias = co_await device->getAlias();
        // A pad with no alias set shows the fixed fallback name instead of an empty one.
        next = DeviceAliasLoadSuccess{alias.value_or(QStringLiteral("Unnamed device"))};
    } catch (const RecoverableError& error) {
        next = DeviceAliasLoadFailure{QStringLiteral("Failed to load device alias! Cause: ") +
                                      error.toString()};
    }
    if (self)
        self->safeEmit(std::move(next));
}

QCoro::Task<> DeviceAliasCubit::changeAlias(QString alias) {
    QPointer<DeviceAliasCubit> self(this);
    const auto device = m_device;
    safeEmit(DeviceAliasLoadInProgress{});
    co_await preciseSleep(delay);
    if (!self || self->isClosed())
        co_return;
    bool written = false;
    try {
        co_await device->setAlias(alias);
        written = true;
    } catch (const RecoverableError&) {
    }
    if (!self || self->isClosed())
        co_return;
    if (written)
        safeEmit(DeviceAliasLoadSuccess{alias});
    else
        co_await reload();
}

} // namespace vantrelle::console
