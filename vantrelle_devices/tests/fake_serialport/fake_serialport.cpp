#include "fake_serialport.h"

#include <libserialport.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

struct sp_port {
    std::optional<std::string> name;
    int hostFd = -1;
};

namespace fakesp {
namespace {
struct State {
    std::vector<std::optional<std::string>> names;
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

std::mutex& stateMutex() {
    static std::mutex mutex;
    return mutex;
}

// Every use of the script holds the lock, from the test's thread and the port code's
// blocking-call threads alike.
struct Locked {
    std::lock_guard<std::mutex> guard{stateMutex()};
    State& operator*() const {
        static State s;
        return s;
    }
    State* operator->() const { return &**this; }
};
Locked state() {
    return {};
}

thread_local int lastErrorCode = 0;
thread_local std::string lastErrorMessage;

sp_return fail(int code, const char* message) {
    lastErrorCode = code;
    lastErrorMessage = message;
    return SP_ERR_FAIL;
}
} // namespace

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
    const auto s = state();
    s->names = std::move(names);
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
    auto** list = static_cast<sp_port**>(std::calloc(s->names.size() + 1, sizeof(sp_port*)));
    for (size_t i = 0; i < s->names.size(); ++i)
        list[i] = new sp_port{s->names[i], -1};
    *list_ptr = list;
    return SP_OK;
}

void sp_free_port_list(struct sp_port** ports) {
    const auto s = state();
    if (!ports)
        return;
    for (auto** p = ports; *p; ++p)
        delete *p;
    std::free(ports);
    ++s->counters.listsFreed;
}

enum sp_return sp_get_port_by_name(const char* portname, struct sp_port** port_ptr) {
    const auto s = state();
    *port_ptr = new sp_port{std::string(portname), -1};
    ++s->counters.portsHandedOut;
    return SP_OK;
}

void sp_free_port(struct sp_port* port) {
    const auto s = state();
    delete port;
    ++s->counters.freedPorts;
}

char* sp_get_port_name(const struct sp_port* port) {
    return port->name ? const_cast<char*>(port->name->c_str()) : nullptr;
}

enum sp_return sp_open(struct sp_port* port, enum sp_mode flags) {
    if (flags != SP_MODE_READ_WRITE || !port->name)
        return fakesp::fail(EINVAL, "Invalid arguments");
    std::chrono::milliseconds delay{0};
    {
        const auto s = state();
        if (auto found = s->openDelays.find(*port->name); found != s->openDelays.end())
            delay = found->second;
    }
    std::this_thread::sleep_for(delay); // outside the lock: other calls go on meanwhile
    const auto s = state();
    if (auto refusal = s->openFailures.find(*port->name); refusal != s->openFailures.end())
        return fakesp::fail(refusal->second, std::strerror(refusal->second));
    if (s->devicePeers.count(*port->name))
        return fakesp::fail(EBUSY, "Device or resource busy");
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return fakesp::fail(errno, "socketpair failed");
    port->hostFd = fds[0];
    s->devicePeers[*port->name] = fds[1];
    ++s->counters.opens;
    return SP_OK;
}

enum sp_return sp_close(struct sp_port* port) {
    const auto s = state();
    if (port->hostFd < 0)
        return fakesp::fail(EINVAL, "Port not open");
    ::close(port->hostFd);
    port->hostFd = -1;
    auto it = s->devicePeers.find(*port->name);
    if (it != s->devicePeers.end()) {
        ::close(it->second);
        s->devicePeers.erase(it);
    }
    ++s->counters.closes;
    return SP_OK;
}

enum sp_return sp_get_port_handle(const struct sp_port* port, void* result_ptr) {
    *static_cast<int*>(result_ptr) = port->hostFd;
    return SP_OK;
}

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

enum sp_return sp_nonblocking_read(struct sp_port* port, void* buf, size_t count) {
    const auto s = state();
    if (s->readFailure)
        return fakesp::fail(*s->readFailure, "Read failed");
    const ssize_t got = ::recv(port->hostFd, buf, count, MSG_DONTWAIT);
    if (got < 0)
        return errno == EAGAIN ? static_cast<sp_return>(0) : fakesp::fail(errno, "recv failed");
    return static_cast<sp_return>(got);
}

enum sp_return sp_nonblocking_write(struct sp_port* port, const void* buf, size_t count) {
    const auto s = state();
    if (s->writeFailure)
        return fakesp::fail(*s->writeFailure, "Write failed");
    if (s->writeLimit >= 0)
        count = std::min(count, static_cast<size_t>(s->writeLimit));
    const ssize_t sent = ::send(port->hostFd, buf, count, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0)
        return errno == EAGAIN ? static_cast<sp_return>(0) : fakesp::fail(errno, "send failed");
    return static_cast<sp_return>(sent);
}

enum sp_return sp_flush(struct sp_port* port, enum sp_buffer buffers) {
    const auto s = state();
    ++s->counters.flushes;
    if (port->hostFd >= 0 && (buffers & SP_BUF_INPUT)) {
        char scratch[256];
        while (::recv(port->hostFd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
        }
    }
    return SP_OK;
}

int sp_last_error_code(void) {
    return fakesp::lastErrorCode;
}

char* sp_last_error_message(void) {
    ++state()->counters.errorMessagesHandedOut;
    return ::strdup(fakesp::lastErrorMessage.c_str());
}

void sp_free_error_message(char* message) {
    const auto s = state();
    ++s->counters.errorMessagesFreed;
    std::free(message);
}

} // extern "C"
