#pragma once

// Script for the fake libserialport. Safe to call from several threads, like the real one;
// the last error belongs to the thread whose call failed, as errno does. Every port name registered here behaves like a
// device; opening it creates a socketpair whose one end becomes the port's handle and
// whose other end the test writes the device's bytes into (devicePeer).

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace fakesp {

void reset();

// The list sp_list_ports returns; std::nullopt is an entry whose name cannot be read.
void setPorts(std::vector<std::optional<std::string>> names);
// Makes sp_list_ports fail with this OS error code (0: fail without a code).
void failListPorts(int osErrorCode);

// Makes the next calls of sp_input_waiting / sp_nonblocking_read / sp_nonblocking_write
// fail with this OS error code (0: a negative result without a code). Stays until cleared
// with std::nullopt.
void failInputWaiting(std::optional<int> osErrorCode);
void failReads(std::optional<int> osErrorCode);
void failWrites(std::optional<int> osErrorCode);
// At most this many bytes accepted per sp_nonblocking_write call (-1: no limit).
void limitWrite(int bytesPerCall);
// sp_open fails for this port name with this OS error code (EBUSY: in use; EACCES: this
// user may not open it). Stays until reset.
void failOpen(const std::string& name, int osErrorCode = EBUSY);
// sp_open works again for this port name.
void allowOpen(const std::string& name);

// sp_open takes this long for this port name before it goes on, the way a Bluetooth port
// or a stuck tty holds the calling thread.
void blockOpen(const std::string& name, std::chrono::milliseconds duration);

// The device's end of an open port, or -1 when the port is not open.
int devicePeer(const std::string& name);

struct Counters {
    int opens = 0;
    int closes = 0;
    int flushes = 0;
    int freedPorts = 0;
    int portsHandedOut = 0;
    int listsFreed = 0;
    int errorMessagesHandedOut = 0;
    int errorMessagesFreed = 0;
    int inputWaitingCalls = 0;
};
Counters counters();

} // namespace fakesp
