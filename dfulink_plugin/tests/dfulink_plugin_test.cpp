/*
 * Loads the built plug-in library the way a host would and drives it only through the C host API.
 * Each test resolves the exported registration function, registers on a fresh registrar, then
 * sends encoded method calls or raw bytes and reads the reply; an empty reply is the
 * not-implemented answer. Destroying the registrar must take the channel with it, separate
 * registrars must not share state, and the library must export nothing else. The last two tests
 * check how the native plug-in host finds the library by folder.
 */
#include "host_messenger.h"
#include "plugin_host/native_plugin_host.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

using plugin_host::EncodableList;
using plugin_host::EncodableValue;
using plugin_host::testing::callMethod;
using plugin_host::testing::Delivery;

const QString kLibraryPath = QStringLiteral(DFULINK_PLUGIN_PATH);
const char* const kExport = "DfulinkPluginCApiRegisterWithRegistrar";
using RegisterFunction = void (*)(PluginHostRegistrarRef);

// Uses EXPECT rather than ASSERT because gtest's fatal assertions work only in functions returning
// void. A failed load or resolve yields a null pointer, which each caller asserts against. The
// QLibrary object does not unload the library when it goes out of scope, so the returned pointer
// stays callable.
RegisterFunction resolveExport() {
    QLibrary library(kLibraryPath);
    EXPECT_TRUE(library.load()) << library.errorString().toStdString();
    return reinterpret_cast<RegisterFunction>(library.resolve(kExport));
}

// Runs after the plug-in's own destruction handler, which was added first: whatever
// the plug-in left on the messenger is still there to be seen.
bool g_channelLeftBehind = true;
// A destruction handler receives only the registrar handle, so it reports through the global.
void checkChannelGone(PluginHostRegistrarRef registrar) {
    g_channelLeftBehind =
        PluginHostMessengerHasCallback(PluginHostRegistrarGetMessenger(registrar), "dfulink");
}

TEST(DfulinkPluginTest, AnswersEveryCallOnItsChannelAsNotImplementedUntilTheRegistrarGoes) {
    const RegisterFunction registerWith = resolveExport();
    ASSERT_NE(registerWith, nullptr);
    PluginHostRegistrarRef registrar = PluginHostRegistrarCreate();
    PluginHostMessengerRef messenger = PluginHostRegistrarGetMessenger(registrar);

    registerWith(registrar);
    ASSERT_TRUE(PluginHostMessengerHasCallback(messenger, "dfulink"));

    // One call without arguments, one with a list of a string and an integer, and one with an
    // empty method name; all three must get the same answer.
    const struct {
        const char* method;
        EncodableValue arguments;
    } calls[] = {
        {"getDevices", EncodableValue()},
        {"download", EncodableList{EncodableValue("fw.bin"), EncodableValue(int64_t{0x08000000})}},
        {"", EncodableValue(true)},
    };
    for (const auto& call : calls) {
        const Delivery delivery = callMethod(messenger, "dfulink", call.method, call.arguments);
        EXPECT_TRUE(delivery.received) << call.method;
        // Exactly one reply, and an empty one, which the codec decodes as not implemented.
        EXPECT_EQ(delivery.replies, 1) << call.method;
        EXPECT_TRUE(delivery.reply.empty()) << call.method;
    }
    // Not even a well-formed call is needed for the answer.
    const Delivery garbage = plugin_host::testing::send(messenger, "dfulink", {0xde, 0xad});
    EXPECT_EQ(garbage.replies, 1);
    EXPECT_TRUE(garbage.reply.empty());
    // A name that merely begins with the plug-in's channel name reaches no callback.
    EXPECT_FALSE(callMethod(messenger, "dfulink2", "getDevices").received);

    // Starts from the failing value, so a handler that never runs cannot pass the test.
    g_channelLeftBehind = true;
    PluginHostRegistrarAddDestructionHandler(registrar, &checkChannelGone);
    PluginHostRegistrarDestroy(registrar);
    EXPECT_FALSE(g_channelLeftBehind);
}

