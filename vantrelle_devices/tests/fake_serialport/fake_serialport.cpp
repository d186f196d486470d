#include "fake_serialport.h"

#include <libserialport.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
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
    std::map<std::string, int> devicePeers;
    int lastErrorCode = 0;
    std::string lastErrorMessage;
    Counters counters;
};

State& state() {
    static State s;
    return s;
}

sp_return fail(int code, const char* message) {
    state().lastErrorCode = code;
    state().lastErrorMessage = message;
    return SP_ERR_FAIL;
}
} // namespace

void reset() {
    for (auto& [name, fd] : state().devicePeers)
        ::close(fd);
    state() = State{};
}
void setPorts(std::vector<std::optional<std::string>> names) {
    state().names = std::move(names);
}
void failListPorts(int osErrorCode) {
    state().listFailure = osErrorCode;
}
void failInputWaiting(std::optional<int> code) {
    state().inputWaitingFailure = code;
}
void failReads(std::optional<int> code) {
    state().readFailure = code;
}
void failWrites(std::optional<int> code) {
    state().writeFailure = code;
}
void limitWrite(int bytesPerCall) {
    state().writeLimit = bytesPerCall;
}
void failOpen(const std::string& name, int osErrorCode) {
    state().openFailures[name] = osErrorCode;
}
void allowOpen(const std::string& name) {
    state().openFailures.erase(name);
}
int devicePeer(const std::string& name) {
    auto it = state().devicePeers.find(name);
    return it == state().devicePeers.end() ? -1 : it->second;
}
Counters counters() {
    return state().counters;
}

} // namespace fakesp

using fakesp::state;

extern "C" {

enum sp_return sp_list_ports(struct sp_port*** list_ptr) {
    *list_ptr = nullptr;
    if (state().listFailure)
        return fakesp::fail(*state().listFailure, "Listing ports failed");
    auto** list = static_cast<sp_port**>(std::calloc(state().names.size() + 1, sizeof(sp_port*)));
    for (size_t i = 0; i < state().names.size(); ++i)
        list[i] = new sp_port{state().names[i], -1};
    *list_ptr = list;
    return SP_OK;
}

void sp_free_port_list(struct sp_port** ports) {
    if (!ports)
        return;
    for (auto** p = ports; *p; ++p)
        delete *p;
    std::free(ports);
    ++state().counters.listsFreed;
}

enum sp_return sp_get_port_by_name(const char* portname, struct sp_port** port_ptr) {
    *port_ptr = new sp_port{std::string(portname), -1};
    ++state().counters.portsHandedOut;
    return SP_OK;
}

void sp_free_port(struct sp_port* port) {
    delete port;
    ++state().counters.freedPorts;
}

char* sp_get_port_name(const struct sp_port* port) {
    return port->name ? const_cast<char*>(port->name->c_str()) : nullptr;
}

enum sp_return sp_open(struct sp_port* port, enum sp_mode flags) {
    if (flags != SP_MODE_READ_WRITE || !port->name)
        return fakesp::fail(EINVAL, "Invalid arguments");
    if (auto refusal = state().openFailures.find(*port->name);
        refusal != state().openFailures.end())
        return fakesp::fail(refusal->second, std::strerror(refusal->second));
    if (state().devicePeers.count(*port->name))
        return fakesp::fail(EBUSY, "Device or resource busy");
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return fakesp::fail(errno, "socketpair failed");
    port->hostFd = fds[0];
    state().devicePeers[*port->name] = fds[1];
    ++state().counters.opens;
    return SP_OK;
}

enum sp_return sp_close(struct sp_port* port) {
    if (port->hostFd < 0)
        return fakesp::fail(EINVAL, "Port not open");
    ::close(port->hostFd);
    port->hostFd = -1;
    auto it = state().devicePeers.find(*port->name);
    if (it != state().devicePeers.end()) {
        ::close(it->second);
        state().devicePeers.erase(it);
    }
    ++state().counters.closes;
    return SP_OK;
}

enum sp_return sp_get_port_handle(const struct sp_port* port, void* result_ptr) {
    *static_cast<int*>(result_ptr) = port->hostFd;
    return SP_OK;
}

enum sp_return sp_input_waiting(struct sp_port* port) {
    ++state().counters.inputWaitingCalls;
    if (state().inputWaitingFailure)
        return fakesp::fail(*state().inputWaitingFailure, "Input waiting failed");
    int available = 0;
    if (port->hostFd < 0 || ::ioctl(port->hostFd, FIONREAD, &available) != 0)
        return fakesp::fail(EBADF, "Bad file descriptor");
    return static_cast<sp_return>(available);
}

enum sp_return sp_nonblocking_read(struct sp_port* port, void* buf, size_t count) {
    if (state().readFailure)
        return fakesp::fail(*state().readFailure, "Read failed");
    const ssize_t got = ::recv(port->hostFd, buf, count, MSG_DONTWAIT);
    if (got < 0)
        return errno == EAGAIN ? static_cast<sp_return>(0) : fakesp::fail(errno, "recv failed");
    return static_cast<sp_return>(got);
}

enum sp_return sp_nonblocking_write(struct sp_port* port, const void* buf, size_t count) {
    if (state().writeFailure)
        return fakesp::fail(*state().writeFailure, "Write failed");
    if (state().writeLimit >= 0)
        count = std::min(count, static_cast<size_t>(state().writeLimit));
    const ssize_t sent = ::send(port->hostFd, buf, count, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0)
        return errno == EAGAIN ? static_cast<sp_return>(0) : fakesp::fail(errno, "send failed");
    return static_cast<sp_return>(sent);
}

enum sp_return sp_flush(struct sp_port* port, enum sp_buffer buffers) {
    ++state().counters.flushes;
    if (port->hostFd >= 0 && (buffers & SP_BUF_INPUT)) {
        char scratch[256];
        while (::recv(port->hostFd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
        }
    }
    return SP_OK;
}

int sp_last_error_code(void) {
    return state().lastErrorCode;
}

char* sp_last_error_message(void) {
    ++state().counters.errorMessagesHandedOut;
    return ::strdup(state().lastErrorMessage.c_str());
}

void sp_free_error_message(char* message) {
    ++state().counters.errorMessagesFreed;
    std::free(message);
}

} // extern "C"
