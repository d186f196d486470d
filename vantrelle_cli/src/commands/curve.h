#pragma once

#include "command.h"
#include "devices/stepbox/models/arrow_direction.h"

#include <qcoro/qcorotask.h>

namespace vantrelle::cli {

// What `curve DEVICE ARROW ...` should change; `none` only prints the curve.
struct CurveEdit {
    enum class Kind { none, add, move, remove };
    Kind kind = Kind::none;
    int index = 0; // move, remove
    double position = 0;
    double force = 0;
};

namespace commands {

// curve DEVICE ARROW [add POS FORCE | move INDEX POS FORCE | remove INDEX]
struct Curve {
    QString device;
    devices::ArrowDirection arrow = devices::ArrowDirection::left;
    CurveEdit edit;

    static const CommandHelp& help();
    static Parsed<Curve> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(Curve options, CommandContext context);
};

} // namespace commands
} // namespace vantrelle::cli
