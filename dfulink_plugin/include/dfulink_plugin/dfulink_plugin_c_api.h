#ifndef DFULINK_PLUGIN_C_API_H
#define DFULINK_PLUGIN_C_API_H

#include "plugin_host/plugin_host_c_api.h"

#if defined(_WIN32)
#if defined(DFULINK_PLUGIN_BUILDING)
#define DFULINK_PLUGIN_EXPORT __declspec(dllexport)
#else
#define DFULINK_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define DFULINK_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's one export: the host calls it once at start-up with its registrar. */
DFULINK_PLUGIN_EXPORT void DfulinkPluginCApiRegisterWithRegistrar(PluginHostRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif
