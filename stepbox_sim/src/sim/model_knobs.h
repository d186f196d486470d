#pragma once

#include "sim/pad_config.h"

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace vantrelle::sim {

// The two force sensors under a panel, by the end of the panel they sit at.
enum class Side : quint8 { left = 0, right = 1 };
inline constexpr std::array<Side, 2> kSides{Side::left, Side::right};
inline constexpr int sideIndex(Side side) {
    return static_cast<int>(side);
}

// How one sensor misbehaves.
struct SensorFault {
    enum class Kind : quint8 {
        none,
        dead,         // reads its baseline (and noise) whatever the load
        stuck,        // reads `value` counts, always
        noisy,        // `value` times the pad's noise
        drifting,     // its baseline moves `value` counts an hour instead of its slow drift
        intermittent, // loses contact for short random spells, reading its baseline then
        weak,         // feels only `value` (0 to 1) of its load
    };
    Kind kind = Kind::none;
    float value = 0;
    bool operator==(const SensorFault&) const = default;
};

// What the virtual pad's sensors and its default player are like. Everything the model
// draws (gains, baselines, noise, drift, the player's steps) comes from `seed`.
struct ModelKnobs {
    static constexpr double kMaxStepRate = 10;

    // The dancing player's steps a second (a jump counts two); 0 leaves the pad alone.
    double stepRate = 4;
    // The peak force of the player's steps, by how hard they come down; the light taps
    // among them stay under 0.25.
    float minForce = 0.6f;
    float maxForce = 0.95f;
    // The share of a step's force that rings on the two panels beside it.
    float vibration = 0.06f;
    // One standard deviation of every sensor's noise, in counts.
    float noise = 2;
    // The most a sensor's baseline moves in an hour, in counts; each drifts its own way.
    float driftPerHour = 12;
    quint32 seed = 0;
    // By arrow index, then side.
    std::array<std::array<SensorFault, 2>, 4> faults{};
    // The two wires of an arrow's sensors exchanged.
    std::array<bool, 4> swapped{};

    SensorFault& fault(Arrow arrow, Side side) {
        return faults[arrowIndex(arrow)][sideIndex(side)];
    }
    const SensorFault& fault(Arrow arrow, Side side) const {
        return faults[arrowIndex(arrow)][sideIndex(side)];
    }
    bool operator==(const ModelKnobs&) const = default;
};

// Applies one fault as written on the command line: "up.left=stuck:2100",
// "down.right=noisy:4", "right.left=drifting:300", "left.left=intermittent",
// "left.right=dead", "up.right=weak:0.5", "up.left=none" (that sensor healthy again),
// "down=swapped",
// "down=none" (the arrow's wiring and both its sensors healthy again). The reason when
// the text is not one.
std::optional<QString> applySensorFault(ModelKnobs& knobs, QStringView spec);

// The same fault as words of a line: "up.left stuck 2100", "down swapped"; "clear" heals
// the whole pad.
std::optional<QString> applySensorFaultWords(ModelKnobs& knobs, const QStringList& words);

// "0.4-0.8": the peak forces of the player's steps.
std::optional<QString> applyForceRange(ModelKnobs& knobs, QStringView text);

std::optional<Arrow> arrowNamed(QStringView name);
QString arrowName(Arrow arrow);

} // namespace vantrelle::sim
