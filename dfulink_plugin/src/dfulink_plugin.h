#pragma once

#include "plugin_host/plugin_registrar.h"

namespace dfulink {

// The native half of the DFU component. All DFU work goes through the external
// utility, so the plug-in only keeps the "dfulink" channel registered and answers
// every call on it as not implemented.
class DfulinkPlugin : public plugin_host::Plugin {
public:
    static void registerWithRegistrar(plugin_host::PluginRegistrar* registrar);

    DfulinkPlugin() = default;
    ~DfulinkPlugin() override;
    DfulinkPlugin(const DfulinkPlugin&) = delete;
    DfulinkPlugin& operator=(const DfulinkPlugin&) = delete;
};

} // namespace dfulink
