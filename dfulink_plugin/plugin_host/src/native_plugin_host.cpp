#include "plugin_host/native_plugin_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace plugin_host {

NativePluginHost::NativePluginHost() : m_registrar(PluginHostRegistrarCreate()) {}

NativePluginHost::~NativePluginHost() {
    PluginHostRegistrarDestroy(m_registrar);
}

QStringList NativePluginHost::defaultFolders() {
    // Never the current folder, the executable's folder or a library search path: a
    // library planted there would run inside the program.
    QStringList folders;
#ifdef PLUGIN_HOST_INSTALLED_PLUGINS
    const QDir executableDir(QCoreApplication::applicationDirPath());
    folders.append(
        QDir::cleanPath(executableDir.filePath(QStringLiteral(PLUGIN_HOST_INSTALLED_PLUGINS))));
#endif
#ifdef PLUGIN_HOST_BUILD_TREE_PLUGINS
    folders.append(QStringLiteral(PLUGIN_HOST_BUILD_TREE_PLUGINS));
#endif
    return folders;
}

void NativePluginHost::load(const QString& baseName, const char* exportName,
                            const QStringList& folders) {
    QStringList failures;
    for (const QString& folder : folders) {
        // QLibrary objects only refer to the loaded library; letting this one go does
        // not unload it.
        QLibrary library(QDir(folder).filePath(baseName));
        if (!library.load()) {
            failures.append(library.errorString());
            continue;
        }
        using Register = void (*)(PluginHostRegistrarRef);
        const auto registerWith = reinterpret_cast<Register>(library.resolve(exportName));
        if (!registerWith)
            throw PluginLoadException(library.errorString());
        registerWith(m_registrar);
        return;
    }
    throw PluginLoadException(
        QStringLiteral("Cannot load %1: %2").arg(baseName, failures.join(QStringLiteral("; "))));
}

} // namespace plugin_host
