#pragma once

#include "sim/pad_model.h"
#include "sim/step_script.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace vantrelle::sim {
inline void PrintTo(const PlayedStep& s, std::ostream* os) {
    *os << "{arrow " << static_cast<int>(s.arrow) << ", start " << s.start.count() << " ms, at "
        << s.position << ", force " << s.peakForce << ", " << s.duration.count() << " ms}";
}
} // namespace vantrelle::sim

namespace vantrelle::sim::testing {

// A pad without noise, drift or ringing: readings that only the load moves.
inline ModelKnobs quietKnobs() {
    ModelKnobs knobs;
    knobs.noise = 0;
    knobs.driftPerHour = 0;
    knobs.vibration = 0;
    return knobs;
}

inline std::shared_ptr<const StepScript> scriptOf(const char* text) {
    return std::make_shared<StepScript>(StepScript::parse(QByteArrayView(text)));
}

inline PadModel scriptedModel(const char* text, ModelKnobs knobs = quietKnobs()) {
    return PadModel(std::move(knobs), scriptOf(text));
}

// A knob setting written as on the command line, which must be accepted.
inline ModelKnobs withFault(ModelKnobs knobs, const char* spec) {
    const auto problem = applySensorFault(knobs, QString::fromLatin1(spec));
    EXPECT_FALSE(problem) << spec << ": " << problem->toStdString();
    return knobs;
}

inline ArrowReading readingAt(const PadModel& model, Arrow arrow, std::int64_t ms,
                              const ThresholdCurve& curve = defaultCurve()) {
    return model.reading(arrow, curve, std::chrono::milliseconds(ms));
}

} // namespace vantrelle::sim::testing
