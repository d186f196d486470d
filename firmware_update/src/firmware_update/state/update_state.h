#pragma once

#include <QString>
#include <variant>

namespace vantrelle::firmware {

struct UpdateIdle {
    bool operator==(const UpdateIdle&) const = default;
};

struct UpdateInProgress {
    int step = 0;
    QString stepName;
    // 0 to 1 within the step; negative while unknown.
    double progress = -1.0;
    int totalSteps = 0;
    // Everything logged so far.
    QString log;

    bool operator==(const UpdateInProgress&) const = default;
};

// The last step of a run that succeeded; one finished run is as good as another.
struct UpdateDone : UpdateInProgress {
    bool operator==(const UpdateDone&) const { return true; }
};

struct UpdateFailed {
    QString message;
    // The run stopped before the switch because the pad's settings could not be backed
    // up; the user may go on without a backup.
    bool backupFailed = false;
    bool operator==(const UpdateFailed&) const = default;
};

using UpdateState = std::variant<UpdateIdle, UpdateInProgress, UpdateDone, UpdateFailed>;

// The step, progress and log of a running or finished run; null when idle or failed.
inline const UpdateInProgress* progressOf(const UpdateState& state) {
    if (const auto* running = std::get_if<UpdateInProgress>(&state))
        return running;
    return std::get_if<UpdateDone>(&state);
}

} // namespace vantrelle::firmware
