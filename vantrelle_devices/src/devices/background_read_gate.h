#pragma once

#include "devices/stepbox/stepbox_device.h"

namespace vantrelle::devices {

// The manners of a reader that shares a pad with the user's commands (the overlay's feed,
// the recorder): it never puts a command into the pad's queue while another one waits
// there, nor while an exchange of its own that timed out may still be running. A command
// of the user's then waits for at most one of the reader's exchanges.
class BackgroundReadGate {
public:
    // Whether the reader may send its next command to `device` now.
    bool mayQueueCommand(const StepboxDevice& device);
    // A read failed without saying that its exchange ended (a reply limit): until the
    // pad's engine has been seen idle, it may still be running.
    void noteTimedOut() { m_exchangeMayRun = true; }
    void reset() { m_exchangeMayRun = false; }

private:
    bool m_exchangeMayRun = false;
};

} // namespace vantrelle::devices
