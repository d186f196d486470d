/*
 * Host-side helpers that send one message through the C messenger and record what comes back, so a
 * test can tell an untaken message from no reply, one reply or several; callMethod first encodes a
 * method call with the standard codec.
 */
#pragma once

#include "plugin_host/plugin_host_c_api.h"
#include "plugin_host/standard_method_codec.h"

#include <optional>
#include <string>
#include <vector>

namespace plugin_host::testing {

// What a host-side sender saw for one message.
struct Delivery {
    bool received = false; // a callback took the message
    int replies = 0;
    std::vector<uint8_t> reply;
};

inline void recordReply(const uint8_t* data, size_t size, void* userData) {
    auto* delivery = static_cast<Delivery*>(userData);
    // Replies are counted rather than flagged, so a second answer to one message shows as replies
    // == 2, with the last bytes kept.
    ++delivery->replies;
    delivery->reply.assign(data, data + size);
}

inline Delivery send(PluginHostMessengerRef messenger, const std::string& channel,
                     const std::vector<uint8_t>& message) {
    Delivery delivery;
    delivery.received = PluginHostMessengerSend(messenger, channel.c_str(), message.data(),
                                                message.size(), &recordReply, &delivery);
    return delivery;
}

inline Delivery callMethod(PluginHostMessengerRef messenger, const std::string& channel,
                           const std::string& method, EncodableValue arguments = EncodableValue()) {
    return send(
        messenger, channel,
        StandardMethodCodec::instance().encodeMethodCall(MethodCall(method, std::move(arguments))));
}

} // namespace plugin_host::testing
