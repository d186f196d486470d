/*
 * Tests the host C API and its C++ wrappers without a real plug-in. A message on a channel with no
 * callback is answered at once with an empty reply. A response handle answers exactly once, and
 * handles never answered are freed silently with the registrar. The manager keeps one wrapper per
 * C handle and deletes that wrapper's plug-ins with its handle, and a method channel turns every
 * handler outcome, including no answer and a throw, into exactly one encoded reply.
 */
#include "host_messenger.h"
#include "plugin_host/method_channel.h"
#include "plugin_host/plugin_registrar.h"

#include <gtest/gtest.h>
#include <memory>

namespace plugin_host {
namespace {

using testing::callMethod;
using testing::Delivery;
using testing::send;

// Sets a flag the test owns when it is destroyed, so a test can see when the registrar deleted it.
class FlagPlugin : public Plugin {
public:
    explicit FlagPlugin(bool* destroyed) : m_destroyed(destroyed) {}
    ~FlagPlugin() override { *m_destroyed = true; }

private:
    bool* m_destroyed;
};

// Owns one C registrar for a test. destroy() ends it at a point the test chooses.
struct Registrar {
    PluginHostRegistrarRef ref = PluginHostRegistrarCreate();
    ~Registrar() { destroy(); }
    void destroy() {
        PluginHostRegistrarDestroy(ref);
        ref = nullptr;
    }
    PluginHostMessengerRef messenger() const { return PluginHostRegistrarGetMessenger(ref); }
};

TEST(PluginHostTest, AChannelNobodyListensOnIsAnsweredEmptyAtOnce) {
    Registrar registrar;
    const Delivery delivery = send(registrar.messenger(), "nobody", {1, 2, 3});
    EXPECT_FALSE(delivery.received);
    EXPECT_EQ(delivery.replies, 1);
    EXPECT_TRUE(delivery.reply.empty());
}

TEST(PluginHostTest, AHandleIsAnsweredOnceAndOwedAnswersAreDroppedWithTheRegistrar) {
    Registrar registrar;
    // Static because a callback passed as a plain function pointer cannot capture. It keeps the
    // handle of the latest message.
    static const PluginHostResponseHandle* kept = nullptr;
    PluginHostMessengerSetCallback(
        registrar.messenger(), "later",
        [](PluginHostMessengerRef, const PluginHostMessage* message, void*) {
            kept = message->response_handle;
        },
        nullptr);

    Delivery first = send(registrar.messenger(), "later", {});
    EXPECT_TRUE(first.received);
    // The callback only stored the handle, so no answer has arrived yet.
    EXPECT_EQ(first.replies, 0);
    const uint8_t answer[] = {42};
    EXPECT_TRUE(PluginHostMessengerSendResponse(registrar.messenger(), kept, answer, 1));
    EXPECT_EQ(first.replies, 1);
    EXPECT_EQ(first.reply, std::vector<uint8_t>{42});
    // The first answer spends the handle: a second answer is refused and reaches no one.
    EXPECT_FALSE(PluginHostMessengerSendResponse(registrar.messenger(), kept, answer, 1));
    EXPECT_EQ(first.replies, 1);

    // Never answered: freed with the registrar, without calling back (LeakSanitizer
    // would see a lost handle).
    Delivery second = send(registrar.messenger(), "later", {});
    registrar.destroy();
    // Zero replies here, unlike the immediate empty reply on a channel nobody listens on.
    EXPECT_EQ(second.replies, 0);
}

TEST(PluginRegistrarManagerTest, OneWrapperPerHandleDestroyedWithItsPlugins) {
    auto& manager = PluginRegistrarManager::instance();
    // The manager is one instance shared by all tests, so counts are taken relative to what it
    // already held.
    const size_t before = manager.registrarCount();
    Registrar a;
    Registrar b;
    PluginRegistrar* wrapperA = manager.getRegistrar(a.ref);
    // The same handle always maps to the same wrapper, and a different handle gets its own.
    EXPECT_EQ(manager.getRegistrar(a.ref), wrapperA);
    EXPECT_NE(manager.getRegistrar(b.ref), wrapperA);
    EXPECT_EQ(manager.registrarCount(), before + 2);

    bool destroyedA = false;
    bool destroyedB = false;
    wrapperA->addPlugin(std::make_unique<FlagPlugin>(&destroyedA));
    manager.getRegistrar(b.ref)->addPlugin(std::make_unique<FlagPlugin>(&destroyedB));
    // The channel is a temporary that is gone by the end of this statement, yet the callback it
    // set is still on the messenger afterwards.
    MethodChannel(wrapperA->messenger(), "a", &StandardMethodCodec::instance())
        .setMethodCallHandler(
            [](const MethodCall&, std::unique_ptr<MethodResult> result) { result->success(); });
    EXPECT_TRUE(PluginHostMessengerHasCallback(a.messenger(), "a"));

    // Destroying one handle deletes only the plug-ins of its own wrapper and removes that wrapper
    // from the count.
    a.destroy();
    EXPECT_TRUE(destroyedA);
    EXPECT_FALSE(destroyedB);
    EXPECT_EQ(manager.registrarCount(), before + 1);
    b.destroy();
    EXPECT_TRUE(destroyedB);
    EXPECT_EQ(manager.registrarCount(), before);
}

TEST(MethodChannelTest, AnswersThroughTheCodecAndNeverLeavesACallerWaiting) {
    Registrar registrar;
    PluginRegistrar* wrapper = PluginRegistrarManager::instance().getRegistrar(registrar.ref);
    {
        // The handler outlives the channel object that installed it.
        const MethodChannel channel(wrapper->messenger(), "calc", &StandardMethodCodec::instance());
        channel.setMethodCallHandler(
            [](const MethodCall& call, std::unique_ptr<MethodResult> result) {
                if (call.method() == "echo")
                    result->success(call.arguments());
                else if (call.method() == "fail")
                    result->error("bad", "it failed", EncodableValue(1));
                else if (call.method() == "throw")
                    throw std::runtime_error("handler bug");
                else if (call.method() == "twice") {
                    result->success(EncodableValue(1));
                    result->success(EncodableValue(2));
                }
                // anything else: the result is dropped unanswered
            });
    }
    const auto& codec = StandardMethodCodec::instance();
    const auto decode = [&codec](const Delivery& d) {
        EXPECT_EQ(d.replies, 1);
        return codec.decodeEnvelope(d.reply.data(), d.reply.size()).value();
    };
    const PluginHostMessengerRef messenger = registrar.messenger();

    const auto echo = decode(callMethod(messenger, "calc", "echo", EncodableValue("x")));
    EXPECT_EQ(echo.kind, MethodReply::Kind::Success);
    EXPECT_EQ(echo.value, EncodableValue("x"));
    const auto fail = decode(callMethod(messenger, "calc", "fail"));
    EXPECT_EQ(fail.kind, MethodReply::Kind::Error);
    EXPECT_EQ(fail.errorMessage, "it failed");
    // When a handler succeeds twice, only the first success reaches the caller.
    EXPECT_EQ(decode(callMethod(messenger, "calc", "twice")).value, EncodableValue(1));
    // A result dropped unanswered, a handler that throws, and bytes that do not decode as a method
    // call all come back as not implemented, never as silence.
    EXPECT_EQ(decode(callMethod(messenger, "calc", "dropped")).kind,
              MethodReply::Kind::NotImplemented);
    EXPECT_EQ(decode(callMethod(messenger, "calc", "throw")).kind,
              MethodReply::Kind::NotImplemented);
    EXPECT_EQ(decode(send(messenger, "calc", {0xff, 0x00})).kind,
              MethodReply::Kind::NotImplemented);
}

} // namespace
} // namespace plugin_host
