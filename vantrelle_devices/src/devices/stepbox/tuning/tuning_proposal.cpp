/*
 * Turns a finished TuningAnalysis into a proposed threshold curve for each recorded arrow, with a
 * verdict, a summary and notes explaining it. For each arrow, ArrowProposer checks that the arrow
 * was recorded, has no dead or stuck sensor and has enough steps. It then builds a window per
 * tenth of the panel from nearby light steps and vibration, and derives the room a press level
 * must stay in. From that room it places press levels at 21 nodes, thins them to a curve's points
 * and lowers them once for dips inside held steps. tuneRecording runs the analysis twice: once to
 * propose, then again to count presses under the held and proposed curves.
 */
#include "devices/stepbox/tuning/tuning_proposal.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrelle::devices {

namespace {

using M = ProposalMargins;
// Tenths of the panel, each a bin of ArrowTuning.
constexpr int kBins = ArrowTuning::kBins;
// Nodes sit on the bins' edges, 0.1 apart from -1.0 to 1.0: 20 bins give 21 nodes.
constexpr int kNodes = kBins + 1;
// Where the pad's curve is unknown, the band of the curve it ships with.
constexpr double kAssumedHysteresis = 0.05;
// The thinning keeps each node within this share of its room from the middle.
constexpr double kTidyShare = 0.25;

// Two decimals in the C locale, so decimal points do not depend on the user's locale.
QString force2(double value) {
    return QLocale::c().toString(value, 'f', 2);
}

QString position1(double value) {
    // No "-0.0".
    return QLocale::c().toString(std::abs(value) < 0.05 ? 0.0 : value, 'f', 1);
}

// Node 0 is at -1.0 and node 20 at 1.0; node 13 is at about 0.3, with float error that makeCurve
// rounds away.
double nodePosition(int node) {
    return -1.0 + 0.1 * node;
}

// Per bin, the lowest and highest press level allowed: above vibration and the release floor,
// below light steps.
struct Room {
    std::array<double, kBins> lowest{};
    std::array<double, kBins> highest{};
};

// The press level at every node, thinned; empty when a node has no room.
std::optional<std::vector<int>> thinnedNodes(const std::array<double, kNodes>& low,
                                             const std::array<double, kNodes>& high,
                                             const std::array<double, kNodes>& target) {
    // Starts with every node kept and drops interior nodes one at a time; nodes 0 and 20 are never
    // dropped.
    std::vector<int> kept(kNodes);
    for (int i = 0; i < kNodes; ++i)
        kept[static_cast<std::size_t>(i)] = i;
    // Each round tries removing each interior node. A straight line between its two kept
    // neighbours must stay inside every skipped node's room. The candidate whose line strays least
    // from the targets is chosen.
    while (kept.size() > 2) {
        int bestAt = -1;
        double bestCost = std::numeric_limits<double>::infinity();
        bool bestTidy = false;
        for (std::size_t k = 1; k + 1 < kept.size(); ++k) {
            const int a = kept[k - 1];
            const int b = kept[k + 1];
            bool inside = true;
            bool tidy = true;
            double cost = 0;
            // Straight-line value at node m between kept nodes a and b. For example, with a=2 at
            // 0.30 and b=5 at 0.60, node 3 gets 0.40.
            for (int m = a + 1; m < b; ++m) {
                const double value =
                    target[static_cast<std::size_t>(a)] +
                    (target[static_cast<std::size_t>(b)] - target[static_cast<std::size_t>(a)]) * (m - a) / (b - a);
                const auto i = static_cast<std::size_t>(m);
                inside = inside && value >= low[i] && value <= high[i];
                // A removal is tidy when each skipped node strays from its target by at most a
                // quarter of its room. For example, a room of 0.20 to 0.40 allows 0.05.
                tidy = tidy && std::abs(value - target[i]) <= kTidyShare * (high[i] - low[i]);
                cost = std::max(cost, std::abs(value - target[i]));
            }
            // Ties keep the earlier candidate, since only a strictly lower cost replaces it, so
            // the result depends only on the inputs.
            if (inside && cost < bestCost) {
                bestCost = cost;
                bestAt = static_cast<int>(k);
                bestTidy = tidy;
            }
        }
        // Stops when no removal keeps inside the room. Untidy removals are still made while the
        // curve has more than kMaxCurvePoints nodes, but stop once it fits.
        if (bestAt < 0 || (!bestTidy && kept.size() <= static_cast<std::size_t>(kMaxCurvePoints)))
            break;
        kept.erase(kept.begin() + bestAt);
    }
    // Still too many nodes means no line through kMaxCurvePoints points stays inside the room.
    if (kept.size() > static_cast<std::size_t>(kMaxCurvePoints))
        return std::nullopt;
    return kept;
}

// The first dead or stuck finding for the arrow; other faults only become notes in
// noteOtherFindings.
std::optional<SensorFinding> brokenSensor(const SensorHealth& health, ArrowDirection arrow) {
    for (const SensorFinding& finding : health.findings()) {
        if (finding.arrow == arrow &&
            (finding.kind == SensorFault::dead || finding.kind == SensorFault::stuck))
            return finding;
    }
    return std::nullopt;
}

// Works out one arrow's proposal in a single propose() call, filling m_out step by step. It holds
// references into the analysis, so the analysis must outlive it.
class ArrowProposer {
public:
    // The current curve is copied only when the recording's header holds one for this arrow;
    // readBand and makeCurve test for it.
    ArrowProposer(const TuningAnalysis& analysis, ArrowDirection arrow)
        : m_analysis(analysis), m_tuning(analysis.arrow(arrow)) {
        m_out.arrow = arrow;
        if (const ArrowThresholdCurve* curve = analysis.header().curve(arrow))
            m_out.current = *curve;
    }

