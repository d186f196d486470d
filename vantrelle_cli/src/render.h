#pragma once

#include "devices/stepbox/backup/pad_settings.h"
#include "devices/stepbox/backup/preset_library.h"
#include "devices/stepbox/models/arrow_state.h"
#include "devices/stepbox/models/arrow_threshold_curve.h"
#include "devices/stepbox/models/pending_change.h"
#include "devices/stepbox/models/power_stats.h"
#include "dfu_device.h"
#include "firmware_update/state/update_state.h"
#include "devices/models/device_type.h"
#include "devices/models/online_version.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// Text and JSON forms of what the commands print. JSON field names are the models' own,
// so that a script reads `serialNumber` where the code says serialNumber.
namespace vantrelle::cli {

// Shared with the settings files, which use the same field names and number forms.
using devices::deviceTypeName;
using devices::formatReal;
using devices::toJson;
using devices::wireReal;

// `text` with every control character (C0, DEL, C1) written as \xHH ("\x1b", "\x9d"), and
// every invisible formatting character (zero-width, direction marks and overrides) as
// \uHHHH, so that text from a pad, a USB device or a file cannot move the cursor, retitle
// the terminal, write to the clipboard, hide itself or reorder the line. Line feeds and
// tabs stay with `keepLineBreaks` (messages of several lines).
QString escapeControls(const QString& text, bool keepLineBreaks = false);

// A diagnostic line kept on one line: when it has line breaks, each run of white space
// (the breaks and the indentation around them) becomes one space. The device stack names a
// port over several indented lines ("    tcp[\n      address:...]"), which would otherwise
// break the line in two.
QString oneLine(const QString& text);

// "alias", "sensorProfile", ...
QString pendingChangeName(devices::PendingChange change);

// What discovery tells about one device, and the alias of a Stepbox.
struct DeviceSummary {
    QString id;
    devices::DeviceType deviceType = devices::DeviceType::unknown;
    quint32 serialNumber = 0;
    QString version;
    bool isStepbox = false;
    std::optional<QString> alias; // absent for a Stepbox whose alias could not be read
};

QJsonObject toJson(const DeviceSummary& device);
QStringList tableRow(const DeviceSummary& device);
QString infoText(const DeviceSummary& device);

QJsonObject toJson(const devices::ArrowState& state);
QString toText(const devices::ArrowState& state);

QString toText(const devices::ArrowThresholdCurve& curve);

QJsonObject toJson(const devices::PowerStats& stats);
QString toText(const devices::PowerStats& stats);

QJsonArray toJson(const std::vector<devices::PendingChange>& changes);
// One name per line, or "none".
QString toText(const std::vector<devices::PendingChange>& changes);

// "dfu:0483:df11": how 'flash' names a device in DFU mode.
QString dfuDeviceId(const dfulink::DfuDevice& device);
// The hexadecimal identifiers as 4-digit texts, as the device's text form shows them.
QJsonObject toJson(const dfulink::DfuDevice& device);
QStringList tableRow(const dfulink::DfuDevice& device);

QJsonObject toJson(const devices::OnlineVersion& version);
QStringList tableRow(const devices::OnlineVersion& version);

// {"name", "kind" ("preset" or "backup"), "path", "date", "deviceType", "serialNumber",
// "version", "updateTo", "alias"} from the file, or "problem" when it cannot be read.
QJsonObject toJson(const devices::PresetEntry& entry);
// Name, kind, serial number, versions ("1.2.12 -> 1.3.0" for a backup), date, alias.
QStringList tableRow(const devices::PresetEntry& entry);

// One update state as people read it: "[3/5] Erasing flash 40%"; empty for idle and
// failed states (a failure goes to standard error).
QString updateLine(const firmware::UpdateState& state);
// {"step", "totalSteps", "stepName", "progress" (null while unknown), "done", "message" (the
// utility's last line)}; empty for idle and failed states.
QJsonObject toJson(const firmware::UpdateState& state);

// Columns padded to their widest cell, two spaces apart; the last column is left as it
// is, as it holds free text such as an alias.
QString formatTable(const QList<QStringList>& rows);

// A compact JSON document and a newline; controls beyond what JSON requires (DEL, C1) and
// the invisible formatting characters are written as \u escapes too.
QString jsonLine(const QJsonObject& object);
QString jsonLine(const QJsonArray& array);

} // namespace vantrelle::cli
