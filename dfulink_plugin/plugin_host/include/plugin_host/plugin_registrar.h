#pragma once

#include "plugin_host/binary_messenger.h"
#include "plugin_host/plugin_host_c_api.h"

#include <map>
#include <memory>
#include <vector>

namespace plugin_host {

// Base of every plug-in object; the registrar wrapper owns and destroys them.
class Plugin {
public:
    virtual ~Plugin() = default;
};

// The C++ wrapper of one registrar handle: its messenger and the plug-ins added to it.
class PluginRegistrar {
public:
    explicit PluginRegistrar(PluginHostRegistrarRef registrar);
    virtual ~PluginRegistrar();
    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    PluginHostRegistrarRef registrar() const { return m_registrar; }
    BinaryMessenger* messenger() { return &m_messenger; }

    void addPlugin(std::unique_ptr<Plugin> plugin);

private:
    PluginHostRegistrarRef m_registrar;
    BinaryMessenger m_messenger;
    // Declared after the messenger: plug-ins go first and may still use it.
    std::vector<std::unique_ptr<Plugin>> m_plugins;
};

// The process-wide map from registrar handles to their wrappers. A wrapper is made on
// first use of a handle and destroyed, with its plug-ins, when the host destroys the
// registrar.
class PluginRegistrarManager {
public:
    static PluginRegistrarManager& instance();

    PluginRegistrar* getRegistrar(PluginHostRegistrarRef registrar);

    size_t registrarCount() const { return m_registrars.size(); }

private:
    PluginRegistrarManager() = default;
    static void onRegistrarDestroyed(PluginHostRegistrarRef registrar);

    std::map<PluginHostRegistrarRef, std::unique_ptr<PluginRegistrar>> m_registrars;
};

} // namespace plugin_host
