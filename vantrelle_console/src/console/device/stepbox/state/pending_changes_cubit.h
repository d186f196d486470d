#pragma once

#include "console/common/polling_cubit.h"
#include "devices/stepbox/stepbox_device.h"

#include <qcoro/qcorotask.h>
#include <variant>
#include <vector>

namespace vantrelle::console {

struct PendingChangesLoadSuccess {
    std::vector<devices::PendingChange> changes;
    bool operator==(const PendingChangesLoadSuccess&) const = default;
};
#define VANTRELLE_EMPTY_STATE(Name)                                                                \
    struct Name {                                                                                  \
        bool operator==(const Name&) const = default;                                             \
    }
VANTRELLE_EMPTY_STATE(PendingChangesLoadFailure);
VANTRELLE_EMPTY_STATE(PendingChangesSaveInProgress);
VANTRELLE_EMPTY_STATE(PendingChangesSaveSuccess);
VANTRELLE_EMPTY_STATE(PendingChangesSaveFailure);
VANTRELLE_EMPTY_STATE(PendingChangesDiscardInProgress);
VANTRELLE_EMPTY_STATE(PendingChangesDiscardSuccess);
VANTRELLE_EMPTY_STATE(PendingChangesDiscardFailure);
#undef VANTRELLE_EMPTY_STATE

using PendingChangesState =
    std::variant<PendingChangesLoadSuccess, PendingChangesLoadFailure, PendingChangesSaveInProgress,
                 PendingChangesSaveSuccess, PendingChangesSaveFailure,
                 PendingChangesDiscardInProgress, PendingChangesDiscardSuccess,
                 PendingChangesDiscardFailure>;

// The changes the pad holds unsaved, read every 500 ms, and saving or discarding all of
// them. Polling pauses for the whole save or discard.
class PendingChangesCubit : public PollingCubit<PendingChangesState> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds pollPeriod{500};

    explicit PendingChangesCubit(devices::StepboxDevicePtr device, QObject* parent = nullptr);
    ~PendingChangesCubit() override;

    QCoro::Task<> saveAll();
    QCoro::Task<> discardAll();

    // Whether the last reading found changes to lose.
    bool hasPendingChanges() const;

protected:
    void onTick() override;

private:
    QCoro::Task<> read();
    enum class Operation { save, discard };
    QCoro::Task<> apply(Operation operation);

    const devices::StepboxDevicePtr m_device;
    bool m_reading = false;
    // Bumped by every save or discard: a reading sent before one began is stale.
    int m_generation = 0;
};

} // namespace vantrelle::console
