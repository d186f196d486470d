#pragma once

#include "arguments.h"
#include "comms/comm_port_manager.h"
#include "device_manager.h"

#include <memory>
#include <qcoro/qcorotask.h>

namespace vantrelle {
class StopSignal;
}

namespace vantrelle::cli {

// The ports discovery looks at: the machine's serial ports unless told otherwise, and the
// TCP endpoints given.
std::shared_ptr<devices::CommPortManager> makePortManager(const GlobalOptions& options);

// The console's discovery: one DeviceManager over one ProtocolDeviceFinder over one
// CommPortManager, with the machine's serial ports unless told otherwise and a TCP
// finder for the endpoints given.
std::shared_ptr<devices::DeviceManager> makeDeviceManager(const GlobalOptions& options);

// Runs a checked command line to its end: prints its output, prints a failure's text on
// standard error, and gives the exit code. `stop` ends a watch early; it must outlive
// the task.
QCoro::Task<int> runInvocation(Invocation invocation, StopSignal* stop);

} // namespace vantrelle::cli