    // Checks run in a fixed order and the first failing one sets the verdict. Steps, vibrations
    // and rest figures are filled before any check, so every verdict carries them.
    ArrowProposal propose() {
        const ArrowDirection arrow = m_out.arrow;
        const auto& arrows = m_analysis.header().arrows;
        const QString name = directionName(arrow);
        m_out.steps = m_tuning.steps();
        m_out.vibrations = m_tuning.vibrations();
        m_out.rest = m_tuning.rest();
        // An arrow missing from the header's arrows gets notRecorded. This is reachable through
        // proposeFor, while proposeTuning only asks for header arrows.
        if (std::find(arrows.begin(), arrows.end(), arrow) == arrows.end()) {
            m_out.verdict = ProposalVerdict::notRecorded;
            m_out.summary = QStringLiteral("The %1 arrow was not recorded").arg(name);
            return m_out;
        }
        if (const auto fault = brokenSensor(m_analysis.health(), arrow)) {
            m_out.verdict = ProposalVerdict::sensorFault;
            m_out.fault = fault;
            m_out.summary = QStringLiteral("%1: nothing is proposed for the %2 arrow until it is "
                                           "fixed (%3)")
                                .arg(fault->title, name, fault->advice);
            return m_out;
        }
        // Notes are gathered before the step count check, so a tooLittle proposal still lists the
        // arrow's findings and set-aside rises.
        noteOtherFindings();
        if (m_out.steps < M::kLeastSteps) {
            m_out.verdict = ProposalVerdict::tooLittle;
            m_out.summary = QStringLiteral("Only %1 of the %2 arrow's own steps were recorded: "
                                           "step on it across the panel, %3 times at least")
                                .arg(m_out.steps)
                                .arg(name)
                                .arg(M::kLeastSteps);
            return m_out;
        }

        // The order matters here. readBand sets m_top and m_bottom, which releaseFloor uses.
        // measure fills the windows that roomFromFigures indexes by bin.
        readBand();
        measure();
        Room room = roomFromFigures();
        if (!findUnsafe(room))
            return m_out;
        std::optional<std::vector<double>> press = pressLevels(room);
        // Held steps' dips lower the press where a press would let go inside a hold; one
        // round, with the dips the first curve presses on either side of.
        if (press && lowerForDips(*press, room))
            press = pressLevels(room);
        if (!press) {
            m_out.verdict = ProposalVerdict::noSafeThreshold;
            m_out.summary = QStringLiteral("No curve of %1 points fits between the vibration and "
                                           "the light steps of the %2 arrow")
                                .arg(kMaxCurvePoints)
                                .arg(name);
            return m_out;
        }
        makeCurve(*press);
        return m_out;
    }

private:
    void noteOtherFindings() {
        for (const SensorFinding& finding : m_analysis.health().findings()) {
            if (finding.arrow == m_out.arrow)
                m_out.notes << QStringLiteral("%1 (%2)").arg(finding.title, finding.advice);
        }
        if (m_tuning.unsure() > 0)
            m_out.notes << QStringLiteral("%1 set aside: a light step landing with a neighbour's, "
                                          "or a foot brushing the panel")
                               .arg(m_tuning.unsure() == 1
                                        ? QStringLiteral("1 rise was")
                                        : QStringLiteral("%1 rises were").arg(m_tuning.unsure()));
    }

