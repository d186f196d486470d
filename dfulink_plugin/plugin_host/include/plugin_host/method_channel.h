#pragma once

#include "plugin_host/binary_messenger.h"
#include "plugin_host/method_call.h"
#include "plugin_host/method_result.h"
#include "plugin_host/standard_method_codec.h"

#include <functional>
#include <memory>
#include <string>

namespace plugin_host {

using MethodCallHandler =
    std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

// Method calls on one named channel of a messenger. The installed handler belongs to
// the messenger: it stays after this object is gone, for the life of the registrar.
class MethodChannel {
public:
    MethodChannel(BinaryMessenger* messenger, std::string name, const StandardMethodCodec* codec);

    const std::string& name() const { return m_name; }

    // A call that cannot be decoded is answered "not implemented" without reaching the
    // handler. A null handler removes it.
    void setMethodCallHandler(MethodCallHandler handler) const;

private:
    BinaryMessenger* m_messenger;
    std::string m_name;
    const StandardMethodCodec* m_codec;
};

} // namespace plugin_host
