#pragma once

#include "command.h"
#include "devices/stepbox/tuning/tuning_proposal.h"

#include <QJsonObject>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// tune propose RECORDING [--arrow A]
//
// The tuning assistant's proposal from a recording: a curve per arrow between the
// neighbours' vibration and the owner's light steps, or why there is none.
struct TunePropose {
    QString recording;
    std::optional<devices::ArrowDirection> arrow; // only this one

    static const CommandHelp& help();
    static Parsed<TunePropose> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(TunePropose options, CommandContext context);
};

// What `tune` prints of one arrow's proposal, in text (indented under the arrow's line) and
// in JSON.
QString proposalText(const devices::ArrowProposal& proposal);
QJsonObject proposalJson(const devices::ArrowProposal& proposal);

// A hysteresis to three figures: "0.05" (a band read back from the pad may be a few units
// off in its last bits).
QString bandFigure(double value);

// "left, up": the arrows of `proposals` that have no curve.
QString arrowsWithout(const std::vector<devices::ArrowProposal>& proposals);

} // namespace vantrelle::cli::commands
