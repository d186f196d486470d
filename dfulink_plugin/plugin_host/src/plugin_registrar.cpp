#include "plugin_host/plugin_registrar.h"

namespace plugin_host {

PluginRegistrar::PluginRegistrar(PluginHostRegistrarRef registrar)
    : m_registrar(registrar), m_messenger(PluginHostRegistrarGetMessenger(registrar)) {}

PluginRegistrar::~PluginRegistrar() {
    // Last added, first gone: a later plug-in may rely on an earlier one.
    while (!m_plugins.empty())
        m_plugins.pop_back();
}

void PluginRegistrar::addPlugin(std::unique_ptr<Plugin> plugin) {
    m_plugins.push_back(std::move(plugin));
}

PluginRegistrarManager& PluginRegistrarManager::instance() {
    static PluginRegistrarManager manager;
    return manager;
}

PluginRegistrar* PluginRegistrarManager::getRegistrar(PluginHostRegistrarRef registrar) {
    if (!registrar)
        return nullptr;
    auto& wrapper = m_registrars[registrar];
    if (!wrapper) {
        wrapper = std::make_unique<PluginRegistrar>(registrar);
        PluginHostRegistrarAddDestructionHandler(registrar,
                                                 &PluginRegistrarManager::onRegistrarDestroyed);
    }
    return wrapper.get();
}

void PluginRegistrarManager::onRegistrarDestroyed(PluginHostRegistrarRef registrar) {
    auto& registrars = instance().m_registrars;
    const auto found = registrars.find(registrar);
    if (found == registrars.end())
        return;
    // Out of the map before it dies, so nothing finds a half-destroyed wrapper.
    const std::unique_ptr<PluginRegistrar> wrapper = std::move(found->second);
    registrars.erase(found);
}

} // namespace plugin_host
