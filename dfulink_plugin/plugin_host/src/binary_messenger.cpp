/*
 * Adapts the C messenger's per-channel callbacks to C++ handlers. Each installed handler is kept
 * on the heap, and its address is handed to the C side as user data. onMessage turns that pointer
 * back into the handler and wraps the response handle in a reply function that answers at most
 * once.
 */
#include "plugin_host/binary_messenger.h"

namespace plugin_host {

BinaryMessenger::BinaryMessenger(PluginHostMessengerRef messenger) : m_messenger(messenger) {}

BinaryMessenger::~BinaryMessenger() {
    // Unhooks every channel this object installed, so the C messenger never calls into handlers
    // that are freed along with it.
    for (const auto& [channel, handler] : m_handlers)
        PluginHostMessengerSetCallback(m_messenger, channel.c_str(), nullptr, nullptr);
}

void BinaryMessenger::setMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
    if (!handler) {
        PluginHostMessengerSetCallback(m_messenger, channel.c_str(), nullptr, nullptr);
        m_handlers.erase(channel);
        return;
    }
    // The heap copy keeps the address given to the C side fixed for as long as the stored pointer
    // lives, whatever the container does with its entries.
    auto stored = std::make_unique<BinaryMessageHandler>(std::move(handler));
    PluginHostMessengerSetCallback(m_messenger, channel.c_str(), &BinaryMessenger::onMessage,
                                   stored.get());
    m_handlers[channel] = std::move(stored);
}

void BinaryMessenger::onMessage(PluginHostMessengerRef messenger, const PluginHostMessage* message,
                                void* userData) {
    const PluginHostResponseHandle* handle = message->response_handle;
    // Shared by every copy of the reply, so a second answer from any copy stops here instead of
    // reaching the C side.
    auto answered = std::make_shared<bool>(false);
    const BinaryReply reply = [messenger, handle, answered](const uint8_t* data, size_t size) {
        if (*answered)
            return;
        *answered = true;
        PluginHostMessengerSendResponse(messenger, handle, data, size);
    };
    // No exception may cross into the host's C code; whatever a handler throws, the
    // sender still gets its answer.
    try {
        // A copy: the handler may replace itself while it runs.
        const BinaryMessageHandler handler = *static_cast<BinaryMessageHandler*>(userData);
        handler(message->message, message->message_size, reply);
    } catch (...) {
        reply(nullptr, 0);
    }
}

} // namespace plugin_host
