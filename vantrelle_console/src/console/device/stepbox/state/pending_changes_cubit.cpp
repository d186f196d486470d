/*
 * Keeps the opened pad's unsaved changes as a state. A polling tick reads them from the device.
 * saveAll and discardAll stop the polling, emit an in-progress state, ask the device to save or
 * discard every kind in devices::kPendingChanges, emit the outcome and restart the polling.
 * m_reading keeps one read in flight at a time. m_generation drops a read that was already under
 * way when a save or discard began, so its older listing cannot replace the outcome.
 */
#include "console/device/stepbox/state/pending_changes_cubit.h"

#include "vantrelle/core/detached.h"
#include "vantrelle/core/errors.h"
#include "vantrelle/core/log.h"

#include <QPointer>

namespace vantrelle::console {

using devices::PendingChange;

PendingChangesCubit::PendingChangesCubit(devices::StepboxDevicePtr device, QObject* parent)
    : PollingCubit(PendingChangesLoadSuccess{}, pollPeriod, parent), m_device(std::move(device)) {
    // Polling starts with the holder; until the first reading the state is an empty successful
    // load, so hasPendingChanges answers false.
    restartPolling();
}

PendingChangesCubit::~PendingChangesCubit() {
    close();
}

// False in every state but a successful load, so during a save or after a failed read it reports
// nothing to lose.
bool PendingChangesCubit::hasPendingChanges() const {
    const auto* loaded = std::get_if<PendingChangesLoadSuccess>(&state());
    return loaded && !loaded->changes.empty();
}

void PendingChangesCubit::onTick() {
    // A pad slower than the period would otherwise collect a queue of these reads.
    if (!m_reading)
        startDetached(read(), QStringLiteral("Pending changes poll"));
}

QCoro::Task<> PendingChangesCubit::read() {
    QPointer<PendingChangesCubit> self(this);
    const auto device = m_device;
    const int generation = m_generation;
    m_reading = true;
    PendingChangesState next;
    try {
        // Bound first: GCC 12 frees a co_await result used inside a braced initialiser.
        std::vector<PendingChange> changes = co_await device->getPendingChanges();
        next = PendingChangesLoadSuccess{std::move(changes)};
    } catch (const RecoverableError& error) {
        logLine(QStringLiteral("Failed to check pending changes: ") + error.toString());
        next = PendingChangesLoadFailure{};
    }
    // When the holder went during the read nothing of it is touched, m_reading included.
    if (!self)
        co_return;
    m_reading = false;
    // Example: a read starts at generation 0, saveAll bumps it to 1, then the read returns; its
    // listing is dropped and the save's outcome stays shown.
    if (generation == m_generation)
        safeEmit(std::move(next));
}

QCoro::Task<> PendingChangesCubit::saveAll() {
    return apply(Operation::save);
}

QCoro::Task<> PendingChangesCubit::discardAll() {
    return apply(Operation::discard);
}

QCoro::Task<> PendingChangesCubit::apply(Operation operation) {
    QPointer<PendingChangesCubit> self(this);
    const auto device = m_device;
    const bool saving = operation == Operation::save;
    stopPolling();
    ++m_generation;
    if (saving)
        safeEmit(PendingChangesSaveInProgress{});
    else
        safeEmit(PendingChangesDiscardInProgress{});

    // Every known kind of change, not only those the last reading found.
    const std::vector<PendingChange> all(devices::kPendingChanges.begin(),
                                         devices::kPendingChanges.end());
    std::optional<QString> failure;
    try {
        if (saving)
            co_await device->savePendingChanges(all);
        else
            co_await device->discardPendingChanges(all);
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (!self)
        co_return;
    if (saving) {
        if (failure)
            logLine(QStringLiteral("Failed to save pending changes: ") + *failure);
        safeEmit(failure ? PendingChangesState{PendingChangesSaveFailure{}}
                         : PendingChangesState{PendingChangesSaveSuccess{}});
    } else {
        safeEmit(failure ? PendingChangesState{PendingChangesDiscardFailure{}}
                         : PendingChangesState{PendingChangesDiscardSuccess{}});
        if (failure)
            logLine(QStringLiteral("Failed to discard pending changes: ") + *failure);
    }
    // Only reached while the holder still exists; the next successful reading replaces the outcome
    // state.
    restartPolling();
}

} // namespace vantrelle::console
