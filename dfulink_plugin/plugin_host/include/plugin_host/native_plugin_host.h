#pragma once

#include "plugin_host/plugin_host_c_api.h"
#include "vantrelle/core/errors.h"

#include <QString>
#include <QStringList>

namespace plugin_host {

// A native plug-in library that could not be loaded or registered.
class PluginLoadException : public vantrelle::RecoverableError {
public:
    explicit PluginLoadException(QString message)
        : RecoverableError(QStringLiteral("PluginLoadException"), std::move(message)) {}
};

// The host end of native plug-ins for the program: it owns the registrar they register
// with, loads their libraries and calls their registration export. Destroying it
// destroys the registrar, and with it every registered plug-in object. The libraries
// stay mapped until the process ends: code of theirs may still be referenced.
class NativePluginHost {
public:
    NativePluginHost();
    ~NativePluginHost();
    NativePluginHost(const NativePluginHost&) = delete;
    NativePluginHost& operator=(const NativePluginHost&) = delete;

    PluginHostRegistrarRef registrar() const { return m_registrar; }

    // Where a program's plug-ins are looked for, as absolute paths: the installed
    // program's private library folder ("../lib/<arch>/vantrelle-console" from its
    // executable), then, in a development build, the build tree's plug-in folder.
    static QStringList defaultFolders();

    // Loads the library `baseName` ("dfulink_plugin"; the platform's prefix and suffix
    // are added) from the first folder that has it, and calls its export `exportName`
    // (void(PluginHostRegistrarRef)) with the registrar. Throws PluginLoadException.
    void load(const QString& baseName, const char* exportName,
              const QStringList& folders = defaultFolders());

private:
    PluginHostRegistrarRef m_registrar;
};

} // namespace plugin_host