// Two hosts' registrars (or one host started twice in a test) each get their own
// plug-in and channel.
TEST(DfulinkPluginTest, EachRegistrarGetsItsOwnPlugin) {
    const RegisterFunction registerWith = resolveExport();
    ASSERT_NE(registerWith, nullptr);
    PluginHostRegistrarRef first = PluginHostRegistrarCreate();
    PluginHostRegistrarRef second = PluginHostRegistrarCreate();
    registerWith(first);
    registerWith(second);
    // The first registrar goes before the second is used: its plug-in's teardown must leave the
    // second channel in place.
    PluginHostRegistrarDestroy(first);
    const Delivery delivery =
        callMethod(PluginHostRegistrarGetMessenger(second), "dfulink", "getDevices");
    EXPECT_TRUE(delivery.received);
    EXPECT_TRUE(delivery.reply.empty());
    PluginHostRegistrarDestroy(second);
}

TEST(DfulinkPluginTest, ExportsExactlyTheRegistrationFunction) {
    // Lists the library's defined dynamic symbols; each line nm prints is an address, a type
    // letter and a name.
    QProcess nm;
    nm.start(QStringLiteral("nm"),
             QStringList{QStringLiteral("-D"), QStringLiteral("--defined-only"), kLibraryPath});
    ASSERT_TRUE(nm.waitForFinished(30'000)) << nm.errorString().toStdString();
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    QStringList symbols;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Lines with fewer than three fields, such as the blank one after the last newline, are
        // skipped.
        if (fields.size() >= 3)
            symbols.append(QString::fromUtf8(fields.at(1) + ' ' + fields.at(2)));
    }
    // The only visible symbol may be the C registration entry, with type T (defined in the code
    // section).
    EXPECT_EQ(symbols, QStringList{QStringLiteral("T DfulinkPluginCApiRegisterWithRegistrar")});
}

TEST(NativePluginHostTest, LoadsAPluginFromTheFirstFolderThatHasIt) {
    const QString folder = QFileInfo(kLibraryPath).absolutePath();
    {
        plugin_host::NativePluginHost host;
        // The plug-in is named without prefix or suffix, and the first folder does not exist, so
        // the search must go on to the second.
        host.load(QStringLiteral("dfulink_plugin"), kExport,
                  QStringList{QStringLiteral("/nonexistent"), folder});
        const Delivery delivery =
            callMethod(PluginHostRegistrarGetMessenger(host.registrar()), "dfulink", "getDevices");
        EXPECT_TRUE(delivery.received);
        EXPECT_TRUE(delivery.reply.empty());
    }
    // A second host, made after the first is destroyed: an unknown name and a missing export must
    // both throw.
    plugin_host::NativePluginHost host;
    EXPECT_THROW(host.load(QStringLiteral("no_such_plugin"), kExport, QStringList{folder}),
                 plugin_host::PluginLoadException);
    EXPECT_THROW(host.load(QStringLiteral("dfulink_plugin"), "NoSuchExport", QStringList{folder}),
                 plugin_host::PluginLoadException);
    // Neither failed load may leave a callback registered on this host's messenger.
    EXPECT_FALSE(PluginHostMessengerHasCallback(PluginHostRegistrarGetMessenger(host.registrar()),
                                                "dfulink"));
}

TEST(NativePluginHostTest, LooksOnlyInThePrivateFolderAndTheBuildTree) {
    const QStringList folders = plugin_host::NativePluginHost::defaultFolders();
    ASSERT_EQ(folders.size(), 2);
    // The installed program's private folder, next to its bin/.
    EXPECT_TRUE(folders.at(0).endsWith(QStringLiteral("/vantrelle-console")));
    EXPECT_FALSE(folders.at(0).contains(QStringLiteral("..")));
    // Where this build put the plug-in.
    EXPECT_EQ(QDir(folders.at(1)), QDir(QFileInfo(kLibraryPath).path()));
    // Every folder must be absolute and must differ from both the executable's directory and the
    // working directory.
    for (const QString& folder : folders) {
        EXPECT_TRUE(QDir::isAbsolutePath(folder)) << folder.toStdString();
        EXPECT_NE(QDir(folder), QDir(QCoreApplication::applicationDirPath()));
        EXPECT_NE(QDir(folder), QDir::current());
    }
}

} // namespace
