/*
 * Stands in for libserialport's C functions in tests, driven by a script that the fakesp functions
 * set. One process-wide State, guarded by a single mutex, holds the listed ports, the names now
 * open, global and per-port counters, and any injected failures, delays or write limit. sp_open
 * gives each port a host descriptor: a terminal file, a loopback TCP connection to the virtual
 * pad, or one end of a Unix socket pair whose other end the test gets from devicePeer. Reads,
 * writes, input-waiting and flushes then use that descriptor. Each failure stores a thread-local
 * code and message for sp_last_error_code and sp_last_error_message.
 */
#include "fake_serialport.h"

#include <libserialport.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// The library's opaque port type, defined here; hostFd stays -1 until sp_open succeeds and returns
// to -1 on sp_close.
struct sp_port {
    fakesp::PortDetails details;
    int hostFd = -1;
    const std::optional<std::string>& name() const { return details.name; }
};

namespace fakesp {
namespace {
// openNames makes a second open of a name fail with EBUSY, even through another sp_port;
// writeLimit -1 means no limit; devicePeers holds the test's end of each socket pair.
struct State {
    std::vector<PortDetails> machine;
    std::set<std::string> openNames;
    std::map<std::string, PortCounters> portCounters;
    std::string logPath;
    std::optional<int> listFailure;
    std::optional<int> inputWaitingFailure;
    std::optional<int> readFailure;
    std::optional<int> writeFailure;
    int writeLimit = -1;
    std::map<std::string, int> openFailures; // port name -> OS error code
    std::map<std::string, std::chrono::milliseconds> openDelays;
    std::map<std::string, int> devicePeers;
    Counters counters;
};

// A function-local static, so the mutex exists on first use whatever the order of static
// initialisation.
std::mutex& stateMutex() {
    static std::mutex mutex;
    return mutex;
}

// Every use of the script holds the lock, from the test's thread and the port code's
// blocking-call threads alike.
struct Locked {
    // The lock is taken when state() builds the object and held for as long as it lives: the whole
    // scope of a named variable, or just the expression for a temporary such as state()->logPath.
    std::lock_guard<std::mutex> guard{stateMutex()};
    State& operator*() const {
        // Every Locked returns this same State, so all calls share one script.
        static State s;
        return s;
    }
    State* operator->() const { return &**this; }
};
Locked state() {
    return {};
}

// Thread-local, so a failure on one thread does not overwrite the error another thread is about to
// read.
thread_local int lastErrorCode = 0;
thread_local std::string lastErrorMessage;

// Always answers SP_ERR_FAIL; callers reach the OS code only through sp_last_error_code.
sp_return fail(int code, const char* message) {
    lastErrorCode = code;
    lastErrorMessage = message;
    return SP_ERR_FAIL;
}

// Called with the lock held; the file is opened in append mode and closed again for each line, so
// no file stays open between calls.
void logEvent(const State& s, const std::string& line) {
    if (s.logPath.empty())
        return;
    if (FILE* file = std::fopen(s.logPath.c_str(), "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

// An unlisted name gets native transport, ids of -1 and neither terminal nor pad port, so sp_open
// gives it a socket pair.
PortDetails detailsOf(const State& s, const std::string& name) {
    for (const PortDetails& port : s.machine)
        if (port.name == name)
            return port;
    // A name the machine does not list: the library knows nothing of it.
    return PortDetails{name, Transport::native, -1, -1, 0, {}};
}

// The port's bytes: a terminal is read and written as a file (opened non-blocking), the
// other handles are sockets.
ssize_t readFrom(const sp_port& port, void* buffer, size_t count) {
    // A terminal was opened with O_NONBLOCK, so plain read does not block; sockets get
    // MSG_DONTWAIT per call.
    if (!port.details.terminalPath.empty())
        return ::read(port.hostFd, buffer, count);
    return ::recv(port.hostFd, buffer, count, MSG_DONTWAIT);
}
ssize_t writeTo(const sp_port& port, const void* data, size_t count) {
    if (!port.details.terminalPath.empty())
        return ::write(port.hostFd, data, count);
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the test process.
    return ::send(port.hostFd, data, count, MSG_DONTWAIT | MSG_NOSIGNAL);
}

// A connection to the virtual pad that answers on this port.
int connectToPad(quint16 tcpPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(tcpPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // errno is saved across close so the caller still sees why connect failed.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
} // namespace

// The peer ends are closed before the State is wiped, otherwise their descriptors would be lost
// with the map.
void reset() {
    auto s = state();
    for (auto& [name, fd] : s->devicePeers)
        ::close(fd);
    *s = State{};
}
void blockOpen(const std::string& name, std::chrono::milliseconds duration) {
    const auto s = state();
    s->openDelays[name] = duration;
}
void setPorts(std::vector<std::optional<std::string>> names) {
    std::vector<PortDetails> ports;
    for (auto& name : names)
        ports.push_back(PortDetails{std::move(name)});
    setMachine(std::move(ports));
}
void setMachine(std::vector<PortDetails> ports) {
    const auto s = state();
    s->machine = std::move(ports);
}
PortCounters portCounters(const std::string& name) {
    const auto s = state();
    auto it = s->portCounters.find(name);
    return it == s->portCounters.end() ? PortCounters{} : it->second;
}
// Entries are comma-separated name=kind. For example "pad=usb:1a2b:3c4d@/dev/pts/3" gives vendor
// 0x1a2b and product 0x3c4d, and %u fails on '/', so read is 2, padTcpPort 0 and terminalPath
// "/dev/pts/3". Entries without '=' or with fewer than two hex ids are skipped. The machine is
// replaced even when the variable is unset, leaving an empty list.
void configureFromEnvironment() {
    std::vector<PortDetails> ports;
    if (const char* machine = std::getenv("FAKESP_MACHINE")) {
        std::stringstream entries(machine);
        std::string entry;
        while (std::getline(entries, entry, ',')) {
            const auto equals = entry.find('=');
            if (equals == std::string::npos)
                continue;
            PortDetails port{entry.substr(0, equals)};
            const std::string kind = entry.substr(equals + 1);
            // rfind at position 0 tests for the "usb:" prefix.
            if (kind.rfind("usb:", 0) == 0) {
                unsigned vendor = 0, product = 0, tcpPort = 0;
                const int read =
                    std::sscanf(kind.c_str(), "usb:%4x:%4x@%u", &vendor, &product, &tcpPort);
                if (read < 2)
                    continue;
                port.vendorId = static_cast<int>(vendor);
                port.productId = static_cast<int>(product);
                port.padTcpPort = static_cast<quint16>(read == 3 ? tcpPort : 0);
                if (const auto at = kind.find("@/"); at != std::string::npos)
                    port.terminalPath = kind.substr(at + 1);
            } else {
                port.transport = kind == "bluetooth" ? Transport::bluetooth : Transport::native;
                port.vendorId = port.productId = -1;
            }
            ports.push_back(port);
        }
    }
    setMachine(std::move(ports));
    if (const char* log = std::getenv("FAKESP_LOG"))
        state()->logPath = log;
}
void failListPorts(int osErrorCode) {
    const auto s = state();
    s->listFailure = osErrorCode;
}
void failInputWaiting(std::optional<int> code) {
    const auto s = state();
    s->inputWaitingFailure = code;
}
void failReads(std::optional<int> code) {
    const auto s = state();
    s->readFailure = code;
}
void failWrites(std::optional<int> code) {
    const auto s = state();
    s->writeFailure = code;
}
void limitWrite(int bytesPerCall) {
    const auto s = state();
    s->writeLimit = bytesPerCall;
}
void failOpen(const std::string& name, int osErrorCode) {
    state()->openFailures[name] = osErrorCode;
}
void allowOpen(const std::string& name) {
    state()->openFailures.erase(name);
}
int devicePeer(const std::string& name) {
    const auto s = state();
    auto it = s->devicePeers.find(name);
    return it == s->devicePeers.end() ? -1 : it->second;
}
Counters counters() {
    const auto s = state();
    return s->counters;
}

} // namespace fakesp

using fakesp::state;

extern "C" {

enum sp_return sp_list_ports(struct sp_port*** list_ptr) {
    const auto s = state();
    *list_ptr = nullptr;
    if (s->listFailure)
        return fakesp::fail(*s->listFailure, "Listing ports failed");
    // One extra zeroed slot ends the list with a null, which sp_free_port_list relies on to stop.
    auto** list = static_cast<sp_port**>(std::calloc(s->machine.size() + 1, sizeof(sp_port*)));
    for (size_t i = 0; i < s->machine.size(); ++i)
        list[i] = new sp_port{s->machine[i], -1};
    fakesp::logEvent(*s, "list " + std::to_string(s->machine.size()));
    *list_ptr = list;
    return SP_OK;
}

// A null list returns without counting; otherwise listsFreed lets a test check that each list was
// released.
void sp_free_port_list(struct sp_port** ports) {
    const auto s = state();
    if (!ports)
        return;
    for (auto** p = ports; *p; ++p)
        delete *p;
    std::free(ports);
    ++s->counters.listsFreed;
}

// Never fails: any name yields a port, and portsHandedOut can be matched against freedPorts.
enum sp_return sp_get_port_by_name(const char* portname, struct sp_port** port_ptr) {
    const auto s = state();
    *port_ptr = new sp_port{fakesp::detailsOf(*s, portname), -1};
    ++s->counters.portsHandedOut;
    return SP_OK;
}

void sp_free_port(struct sp_port* port) {
    const auto s = state();
    delete port;
    ++s->counters.freedPorts;
}

char* sp_get_port_name(const struct sp_port* port) {
    // The pointer is into the port's own string, so it stays valid only while the port lives.
    return port->name() ? const_cast<char*>(port->name()->c_str()) : nullptr;
}

enum sp_transport sp_get_port_transport(const struct sp_port* port) {
    switch (port->details.transport) {
    case fakesp::Transport::usb:
        return SP_TRANSPORT_USB;
    case fakesp::Transport::bluetooth:
        return SP_TRANSPORT_BLUETOOTH;
    case fakesp::Transport::native:
        break;
    }
    return SP_TRANSPORT_NATIVE;
}

enum sp_return sp_get_port_usb_vid_pid(const struct sp_port* port, int* usb_vid, int* usb_pid) {
    // No last error is recorded on this path.
    if (port->details.transport != fakesp::Transport::usb)
        return SP_ERR_ARG; // as the library answers for a port that is not a USB one
    if (usb_vid)
        *usb_vid = port->details.vendorId;
    if (usb_pid)
        *usb_pid = port->details.productId;
    return SP_OK;
}

// The failure checks come after the delay and read the State afresh, so a failOpen or allowOpen
// made while the open waits still decides its result.
enum sp_return sp_open(struct sp_port* port, enum sp_mode flags) {
    if (flags != SP_MODE_READ_WRITE || !port->name())
        return fakesp::fail(EINVAL, "Invalid arguments");
    const std::string& name = *port->name();
    std::chrono::milliseconds delay{0};
    {
        const auto s = state();
        if (auto found = s->openDelays.find(name); found != s->openDelays.end())
            delay = found->second;
    }
    std::this_thread::sleep_for(delay); // outside the lock: other calls go on meanwhile
    const auto s = state();
    if (auto refusal = s->openFailures.find(name); refusal != s->openFailures.end())
        return fakesp::fail(refusal->second, std::strerror(refusal->second));
    if (s->openNames.count(name))
        return fakesp::fail(EBUSY, "Device or resource busy");
    if (!port->details.terminalPath.empty()) {
        port->hostFd = ::open(port->details.terminalPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (port->hostFd < 0)
            return fakesp::fail(errno, std::strerror(errno));
    } else if (port->details.padTcpPort != 0) {
        port->hostFd = fakesp::connectToPad(port->details.padTcpPort);
        if (port->hostFd < 0)
            return fakesp::fail(ENODEV, "No such device");
    } else {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            return fakesp::fail(errno, "socketpair failed");
        // fds[0] serves the port; fds[1] is kept so the test can act as the device through
        // devicePeer.
        port->hostFd = fds[0];
        s->devicePeers[name] = fds[1];
    }
    s->openNames.insert(name);
    ++s->counters.opens;
    ++s->portCounters[name].opens;
    fakesp::logEvent(*s, "open " + name);
    return SP_OK;
}

// The caller must have opened the port, which guarantees a name; closing also closes the socket
// pair's peer end, after which devicePeer answers -1.
enum sp_return sp_close(struct sp_port* port) {
    const auto s = state();
    if (port->hostFd < 0)
        return fakesp::fail(EINVAL, "Port not open");
    ::close(port->hostFd);
    port->hostFd = -1;
    const std::string& name = *port->name();
    auto it = s->devicePeers.find(name);
    if (it != s->devicePeers.end()) {
        ::close(it->second);
        s->devicePeers.erase(it);
    }
    s->openNames.erase(name);
    ++s->counters.closes;
    fakesp::logEvent(*s, "close " + name);
    return SP_OK;
}

enum sp_return sp_get_port_handle(const struct sp_port* port, void* result_ptr) {
    *static_cast<int*>(result_ptr) = port->hostFd;
    return SP_OK;
}

// The byte count is returned as the sp_return value itself; the call is counted even when it
// fails.
enum sp_return sp_input_waiting(struct sp_port* port) {
    const auto s = state();
    ++s->counters.inputWaitingCalls;
    if (s->inputWaitingFailure)
        return fakesp::fail(*s->inputWaitingFailure, "Input waiting failed");
    int available = 0;
    if (port->hostFd < 0 || ::ioctl(port->hostFd, FIONREAD, &available) != 0)
        return fakesp::fail(EBADF, "Bad file descriptor");
    return static_cast<sp_return>(available);
}

// EAGAIN reads as 0 bytes, and so does a peer that has closed; other errors fail with errno.
enum sp_return sp_nonblocking_read(struct sp_port* port, void* buf, size_t count) {
    const auto s = state();
    if (s->readFailure)
        return fakesp::fail(*s->readFailure, "Read failed");
    const ssize_t got = fakesp::readFrom(*port, buf, count);
    if (got < 0)
        return errno == EAGAIN ? static_cast<sp_return>(0) : fakesp::fail(errno, "recv failed");
    return static_cast<sp_return>(got);
}

enum sp_return sp_nonblocking_write(struct sp_port* port, const void* buf, size_t count) {
    const auto s = state();
    if (s->writeFailure)
        return fakesp::fail(*s->writeFailure, "Write failed");
    // Forces short writes: with a limit of 3, a write of 10 bytes sends at most 3 and returns that
    // count, so the caller has to send the rest.
    if (s->writeLimit >= 0)
        count = std::min(count, static_cast<size_t>(s->writeLimit));
    const ssize_t sent = fakesp::writeTo(*port, buf, count);
    if (sent < 0)
        return errno == EAGAIN ? static_cast<sp_return>(0) : fakesp::fail(errno, "send failed");
    // Only writes that moved bytes are counted and logged.
    if (sent > 0 && port->name()) {
        auto& counted = s->portCounters[*port->name()];
        ++counted.writes;
        counted.bytesWritten += sent;
        fakesp::logEvent(*s, "write " + *port->name() + " " + std::to_string(sent));
    }
    return static_cast<sp_return>(sent);
}

// Only the input side is acted on, by reading until nothing is left; output buffers are ignored.
enum sp_return sp_flush(struct sp_port* port, enum sp_buffer buffers) {
    const auto s = state();
    ++s->counters.flushes;
    if (port->hostFd >= 0 && (buffers & SP_BUF_INPUT)) {
        char scratch[256];
        while (fakesp::readFrom(*port, scratch, sizeof scratch) > 0) {
        }
    }
    return SP_OK;
}

int sp_last_error_code(void) {
    return fakesp::lastErrorCode;
}

char* sp_last_error_message(void) {
    ++state()->counters.errorMessagesHandedOut;
    // Each message is a fresh heap copy, counted so tests can match it against errorMessagesFreed.
    return ::strdup(fakesp::lastErrorMessage.c_str());
}

void sp_free_error_message(char* message) {
    const auto s = state();
    ++s->counters.errorMessagesFreed;
    std::free(message);
}

} // extern "C"
