#pragma once

#include "devices/stepbox/tuning/tuning_analysis.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace vantrelle::devices {

// What became of an arrow's proposal.
enum class ProposalVerdict {
    proposed,        // a curve
    noSafeThreshold, // somewhere nothing separates the vibration from the light steps
    sensorFault,     // a dead or stuck sensor: its readings are not the arrow's
    tooLittle,       // too few steps recorded to place a curve under them
    notRecorded,     // the recording has no readings of the arrow
};

// "proposed", "noSafeThreshold", "sensorFault", "tooLittle", "notRecorded"
QString verdictName(ProposalVerdict verdict);

// A stretch of the panel where no threshold has its margins above the vibration (and the
// force at rest) and below the light steps.
struct UnsafeRange {
    double from = 0;
    double to = 0;
    double vibration = 0; // the strongest vibration counted there
    double lightStep = 0; // the lightest step counted there
    // "between 0.6 and 1.0 vibration reaches 0.42 and light steps 0.38: no safe threshold;
    // check the panel's mounting"
    QString text;
    bool operator==(const UnsafeRange&) const = default;
};

// One tenth of the panel as the proposal saw it: what the press must stay above and below
// there, and the press level's room between them.
struct PressWindow {
    double from = 0;
    double to = 0;
    double vibration = 0;     // counted here (0 when none was recorded at all)
    double lightStep = 0;     // counted here
    double lowest = 0;        // the press level's least: vibration and rest with margins
    double highest = 0;       // and its most: the light steps with theirs
    bool vibrationHere = false; // from peaks near this tenth, not the whole panel's
    bool lightStepsHere = false;
    bool operator==(const PressWindow&) const = default;
};

struct ArrowProposal {
    ArrowDirection arrow = ArrowDirection::left;
    ProposalVerdict verdict = ProposalVerdict::notRecorded;
    // The proposed curve, with the hysteresis the pad holds (it has no command to change
    // it); only when proposed.
    std::optional<ArrowThresholdCurve> curve;
    // The curve the pad held when the session was recorded, if known.
    std::optional<ArrowThresholdCurve> current;
    // The verdict in a sentence, with the figures.
    QString summary;
    // What to know besides: figures assumed, stages missing, sensors worth a look.
    QStringList notes;
    std::vector<UnsafeRange> unsafe;
    std::vector<PressWindow> windows; // ArrowTuning::kBins of them, left to right
    std::optional<SensorFinding> fault;

    int steps = 0;
    int vibrations = 0;
    double lightestStep = 0;
    double strongestVibration = 0;
    RestFigures rest;
    // Filled by tuneRecording: the session's presses as the pad made them (its readings'
    // own `pressed`, decided on every millisecond), and replayed on the readings under the
    // curve held and under the one proposed.
    std::optional<CurveScore> recordedScore;
    std::optional<CurveScore> currentScore;
    std::optional<CurveScore> proposedScore;
};

struct TuningProposal {
    std::vector<ArrowProposal> arrows; // in the recording's arrow order

    const ArrowProposal* find(ArrowDirection arrow) const;
    // Every arrow has a curve.
    bool complete() const;
};

// How far the press level keeps from what it separates.
struct ProposalMargins {
    static constexpr double kAboveVibrationShare = 0.15; // of the strongest vibration
    static constexpr double kAboveVibration = 0.01;
    static constexpr double kBelowStepShare = 0.10; // of the lightest step
    static constexpr double kAboveRest = 0.01;      // the release level above the rest
    static constexpr double kAboveDip = 0.01;       // a hold's dip above the release level
    static constexpr int kLeastSteps = 5;
    static constexpr int kLocalVibrations = 10;
    static constexpr int kLocalVibrationShare = 10; // one in this many of the arrow's
    static constexpr int kLocalLightSteps = 3;
};

// The proposal from a session's analysis. Per tenth of the panel, the press level (the
// curve plus its top hysteresis) must lie above the vibration by 15% and 0.01 (the
// strongest within 0.2 where 10 shakes, and a tenth of the arrow's, were seen there; the
// strongest on the panel elsewhere), and high enough that the release
// level (the curve minus its bottom hysteresis) clears the force at rest by 0.01; and below
// the light steps by 10%: the lightest step in or beside that tenth when three light steps
// (under 60% of the typical step) were seen there, the lightest on the panel otherwise. The curve
// runs through the middle of that room (just under the light steps when no vibration was
// recorded), on points 0.1 apart thinned to at most 16 while every tenth stays inside its
// room; held steps' dips then lower it where a press would let go inside a hold. Where the
// room is empty, nothing is proposed for the arrow, and the stretches are said in words.
// Deterministic.
TuningProposal proposeTuning(const TuningAnalysis& analysis);
ArrowProposal proposeFor(const TuningAnalysis& analysis, ArrowDirection arrow);

// A recording analysed, proposed, and its presses counted under the curve held and under
// the one proposed.
struct TuningReport {
    TuningProposal proposal;
    // The analysis of the session, for the chart.
    std::shared_ptr<const TuningAnalysis> analysis;
};
TuningReport tuneRecording(const Recording& recording);

} // namespace vantrelle::devices
