#include "dfulink_plugin.h"

#include "plugin_host/method_channel.h"

#include <memory>

namespace dfulink {

DfulinkPlugin::~DfulinkPlugin() = default;

void DfulinkPlugin::registerWithRegistrar(plugin_host::PluginRegistrar* registrar) {
    const auto channel = std::make_unique<plugin_host::MethodChannel>(
        registrar->messenger(), "dfulink", &plugin_host::StandardMethodCodec::instance());
    auto plugin = std::make_unique<DfulinkPlugin>();
    channel->setMethodCallHandler(
        [](const plugin_host::MethodCall&, std::unique_ptr<plugin_host::MethodResult> result) {
            result->notImplemented();
        });
    registrar->addPlugin(std::move(plugin));
    // The channel object goes here; its handler stays with the registrar's messenger.
}

} // namespace dfulink