    // The curve's hysteresis is clamped at zero for every calculation. makeCurve still copies the
    // current values unchanged into the proposed curve.
    void readBand() {
        if (m_out.current) {
            m_top = std::max(0.0, m_out.current->topHysteresis);
            m_bottom = std::max(0.0, m_out.current->bottomHysteresis);
            return;
        }
        m_top = m_bottom = kAssumedHysteresis;
        m_out.notes << QStringLiteral("The recording does not hold the arrow's curve: the pad's "
                                      "hysteresis is taken to be %1 above and below")
                           .arg(force2(kAssumedHysteresis));
    }

    // The figures per tenth of the panel.
    void measure() {
        // Steps under 60% of the typical step count as light. With a typical step of 0.50, that
        // means under 0.30.
        m_lightBelow = TuningAnalysis::kLightShare * m_tuning.typicalStep();
        double lightest = std::numeric_limits<double>::infinity();
        double strongest = 0;
        for (int b = 0; b < kBins; ++b) {
            // The fronts of lightestIn and strongestIn are each bin's most telling peak. The
            // overall lightest step and strongest vibration are the extremes of those fronts, used
            // wherever a bin has too little of its own.
            if (!m_tuning.lightestIn(b).empty())
                lightest = std::min<double>(lightest, m_tuning.lightestIn(b).front().force);
            if (!m_tuning.strongestIn(b).empty())
                strongest = std::max<double>(strongest, m_tuning.strongestIn(b).front().force);
            m_lightSteps += m_tuning.stepsBelow(b, m_lightBelow);
        }
        m_out.lightestStep = lightest;
        m_out.strongestVibration = strongest;
        for (int b = 0; b < kBins; ++b) {
            PressWindow window;
            window.from = ArrowTuning::binStart(b);
            window.to = window.from + 0.1;
            double localLightest = std::numeric_limits<double>::infinity();
            int light = 0;
            // Light steps are gathered from the bin and one bin either side, clamped at the
            // panel's ends. Bin 0 looks at bins 0 and 1.
            for (int n = std::max(0, b - 1); n <= std::min(kBins - 1, b + 1); ++n) {
                if (!m_tuning.lightestIn(n).empty())
                    localLightest = std::min<double>(localLightest, m_tuning.lightestIn(n).front().force);
                light += m_tuning.stepsBelow(n, m_lightBelow);
            }
            double localStrongest = 0;
            int vibrations = 0;
            // Vibration is gathered over two bins either side, which is a wider reach than light
            // steps get.
            for (int n = std::max(0, b - 2); n <= std::min(kBins - 1, b + 2); ++n) {
                if (!m_tuning.strongestIn(n).empty())
                    localStrongest = std::max<double>(localStrongest, m_tuning.strongestIn(n).front().force);
                vibrations += m_tuning.vibrationsIn(n);
            }
            // A place with too few light steps of its own takes the arrow's lightest step overall,
            // which is the safer, lower ceiling.
            window.lightStepsHere = light >= M::kLocalLightSteps;
            window.lightStep = window.lightStepsHere ? localLightest : lightest;
            // A few small shakes at a place say little about the big ones landing there.
            window.vibrationHere = vibrations >= M::kLocalVibrations &&
                                   vibrations * M::kLocalVibrationShare >= m_out.vibrations;
            window.vibration = window.vibrationHere ? localStrongest : strongest;
            m_out.windows.push_back(window);
        }
        if (m_out.vibrations == 0)
            m_out.notes << QStringLiteral(
                "No vibration from the neighbours was recorded: the curve sits just under the "
                "light steps. Record the neighbours stage (stomps and jumps on the arrows beside "
                "it) to place it above their shaking with a margin");
        if (m_lightSteps == 0)
            m_out.notes << QStringLiteral("No light steps were recorded (none under %1, 60% of "
                                          "the typical step): the curve sits under the lightest "
                                          "step recorded, %2. Add some light taps to be sure")
                               .arg(force2(m_lightBelow), force2(lightest));
    }

    // The pad releases at the press level minus both hystereses, since makeCurve stores the press
    // minus m_top. So the press must stay at least top plus bottom above the highest force at
    // rest, plus a margin. For example, rest 0.03 with bands of 0.05 gives 0.13 plus kAboveRest.
    double releaseFloor() const { return m_out.rest.highest + M::kAboveRest + m_top + m_bottom; }

