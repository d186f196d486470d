#include "dfulink_plugin/dfulink_plugin_c_api.h"

#include "dfulink_plugin.h"

void DfulinkPluginCApiRegisterWithRegistrar(PluginHostRegistrarRef registrar) {
    // Nothing may unwind into the host's C code, and the plug-in has nothing to report:
    // a registration that fails leaves the channel unregistered.
    try {
        if (auto* wrapper = plugin_host::PluginRegistrarManager::instance().getRegistrar(registrar))
            dfulink::DfulinkPlugin::registerWithRegistrar(wrapper);
    } catch (...) {
    }
}
