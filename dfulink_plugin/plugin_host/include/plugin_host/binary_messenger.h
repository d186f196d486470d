#pragma once

#include "plugin_host/plugin_host_c_api.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace plugin_host {

// Sends the answer to one message; only the first call of any copy counts. An empty
// answer (no bytes) means "not implemented".
using BinaryReply = std::function<void(const uint8_t* data, size_t size)>;
using BinaryMessageHandler =
    std::function<void(const uint8_t* message, size_t size, const BinaryReply& reply)>;

// The C++ side of a registrar's messenger. It owns the handlers it installs, so a
// handler outlives the channel object that installed it, and removes them all from the
// host when it goes away.
class BinaryMessenger {
public:
    explicit BinaryMessenger(PluginHostMessengerRef messenger);
    ~BinaryMessenger();
    BinaryMessenger(const BinaryMessenger&) = delete;
    BinaryMessenger& operator=(const BinaryMessenger&) = delete;

    // A null handler removes the channel's handler.
    void setMessageHandler(const std::string& channel, BinaryMessageHandler handler);

    PluginHostMessengerRef messenger() const { return m_messenger; }

private:
    static void onMessage(PluginHostMessengerRef messenger, const PluginHostMessage* message,
                          void* userData);

    PluginHostMessengerRef m_messenger;
    // unique_ptr: the host keeps the handler's address as its user data.
    std::map<std::string, std::unique_ptr<BinaryMessageHandler>> m_handlers;
};

} // namespace plugin_host