    // Also writes each window's lowest and highest, so the proposal shows the room it was built
    // from.
    Room roomFromFigures() {
        Room room;
        for (int b = 0; b < kBins; ++b) {
            PressWindow& window = m_out.windows[static_cast<std::size_t>(b)];
            // Shaking under the floor is never measured: it may reach the floor.
            const double aboveVibration =
                std::max<double>(window.vibration, TuningAnalysis::kFloor) * (1 + M::kAboveVibrationShare) +
                M::kAboveVibration;
            window.lowest = std::max(aboveVibration, releaseFloor());
            // The ceiling is the window's light step, lowered by kBelowStepShare.
            window.highest = window.lightStep * (1 - M::kBelowStepShare);
            room.lowest[static_cast<std::size_t>(b)] = window.lowest;
            room.highest[static_cast<std::size_t>(b)] = window.highest;
        }
        return room;
    }

    // Says where the room is empty; false when it is anywhere.
    bool findUnsafe(const Room& room) {
        // Runs of adjacent bins whose floor is above their ceiling become one UnsafeRange each.
        // The loop then jumps past the run.
        for (int b = 0; b < kBins;) {
            if (room.lowest[static_cast<std::size_t>(b)] <= room.highest[static_cast<std::size_t>(b)]) {
                ++b;
                continue;
            }
            int end = b;
            UnsafeRange range;
            range.lightStep = std::numeric_limits<double>::infinity();
            bool byVibration = false;
            while (end < kBins && room.lowest[static_cast<std::size_t>(end)] > room.highest[static_cast<std::size_t>(end)]) {
                const PressWindow& window = m_out.windows[static_cast<std::size_t>(end)];
                range.vibration = std::max(range.vibration, window.vibration);
                range.lightStep = std::min(range.lightStep, window.lightStep);
                // The run is blamed on vibration when some bin's floor came from the vibration
                // margin rather than the release floor. Otherwise rest force and hysteresis leave
                // light steps no room.
                byVibration = byVibration || window.lowest > releaseFloor();
                ++end;
            }
            range.from = ArrowTuning::binStart(b);
            // The range ends at the last empty bin's far edge. Empty bins 3 to 5 give -0.7 to
            // -0.4.
            range.to = ArrowTuning::binStart(end - 1) + 0.1;
            const QString where =
                QStringLiteral("between %1 and %2").arg(position1(range.from), position1(range.to));
            if (byVibration)
                range.text = QStringLiteral("%1 vibration reaches %2 and light steps %3: no safe "
                                            "threshold; check the panel's mounting")
                                 .arg(where, force2(range.vibration), force2(range.lightStep));
            else
                range.text = QStringLiteral("%1 light steps reach only %2, too little above the "
                                            "force at rest (%3) for the pad's hysteresis (%4 and "
                                            "%5): no safe threshold; check the sensors' zero")
                                 .arg(where, force2(range.lightStep), force2(m_out.rest.highest),
                                      force2(m_top), force2(m_bottom));
            m_out.unsafe.push_back(range);
            b = end;
        }
        if (m_out.unsafe.empty())
            return true;
        m_out.verdict = ProposalVerdict::noSafeThreshold;
        QString summary = m_out.unsafe.front().text;
        // Unsafe texts begin with "between", so the summary's first letter is raised to a capital.
        summary[0] = summary[0].toUpper();
        if (m_out.unsafe.size() > 1)
            summary += m_out.unsafe.size() == 2
                           ? QStringLiteral(" (and 1 more stretch)")
                           : QStringLiteral(" (and %1 more stretches)").arg(m_out.unsafe.size() - 1);
        m_out.summary = summary;
        return false;
    }

