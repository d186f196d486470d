/* The host's plug-in interface: what a native plug-in library may call, and what the
 * program that hosts plug-ins calls. Plain C so that plug-ins built by any compiler can
 * use it. Everything runs on the host's one platform thread. */
#ifndef PLUGIN_HOST_C_API_H
#define PLUGIN_HOST_C_API_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(PLUGIN_HOST_BUILDING)
#define PLUGIN_HOST_EXPORT __declspec(dllexport)
#else
#define PLUGIN_HOST_EXPORT __declspec(dllimport)
#endif
#else
#define PLUGIN_HOST_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles. A registrar lives from PluginHostRegistrarCreate to
 * PluginHostRegistrarDestroy; its messenger lives exactly as long. */
typedef struct PluginHostRegistrar* PluginHostRegistrarRef;
typedef struct PluginHostMessenger* PluginHostMessengerRef;
typedef struct PluginHostResponseHandle PluginHostResponseHandle;

/* One incoming message. `response_handle` is answered at most once with
 * PluginHostMessengerSendResponse; the pointers are valid during the callback only. */
typedef struct {
    size_t struct_size;
    const char* channel;
    const uint8_t* message;
    size_t message_size;
    const PluginHostResponseHandle* response_handle;
} PluginHostMessage;

typedef void (*PluginHostMessageCallback)(PluginHostMessengerRef messenger,
                                          const PluginHostMessage* message, void* user_data);
typedef void (*PluginHostRegistrarDestructionHandler)(PluginHostRegistrarRef registrar);
typedef void (*PluginHostReplyCallback)(const uint8_t* reply, size_t reply_size, void* user_data);

/* --- For plug-ins ------------------------------------------------------------------ */

PLUGIN_HOST_EXPORT PluginHostMessengerRef
PluginHostRegistrarGetMessenger(PluginHostRegistrarRef registrar);

/* Calls `handler` when the registrar is destroyed, before its messenger goes away.
 * Every plug-in library has its own client library and so its own handler: handlers
 * are kept in the order added, and adding the same handler again has no effect. */
PLUGIN_HOST_EXPORT void
PluginHostRegistrarAddDestructionHandler(PluginHostRegistrarRef registrar,
                                         PluginHostRegistrarDestructionHandler handler);

/* Installs the callback for messages on `channel`, replacing any earlier one; a null
 * callback removes it. */
PLUGIN_HOST_EXPORT void PluginHostMessengerSetCallback(PluginHostMessengerRef messenger,
                                                       const char* channel,
                                                       PluginHostMessageCallback callback,
                                                       void* user_data);

/* Answers a message. An empty answer (no bytes) means "not implemented". Returns false,
 * and does nothing, for a handle that was already answered or is unknown. */
PLUGIN_HOST_EXPORT bool PluginHostMessengerSendResponse(PluginHostMessengerRef messenger,
                                                        const PluginHostResponseHandle* handle,
                                                        const uint8_t* data, size_t data_size);

/* --- For the host program ---------------------------------------------------------- */

PLUGIN_HOST_EXPORT PluginHostRegistrarRef PluginHostRegistrarCreate(void);

/* Runs the destruction handlers, then frees the registrar and its messenger. Answers
 * still owed are dropped: their reply callbacks are never called. */
PLUGIN_HOST_EXPORT void PluginHostRegistrarDestroy(PluginHostRegistrarRef registrar);

PLUGIN_HOST_EXPORT bool PluginHostMessengerHasCallback(PluginHostMessengerRef messenger,
                                                       const char* channel);

/* Delivers `message` on `channel`. `reply` is called once with the answer, possibly
 * before this returns; a channel nobody listens on is answered at once with no bytes.
 * Returns whether a callback received the message. */
PLUGIN_HOST_EXPORT bool PluginHostMessengerSend(PluginHostMessengerRef messenger,
                                                const char* channel, const uint8_t* message,
                                                size_t message_size, PluginHostReplyCallback reply,
                                                void* user_data);

#ifdef __cplusplus
}
#endif

#endif
