#pragma once

#include "arguments.h"

#include <qcoro/qcorotask.h>

namespace vantrelle {
class StopSignal;
}

namespace vantrelle::cli {

// Runs a checked command line to its end: prints its output, prints a failure's text on
// standard error, and gives the exit code. `stop` ends a watch early; it must outlive
// the task.
QCoro::Task<int> runInvocation(Invocation invocation, StopSignal* stop);

} // namespace vantrelle::cli
