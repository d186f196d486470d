#pragma once

#include "arguments.h"
#include "comms/comm_port_manager.h"
#include "device_manager.h"
#include "discovery.h"

#include <memory>
#include <qcoro/qcorotask.h>

namespace vantrelle {
class StopSignal;
}

namespace vantrelle::cli {

// Discovery as the global options ask: the machine's serial ports unless told otherwise
// (a pad's, or every one with --all-ports), and the TCP endpoints given.
devices::Discovery discoveryFor(const GlobalOptions& options);

// Runs a checked command line to its end: prints its output, prints a failure's text on
// standard error, and gives the exit code. `stop` ends a watch early; it must outlive
// the task.
QCoro::Task<int> runInvocation(Invocation invocation, StopSignal* stop);

} // namespace vantrelle::cli
