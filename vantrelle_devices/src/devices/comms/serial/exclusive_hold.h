#pragma once

namespace vantrelle::devices {

// Claims an open serial port for this process alone, so that a second program (another
// console, vantrelle-cli, a terminal program) cannot interleave its frames with ours. Both
// locks that serial tools honour: the kernel's exclusive mode (TIOCEXCL: any later open()
// fails with EBUSY, except for root) and an advisory flock(), which picocom, pyserial's
// exclusive mode and jSerialComm take, and which also stops root. Both end when the
// descriptor closes.
//
// False when another program holds the advisory lock: the port is in use. Failures that
// say nothing about another program (a descriptor that is not a terminal, a file system
// without locks) do not count against the port.
bool holdExclusively(int fd);

// Clears the kernel's exclusive mode before the descriptor closes: while another descriptor
// of the port stays open (root may open it regardless), the mode would outlive our close
// and keep everybody else out. The flock() ends with the close by itself.
void releaseExclusiveHold(int fd);

} // namespace vantrelle::devices
