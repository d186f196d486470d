/*
 * Implements the C plug-in interface with plain C++ structs behind the opaque handles. A registrar
 * owns its messenger and its destruction handlers, and a messenger keeps one callback per channel
 * name plus one heap record per answer still owed. PluginHostMessengerSend creates that record and
 * hands its address to the callback as the response handle. PluginHostMessengerSendResponse looks
 * the address up, removes the record and calls the sender's reply with it.
 */
#include "plugin_host/plugin_host_c_api.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct PluginHostResponseHandle {
    PluginHostReplyCallback reply;
    void* userData;
};

struct PluginHostMessenger {
    struct Entry {
        PluginHostMessageCallback callback;
        void* userData;
    };
    // std::less<> lets lookups by const char* compare directly, without first building a
    // std::string.
    std::map<std::string, Entry, std::less<>> callbacks;
    // Answers still owed, keyed by the handle given out. Looking a handle up before
    // using it makes a second answer, or a stray pointer, harmless.
    std::map<const PluginHostResponseHandle*, std::unique_ptr<PluginHostResponseHandle>> pending;
};

struct PluginHostRegistrar {
    PluginHostMessenger messenger;
    std::vector<PluginHostRegistrarDestructionHandler> destructionHandlers;
};

extern "C" {

PluginHostMessengerRef PluginHostRegistrarGetMessenger(PluginHostRegistrarRef registrar) {
    return registrar ? &registrar->messenger : nullptr;
}

void PluginHostRegistrarAddDestructionHandler(PluginHostRegistrarRef registrar,
                                              PluginHostRegistrarDestructionHandler handler) {
    if (!registrar || !handler)
        return;
    auto& handlers = registrar->destructionHandlers;
    if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end())
        handlers.push_back(handler);
}

void PluginHostMessengerSetCallback(PluginHostMessengerRef messenger, const char* channel,
                                    PluginHostMessageCallback callback, void* user_data) {
    if (!messenger || !channel)
        return;
    if (callback)
        messenger->callbacks[channel] = PluginHostMessenger::Entry{callback, user_data};
    else
        messenger->callbacks.erase(std::string(channel));
}

bool PluginHostMessengerSendResponse(PluginHostMessengerRef messenger,
                                     const PluginHostResponseHandle* handle, const uint8_t* data,
                                     size_t data_size) {
    if (!messenger)
        return false;
    const auto found = messenger->pending.find(handle);
    if (found == messenger->pending.end())
        return false;
    // Taken out of the map before the reply runs, so a reply that answers the same handle again
    // finds nothing and gets false; the record itself lives until this function returns.
    const std::unique_ptr<PluginHostResponseHandle> owed = std::move(found->second);
    messenger->pending.erase(found);
    if (owed->reply)
        owed->reply(data_size > 0 ? data : nullptr, data_size, owed->userData);
    return true;
}

PluginHostRegistrarRef PluginHostRegistrarCreate(void) {
    // Paired with the delete in PluginHostRegistrarDestroy. The messenger is a member, so the
    // address PluginHostRegistrarGetMessenger returns is valid exactly as long as the registrar.
    return new PluginHostRegistrar();
}

void PluginHostRegistrarDestroy(PluginHostRegistrarRef registrar) {
    if (!registrar)
        return;
    // A handler may add another one while it runs; index, do not iterate.
    for (size_t i = 0; i < registrar->destructionHandlers.size(); ++i)
        registrar->destructionHandlers[i](registrar);
    delete registrar;
}

bool PluginHostMessengerHasCallback(PluginHostMessengerRef messenger, const char* channel) {
    return messenger && channel && messenger->callbacks.find(channel) != messenger->callbacks.end();
}

bool PluginHostMessengerSend(PluginHostMessengerRef messenger, const char* channel,
                             const uint8_t* message, size_t message_size,
                             PluginHostReplyCallback reply, void* user_data) {
    if (!messenger || !channel)
        return false;
    const auto found = messenger->callbacks.find(channel);
    if (found == messenger->callbacks.end()) {
        if (reply)
            reply(nullptr, 0, user_data);
        return false;
    }
    // Copied: the callback may replace or remove itself while it runs.
    const PluginHostMessenger::Entry entry = found->second;
    auto owed =
        std::make_unique<PluginHostResponseHandle>(PluginHostResponseHandle{reply, user_data});
    const PluginHostResponseHandle* handle = owed.get();
    // Registered before the callback runs, so the callback may answer during the call itself, and
    // the reply then runs before Send returns.
    messenger->pending.emplace(handle, std::move(owed));

    const PluginHostMessage delivered{sizeof(PluginHostMessage), channel, message, message_size,
                                      handle};
    entry.callback(messenger, &delivered, entry.userData);
    return true;
}

} // extern "C"
