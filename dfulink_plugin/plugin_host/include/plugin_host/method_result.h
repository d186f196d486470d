#pragma once

#include "plugin_host/encodable_value.h"

#include <string>

namespace plugin_host {

// The answer to one method call. Only the first answer counts; a result destroyed
// without an answer answers "not implemented", so that no caller waits forever.
class MethodResult {
public:
    MethodResult() = default;
    virtual ~MethodResult() = default;
    MethodResult(const MethodResult&) = delete;
    MethodResult& operator=(const MethodResult&) = delete;

    void success(const EncodableValue& result = EncodableValue());
    void error(const std::string& code, const std::string& message = std::string(),
               const EncodableValue& details = EncodableValue());
    void notImplemented();

protected:
    bool answered() const { return m_answered; }
    virtual void successInternal(const EncodableValue& result) = 0;
    virtual void errorInternal(const std::string& code, const std::string& message,
                               const EncodableValue& details) = 0;
    virtual void notImplementedInternal() = 0;

private:
    bool take();

    bool m_answered = false;
};

} // namespace plugin_host
