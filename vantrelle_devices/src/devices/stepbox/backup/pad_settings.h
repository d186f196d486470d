#pragma once

#include "devices/stepbox/models/arrow_direction.h"
#include "devices/stepbox/models/arrow_threshold_curve.h"
#include "devices/stepbox/stepbox_device.h"
#include "devices/models/device_type.h"
#include "vantrelle/core/errors.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <array>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

// A pad's own settings as a file: who the pad was and its four threshold curves. The
// JSON uses the field names of vantrelle-cli's --json output, so a backup reads like the
// `info` and `curve` answers put together.
namespace vantrelle::devices {

// Raised whenever the file's layout changes in a way an older reader would get wrong.
inline constexpr int kPadSettingsFormatVersion = 1;

// Pad values travel as single precision. Writing the widened double would give
// 0.3799999952316284 for a point entered as 0.38; formatReal is the shortest decimal that
// reads back to the same single, and wireReal that decimal as a double.
QString formatReal(double value);
double wireReal(double value);
// Whether two values are the same once the pad has stored them.
bool sameOnPad(double a, double b);

// "stepbox", "unknown": the type's name without its enum prefix.
QString deviceTypeName(DeviceType type);

QJsonObject toJson(const ArrowThresholdCurve& curve);

struct PadSettings {
    QString deviceType = QStringLiteral("stepbox");
    quint32 serialNumber = 0;
    QString version;
    std::optional<QString> alias;              // absent when the pad's alias could not be read
    std::array<ArrowThresholdCurve, 4> curves; // in kArrowDirections order
    // In a backup taken before an update: the version (or the local file) it installed.
    std::optional<QString> updateTo;

    const ArrowThresholdCurve& curve(ArrowDirection direction) const {
        return curves[static_cast<std::size_t>(direction)];
    }
    ArrowThresholdCurve& curve(ArrowDirection direction) {
        return curves[static_cast<std::size_t>(direction)];
    }

    bool operator==(const PadSettings&) const = default;
};

// A settings file that cannot be restored: not JSON, a newer format, a point outside the
// panel's ranges or out of order. The message names what is wrong and where.
class PadSettingsFileError : public FormatException {
public:
    using FormatException::FormatException;
};

QJsonObject toJson(const PadSettings& settings);
// The file's bytes: indented JSON, so that a person can read and compare backups.
QByteArray toFileContents(const PadSettings& settings);
// Throws PadSettingsFileError.
PadSettings padSettingsFromFileContents(const QByteArray& contents);

// A settings file that cannot be read: missing, not permitted, not a regular file (a
// folder, a FIFO, a device, a link to one), or larger than any settings file can be.
class PadSettingsFileUnreadable : public FormatException {
public:
    using FormatException::FormatException;
};

// No settings file comes near this; a larger file is refused before it is read.
constexpr qint64 maxPadSettingsFileSize = 1 << 20;

// The bytes of the settings file at `path`, for every reader (restore, import, the preset
// library): opened without waiting (a FIFO would block an open for reading), checked to be
// a regular file once open (what a link leads to is what counts), and read no further
// than maxPadSettingsFileSize. Throws PadSettingsFileUnreadable with the reason.
QByteArray readPadSettingsFileContents(const QString& path);

// Replaces the file at `path` at once, so an interrupted write leaves the old backup;
// throws FileWriteException naming the path and the reason when it cannot.
void writePadSettingsFile(const QString& path, const PadSettings& settings);

// Reads identity, alias and the four curves of an opened pad. A pad whose alias cannot be
// read still gets its curves saved; the alias is then left out.
QCoro::Task<PadSettings> readPadSettings(StepboxDevicePtr pad);

// One point command of a restore.
struct PointCommand {
    enum class Kind { add, move, remove };
    Kind kind = Kind::move;
    int index = 0;
    // add, move: the new point
    std::optional<ArrowThresholdCurvePoint> point;

    bool operator==(const PointCommand&) const = default;
};

// The fewest point commands that turn `current` into `target`, in an order the pad
// accepts: every intermediate curve stays sorted and keeps its points at least as far
// apart as the closer of the two curves does. Points the pad already holds (at single
// precision) cost nothing. Removals come first, then moves, then additions.
std::vector<PointCommand> planCurveRestore(const std::vector<ArrowThresholdCurvePoint>& current,
                                           const std::vector<ArrowThresholdCurvePoint>& target);

} // namespace vantrelle::devices