    // The press level at each node (0.1 apart), thinned to a curve's points; nothing when
    // two tenths side by side leave a node no room.
    std::optional<std::vector<double>> pressLevels(const Room& room) {
        std::array<double, kNodes> low{};
        std::array<double, kNodes> high{};
        std::array<double, kNodes> target{};
        const bool vibrationKnown = m_out.vibrations > 0;
        // Node n lies between bins n-1 and n, so its room is the overlap of both bins' rooms. The
        // end nodes take only bin 0 or bin 19.
        for (int n = 0; n < kNodes; ++n) {
            double l = 0;
            double h = std::numeric_limits<double>::infinity();
            for (int b = std::max(0, n - 1); b <= std::min(kBins - 1, n); ++b) {
                l = std::max(l, room.lowest[static_cast<std::size_t>(b)]);
                h = std::min(h, room.highest[static_cast<std::size_t>(b)]);
            }
            if (l > h)
                return std::nullopt;
            const auto i = static_cast<std::size_t>(n);
            low[i] = l;
            high[i] = h;
            // The target is the middle of the room. With no vibration recorded it is the top of
            // the room, just under the light steps, as the measure note tells the owner.
            target[i] = vibrationKnown ? (l + h) / 2 : h;
        }
        const auto kept = thinnedNodes(low, high, target);
        if (!kept)
            return std::nullopt;
        m_nodes = *kept;
        std::vector<double> press(kNodes);
        // Every node gets the straight-line value between the kept nodes on either side, so
        // lowerForDips can read the press anywhere. m_nodes is overwritten by the second call
        // after dips.
        for (std::size_t k = 0; k + 1 < m_nodes.size(); ++k) {
            const int a = m_nodes[k];
            const int b = m_nodes[k + 1];
            for (int m = a; m <= b; ++m)
                press[static_cast<std::size_t>(m)] =
                    target[static_cast<std::size_t>(a)] +
                    (target[static_cast<std::size_t>(b)] - target[static_cast<std::size_t>(a)]) * (m - a) / (b - a);
        }
        return press;
    }

    // Linear reading of the press between nodes. Position 0.25 gives at=12.5, which is halfway
    // between nodes 12 and 13. Position 1.0 caps below at 19 with share 1, giving node 20.
    double pressAt(const std::vector<double>& press, double position) const {
        const double at = std::clamp((position + 1.0) * 10.0, 0.0, static_cast<double>(kBins));
        const auto below = std::min(static_cast<int>(at), kBins - 1);
        const double share = at - below;
        return press[static_cast<std::size_t>(below)] * (1 - share) +
               press[static_cast<std::size_t>(below + 1)] * share;
    }

    // Lowers the room's top where a held step's dip would let the press go and come again;
    // true when it did. A dip that no press above the vibration can clear is noted.
    bool lowerForDips(const std::vector<double>& press, Room& room) {
        bool lowered = false;
        const double band = m_top + m_bottom;
        for (const HoldDip& dip : m_tuning.dips()) {
            const double level = pressAt(press, dip.position);
            // A dip matters only if the force either side reached the press, so the step pressed,
            // and its lowest reading falls within kAboveDip of the release level. Otherwise the
            // step stays pressed through it.
            if (dip.around <= level || dip.force >= level - band + M::kAboveDip)
                continue;
            const auto b = static_cast<std::size_t>(ArrowTuning::binOf(dip.position));
            // The highest press that keeps the release kAboveDip below the dip. For example, a dip
            // at 0.30 with a band of 0.10 allows 0.40 minus kAboveDip.
            const double highest = dip.force + band - M::kAboveDip;
            // A lowered ceiling that stays at or above the bin's floor is applied to both the room
            // and the window. One that cannot reach that low leaves the room as it was, and the
            // owner gets a note instead.
            if (highest >= room.lowest[b]) {
                if (highest < room.highest[b]) {
                    room.highest[b] = highest;
                    m_out.windows[b].highest = highest;
                    lowered = true;
                }
                continue;
            }
            m_out.notes << QStringLiteral("A held step dips to %1 near %2 between highs of %3: "
                                          "with the pad's hysteresis (%4 and %5) it may press "
                                          "twice there")
                               .arg(force2(dip.force), position1(dip.position), force2(dip.around),
                                    force2(m_top), force2(m_bottom));
        }
        return lowered;
    }

    void makeCurve(const std::vector<double>& press) {
        ArrowThresholdCurve curve;
        curve.topHysteresis = m_out.current ? m_out.current->topHysteresis : kAssumedHysteresis;
        curve.bottomHysteresis = m_out.current ? m_out.current->bottomHysteresis : kAssumedHysteresis;
        double least = std::numeric_limits<double>::infinity();
        double most = 0;
        for (int node : m_nodes) {
            const double level = press[static_cast<std::size_t>(node)];
            // Three decimals read well and stay well inside a room of hundredths.
            const double force = std::clamp(std::round((level - m_top) * 1000.0) / 1000.0, 0.0, 1.0);
            // Positions are rounded to one decimal, to drop the error of -1 + 0.1 * node.
            curve.points.emplace_back(std::round(nodePosition(node) * 10.0) / 10.0, force);
            least = std::min(least, level);
            most = std::max(most, level);
        }
        m_out.curve = curve;
        m_out.verdict = ProposalVerdict::proposed;
        // Presses within 0.005 of each other read as one level, which matches the two decimals
        // shown.
        const QString presses = std::abs(most - least) < 0.005
                                    ? QStringLiteral("presses at %1 across the panel").arg(force2(least))
                                    : QStringLiteral("presses at %1 to %2 across the panel")
                                          .arg(force2(least), force2(most));
        const QString vibration =
            m_out.vibrations > 0
                ? QStringLiteral("above vibration up to %1").arg(force2(m_out.strongestVibration))
                : QStringLiteral("with no vibration recorded");
        m_out.summary = QStringLiteral("%1 points: %2, %3 and under light steps down to %4 "
                                       "(%5 steps, %6 vibration peaks)")
                            .arg(curve.points.size())
                            .arg(presses, vibration, force2(m_out.lightestStep))
                            .arg(m_out.steps)
                            .arg(m_out.vibrations);
    }

