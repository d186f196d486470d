#pragma once

#include "command.h"

#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrelle::cli {

// Where `flash` takes its image from.
struct FlashSource {
    enum class Kind { file, version, latest };
    Kind kind = Kind::latest;
    QString file;  // file
    int major = 0; // version
    int minor = 0;
    int patch = 0;
};

// DEVICE of a device already in DFU mode: "dfu:VVVV:PPPP", 4 lowercase hex digits each.
struct DfuDeviceId {
    quint16 vendorId = 0;
    quint16 productId = 0;
};
std::optional<DfuDeviceId> parseDfuDeviceId(const QString& device);

namespace commands {

// flash DEVICE (--file PATH | --version X.Y.Z | --latest) [--host HOST] [--no-backup]
struct Flash {
    QString device;
    FlashSource source;
    std::optional<QString> firmwareHost; // --host; the built-in host when none
    bool skipBackup = false;             // --no-backup

    static const CommandHelp& help();
    static Parsed<Flash> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(Flash options, CommandContext context);
    // A flash lets its write end when asked to stop.
    RunNeeds needs() const { return {.catchStop = true, .network = true}; }
};

} // namespace commands
} // namespace vantrelle::cli
