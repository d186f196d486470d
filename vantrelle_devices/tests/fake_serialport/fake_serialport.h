#pragma once

// Script for the fake libserialport. Safe to call from several threads, like the real one;
// the last error belongs to the thread whose call failed, as errno does. Every port name registered
// here behaves like a device; opening it creates a socketpair whose one end becomes the port's
// handle and whose other end the test writes the device's bytes into (devicePeer).

#include <QtGlobal>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace fakesp {

void reset();

// What the library tells about a listed port without opening it.
enum class Transport { native, usb, bluetooth };
struct PortDetails {
    std::optional<std::string> name;
    Transport transport = Transport::usb;
    // A pad's identifiers unless told otherwise: a port of the fake is a pad's by default.
    int vendorId = FAKESP_PAD_VENDOR_ID;
    int productId = FAKESP_PAD_PRODUCT_ID;
    // Non-zero: opening the port connects to this TCP port on 127.0.0.1 (a virtual pad) and
    // the connection is the port's handle, instead of a socketpair.
    quint16 padTcpPort = 0;
    // Non-empty: opening the port opens this terminal (one end of a pseudo-terminal, never a
    // real serial port), so that two processes over the fake meet the kernel's locks.
    std::string terminalPath;
};

// The list sp_list_ports returns; std::nullopt is an entry whose name cannot be read. Each
// port is a pad's USB serial port.
void setPorts(std::vector<std::optional<std::string>> names);
// The same with each port's kind and identifiers.
void setMachine(std::vector<PortDetails> ports);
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

// What happened to one port since the last reset.
struct PortCounters {
    int opens = 0;
    int writes = 0; // sp_nonblocking_write calls that reached the device
    long bytesWritten = 0;
};
PortCounters portCounters(const std::string& name);

// For the programs built over the fake: FAKESP_MACHINE describes the ports, as
// "NAME=usb:VVVV:PPPP[@TCPPORT|@/dev/pts/N]", "NAME=native" or "NAME=bluetooth", separated
// by commas;
// FAKESP_LOG names a file that gets one line per listing, open, write and close
// ("list 4", "open /dev/ttyS0", "write /dev/ttyS0 32", "close /dev/ttyS0").
void configureFromEnvironment();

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