    const TuningAnalysis& m_analysis;
    const ArrowTuning& m_tuning;
    ArrowProposal m_out;
    double m_top = 0;
    double m_bottom = 0;
    double m_lightBelow = 0;
    int m_lightSteps = 0;
    std::vector<int> m_nodes;
};

} // namespace

// The enumerators' own names, as plain strings; an unlisted value gives an empty string.
QString verdictName(ProposalVerdict verdict) {
    switch (verdict) {
    case ProposalVerdict::proposed:
        return QStringLiteral("proposed");
    case ProposalVerdict::noSafeThreshold:
        return QStringLiteral("noSafeThreshold");
    case ProposalVerdict::sensorFault:
        return QStringLiteral("sensorFault");
    case ProposalVerdict::tooLittle:
        return QStringLiteral("tooLittle");
    case ProposalVerdict::notRecorded:
        return QStringLiteral("notRecorded");
    }
    return {};
}

// The first proposal for the arrow, or null when there is none.
const ArrowProposal* TuningProposal::find(ArrowDirection arrow) const {
    for (const ArrowProposal& proposal : arrows)
        if (proposal.arrow == arrow)
            return &proposal;
    return nullptr;
}

// True only when every arrow got a curve; an empty list counts as complete.
bool TuningProposal::complete() const {
    return std::all_of(arrows.begin(), arrows.end(), [](const ArrowProposal& proposal) {
        return proposal.verdict == ProposalVerdict::proposed;
    });
}

ArrowProposal proposeFor(const TuningAnalysis& analysis, ArrowDirection arrow) {
    return ArrowProposer(analysis, arrow).propose();
}

// One proposal per header arrow, in header order.
TuningProposal proposeTuning(const TuningAnalysis& analysis) {
    TuningProposal proposal;
    for (ArrowDirection arrow : analysis.header().arrows)
        proposal.arrows.push_back(proposeFor(analysis, arrow));
    return proposal;
}

TuningReport tuneRecording(const Recording& recording) {
    TuningReport report;
    // Kept shared so the report can hold this first analysis after the proposal has been built
    // from it.
    auto analysis = std::make_shared<TuningAnalysis>(TuningAnalysis::ofRecording(recording));
    report.proposal = proposeTuning(*analysis);
    // The session again, its presses under the curve held and under the one proposed.
    std::vector<std::pair<ArrowDirection, ArrowThresholdCurve>> scored;
    // For each arrow, the held curve is queued before the proposed one. The scores come back in
    // that same order, which the reading loop below relies on.
    for (const ArrowProposal& arrow : report.proposal.arrows) {
        if (arrow.current)
            scored.emplace_back(arrow.arrow, *arrow.current);
        if (arrow.curve)
            scored.emplace_back(arrow.arrow, *arrow.curve);
    }
    // The replay is needed because scoreUnder must be called before the first reading, and the
    // proposed curves only exist once the first analysis is done.
    const TuningAnalysis replay = TuningAnalysis::ofRecording(recording, scored);
    for (ArrowProposal& arrow : report.proposal.arrows) {
        arrow.recordedScore = replay.arrow(arrow.arrow).recordedScore();
        const std::vector<CurveScore>& scores = replay.arrow(arrow.arrow).scores();
        // The index walks the arrow's scores in queued order, held curve first. The size checks
        // guard the case where fewer scores came back than were queued.
        std::size_t next = 0;
        if (arrow.current && next < scores.size())
            arrow.currentScore = scores[next++];
        if (arrow.curve && next < scores.size())
            arrow.proposedScore = scores[next++];
    }
    report.analysis = std::move(analysis);
    return report;
}

} // namespace vantrelle::devices
