#pragma once

#include "comms/tcp/tcp_comm_port_finder.h"
#include "devices/stepbox/models/arrow_direction.h"
#include "devices/stepbox/stepbox_device.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

namespace vantrelle::cli {

// Exit codes, as scripts expect them from git and friends.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1; // the device, the network or the DFU utility failed
inline constexpr int kExitUsage = 2;   // the command line is wrong; nothing was sent

enum class CommandKind {
    list,
    info,
    alias,
    power,
    pending,
    save,
    discard,
    bootloader,
    state,
    curve,
    backup,
    restore,
    dfuList,
    firmwareList,
    flash,
    presetList,
    presetSave,
    presetApply,
    presetDelete,
    overlay,
};

// Where `flash` takes its image from.
struct FlashSource {
    enum class Kind { file, version, latest };
    Kind kind = Kind::latest;
    QString file;  // file
    int major = 0; // version
    int minor = 0;
    int patch = 0;
};

// What `curve DEVICE ARROW ...` should change; `none` only prints the curve.
struct CurveEdit {
    enum class Kind { none, add, move, remove };
    Kind kind = Kind::none;
    int index = 0; // move, remove
    double position = 0;
    double force = 0;
};

struct GlobalOptions {
    std::vector<devices::TcpCommPortFinder::Endpoint> endpoints;
    bool noSerial = false;
    // Look for pads on every serial port, not only on a pad's USB serial ports.
    bool allPorts = false;
    bool json = false;
    // A virtual pad, its simulated bootloader and a local catalogue, served in-process.
    bool demo = false;
};

// One fully checked command line: every value is in its range, so running it can only
// fail on what the device, the network or the utility answers.
struct Invocation {
    GlobalOptions global;
    CommandKind command = CommandKind::list;
    QString device;
    std::optional<QString> newAlias;
    devices::ArrowDirection arrow = devices::ArrowDirection::left;
    bool watch = false;
    int intervalMs = 100;
    CurveEdit edit;
    std::optional<QString> firmwareHost;
    FlashSource flashSource;
    bool skipBackup = false; // flash --no-backup
    // backup: where to write (standard output when empty); restore: what to read
    QString settingsFile;
    bool restoreAlias = false;     // restore, preset apply --alias
    bool saveAfterRestore = false; // restore, preset apply --save
    QString presetName;            // preset save, apply, delete
    bool replacePreset = false;    // preset save --replace
    bool idsOnly = false;          // list --ids, preset list --names
    // overlay --listen: where the stream overlay listens (checked text, "ADDR:PORT");
    // empty for this machine only, on the usual port
    QString listen;
};

// Text to print instead of running anything: help and version on standard output with
// exit code 0, usage errors on standard error with exit code 2.
struct ImmediateExit {
    QString text;
    int exitCode = kExitSuccess;
};

using ParsedArguments = std::variant<Invocation, ImmediateExit>;

// `arguments` as QCoreApplication::arguments() gives them, the program name first.
ParsedArguments parseArguments(const QStringList& arguments);

// DEVICE of a device already in DFU mode: "dfu:VVVV:PPPP", 4 lowercase hex digits each.
struct DfuDeviceId {
    quint16 vendorId = 0;
    quint16 productId = 0;
};
std::optional<DfuDeviceId> parseDfuDeviceId(const QString& device);

using devices::kMaxAliasBytes;

} // namespace vantrelle::cli
