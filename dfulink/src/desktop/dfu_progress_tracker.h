#pragma once

#include "dfu_progress_update.h"

#include <QString>

namespace dfulink {

// Turns the utility's output lines into the current progress of one download.
class DfuProgressTracker {
public:
    const DfuProgressUpdate& current() const { return m_current; }

    // Takes the next line and returns the update to report for it: a new step or
    // percentage from a progress bar, otherwise the same progress with the new line.
    const DfuProgressUpdate& advance(const QString& line);

private:
    DfuProgressUpdate m_current = DfuProgressUpdate::initial();
};

} // namespace dfulink
