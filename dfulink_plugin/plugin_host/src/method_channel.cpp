/*
 * Carries method calls over a binary messenger channel. Each incoming message gets a result object
 * bound to its reply, the bytes are decoded into a MethodCall, and the handler answers through
 * that result, which encodes the answer as a success or error envelope. MethodResult lets only the
 * first answer through. A result dropped unanswered replies with no bytes, which the other end
 * reads as not implemented.
 */
#include "plugin_host/method_channel.h"

#include <utility>

namespace plugin_host {

bool MethodResult::take() {
    // Sets the flag and reports whether it was clear, so success, error and notImplemented each
    // pass only for the first answer.
    return !std::exchange(m_answered, true);
}

void MethodResult::success(const EncodableValue& result) {
    if (take())
        successInternal(result);
}

void MethodResult::error(const std::string& code, const std::string& message,
                         const EncodableValue& details) {
    if (take())
        errorInternal(code, message, details);
}

void MethodResult::notImplemented() {
    if (take())
        notImplementedInternal();
}

namespace {

class ChannelMethodResult : public MethodResult {
public:
    ChannelMethodResult(BinaryReply reply, const StandardMethodCodec* codec)
        : m_reply(std::move(reply)), m_codec(codec) {}

    // If a handler throws after taking the result, this runs during unwinding and answers first;
    // the messenger's catch then finds the reply already used and does nothing.
    ~ChannelMethodResult() override { notImplemented(); }

protected:
    void successInternal(const EncodableValue& result) override {
        send(m_codec->encodeSuccessEnvelope(result));
    }
    void errorInternal(const std::string& code, const std::string& message,
                       const EncodableValue& details) override {
        send(m_codec->encodeErrorEnvelope(code, message, details));
    }
    void notImplementedInternal() override { m_reply(nullptr, 0); }

private:
    void send(const std::vector<uint8_t>& bytes) { m_reply(bytes.data(), bytes.size()); }

    BinaryReply m_reply;
    const StandardMethodCodec* m_codec;
};

} // namespace

MethodChannel::MethodChannel(BinaryMessenger* messenger, std::string name,
                             const StandardMethodCodec* codec)
    : m_messenger(messenger), m_name(std::move(name)), m_codec(codec) {}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
    if (!handler) {
        m_messenger->setMessageHandler(m_name, nullptr);
        return;
    }
    const StandardMethodCodec* codec = m_codec;
    m_messenger->setMessageHandler(
        m_name, [handler = std::move(handler), codec](const uint8_t* message, size_t size,
                                                      const BinaryReply& reply) {
            // Made before decoding, so that bytes that are not a valid call still get an answer.
            auto result = std::make_unique<ChannelMethodResult>(reply, codec);
            const std::optional<MethodCall> call = codec->decodeMethodCall(message, size);
            if (!call)
                return; // the result answers "not implemented" as it goes
            handler(*call, std::move(result));
        });
}

} // namespace plugin_host
