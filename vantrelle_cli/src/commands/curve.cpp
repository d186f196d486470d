/*
 * Shows an arrow's threshold curve or makes one point edit to it. parseCurveEdit turns the words
 * after DEVICE ARROW into a CurveEdit. curveOnPad reads the curve first and uses it to check
 * indices and where a moved point may go. It then sends the one edit, reads the curve back and
 * prints that result. An edit stays a pending change until saved.
 */
#include "commands/curve.h"

#include "command_support.h"
#include "curve_edit.h"

namespace vantrelle::cli::commands {

using namespace devices;

namespace {

QString curveSizeText(ArrowDirection arrow, std::size_t count) {
    // Pluralises by count: 1 gives "1 point", while 0 or 3 give "points".
    return QStringLiteral("the %1 curve has %2 point%3")
        .arg(directionName(arrow))
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

void checkCurveIndex(const Curve& options, const ArrowThresholdCurve& curve) {
    const auto count = curve.points.size();
    // Indices are checked here, against the curve just read, because the point count is only known
    // once the pad has answered.
    if (static_cast<std::size_t>(options.edit.index) < count)
        return;
    // For index 5 on three points: "INDEX 5 is out of range: the up curve has 3 points (0 to 2)";
    // an empty curve leaves the range out. The exit code is kExitUsage, as for a bad argument.
    throw CommandFailure(
        QStringLiteral("INDEX %1 is out of range: %2%3")
            .arg(options.edit.index)
            .arg(curveSizeText(options.arrow, count),
                 count == 0 ? QString() : QStringLiteral(" (0 to %1)").arg(count - 1)),
        kExitUsage);
}

QCoro::Task<int> curveOnPad(StepboxDevicePtr pad, Curve options, CommandContext context) {
    const ArrowThresholdCurve before = co_await pad->getArrowThresholdCurve(options.arrow);
    const CurveEdit& edit = options.edit;
    if (edit.kind == CurveEdit::Kind::none) {
        print(context, toText(before), toJson(before));
        co_return kExitSuccess;
    }

    int index = edit.index;
    QString done;
    switch (edit.kind) {
    case CurveEdit::Kind::add: {
        // An add carries no INDEX: insertionIndex places the point by its position, and that index
        // is the one reported.
        index = insertionIndex(before.points, edit.position);
        const ArrowThresholdCurvePoint point(edit.position, edit.force);
        co_await pad->addArrowThresholdPoint(options.arrow, point, index);
        done = QStringLiteral("added point %1");
        break;
    }
    case CurveEdit::Kind::move: {
        checkCurveIndex(options, before);
        // The curve is a function of the position: a point that overtook a neighbour
        // would leave the list out of order, which the console's editor never does.
        const PositionRange range = movableRange(before.points, index);
        // The bounds are inclusive, so a point may land exactly on a neighbour's position.
        if (edit.position < range.min || edit.position > range.max)
            throw CommandFailure(QStringLiteral("POS %1 would move point %2 past a neighbour; "
                                                "it must stay between %3 and %4")
                                     .arg(formatReal(edit.position))
                                     .arg(index)
                                     .arg(formatReal(range.min), formatReal(range.max)),
                                 kExitUsage);
        const ArrowThresholdCurvePoint point(edit.position, edit.force);
        co_await pad->moveArrowThresholdPoint(options.arrow, point, index);
        done = QStringLiteral("moved point %1");
        break;
    }
    case CurveEdit::Kind::remove:
        checkCurveIndex(options, before);
        co_await pad->removeArrowThresholdPoint(options.arrow, index);
        done = QStringLiteral("removed point %1");
        break;
    // none already returned above; this case only covers every enumerator.
    case CurveEdit::Kind::none:
        break;
    }

    // What the pad holds now, not what we think it should hold.
    const ArrowThresholdCurve after = co_await pad->getArrowThresholdCurve(options.arrow);
    QJsonObject object = toJson(after);
    // The JSON carries the touched index beside the re-read curve.
    object.insert(QStringLiteral("index"), index);
    // done's %1 is filled with the index only here, after the switch has settled it.
    print(context, done.arg(index) + QLatin1Char('\n') + toText(after), object);
    co_return kExitSuccess;
}

// The edit after DEVICE ARROW: add POS FORCE, move INDEX POS FORCE or remove INDEX.
Parsed<CurveEdit> parseCurveEdit(const CommandArguments& arguments) {
    const QStringList& words = arguments.positional();
    CurveEdit edit;
    // Two positional words are only DEVICE and ARROW: Kind::none, which prints the curve.
    if (words.size() == 2)
        return edit;
    const QString& verb = words[2];
    // needs(n) requires exactly n words after the verb; for example "add 0.5", missing FORCE,
    // falls through to wrongCount.
    const auto needs = [&](qsizetype count) { return words.size() == 3 + count; };
    // The lambdas record an error instead of returning. move skips readPoint after a bad INDEX,
    // and readPoint tests FORCE only when POS is valid, so the first bad word is the one reported.
    std::optional<ImmediateExit> failure;
    const auto readIndex = [&](const QString& text) {
        // The pad holds a handful of points; the curve read before the edit bounds it.
        const auto index = parseCount(text, 255);
        if (!index)
            failure = arguments.usageError(
                QStringLiteral("INDEX must be a point index from 0, got \"%1\"").arg(text));
        // The 0 returned on failure is never used, because failure is returned before edit.
        return index.value_or(0);
    };
    const auto readPoint = [&](const QString& position, const QString& force) {
        const auto pos = parseReal(position, -1.0, 1.0);
        const auto f = parseReal(force, 0.0, 1.0);
        if (!pos)
            failure = arguments.usageError(
                QStringLiteral("POS must be between -1.0 and 1.0, got \"%1\"").arg(position));
        else if (!f)
            failure = arguments.usageError(
                QStringLiteral("FORCE must be between 0.0 and 1.0, got \"%1\"").arg(force));
        // Set even after a failure, in which case the values are thrown away along with edit.
        edit.position = pos.value_or(0);
        edit.force = f.value_or(0);
    };

    if (verb == QStringLiteral("add") && needs(2)) {
        edit.kind = CurveEdit::Kind::add;
        readPoint(words[3], words[4]);
    } else if (verb == QStringLiteral("move") && needs(3)) {
        edit.kind = CurveEdit::Kind::move;
        edit.index = readIndex(words[3]);
        if (!failure)
            readPoint(words[4], words[5]);
    } else if (verb == QStringLiteral("remove") && needs(1)) {
        edit.kind = CurveEdit::Kind::remove;
        edit.index = readIndex(words[3]);
    } else {
        // An unknown verb, or the wrong number of words for a known one.
        return arguments.wrongCount();
    }
    if (failure)
        return *failure;
    return edit;
}

} // namespace

const CommandHelp& Curve::help() {
    static const CommandHelp help{
        QStringLiteral("curve"),
        QStringLiteral("curve DEVICE ARROW [add POS FORCE | move INDEX POS FORCE | remove INDEX]"),
        QStringLiteral("Show or edit an arrow's threshold curve"),
        QStringLiteral("Without an edit, prints the hysteresis values and the points.\n"
                       "  add POS FORCE         insert a point where its position belongs "
                       "(after points at the same position)\n"
                       "  move INDEX POS FORCE  give point INDEX a new place, between its "
                       "neighbours\n"
                       "  remove INDEX          remove point INDEX\n"
                       "POS is -1.0 to 1.0, FORCE 0.0 to 1.0. Edits are pending changes until "
                       "saved; the curve is read back from the pad after an edit."),
        {}};
    return help;
}

Parsed<Curve> Curve::parse(const CommandArguments& arguments) {
    // DEVICE and ARROW are read first, so their error wins over one in the edit.
    const Parsed<PadArrow> padArrow = parsePadArrow(arguments);
    if (const auto* refused = std::get_if<ImmediateExit>(&padArrow))
        return *refused;
    const Parsed<CurveEdit> edit = parseCurveEdit(arguments);
    if (const auto* refused = std::get_if<ImmediateExit>(&edit))
        return *refused;
    return Curve{std::get<PadArrow>(padArrow).device, std::get<PadArrow>(padArrow).arrow,
                 std::get<CurveEdit>(edit)};
}

QCoro::Task<int> Curve::run(Curve options, CommandContext context) {
    return onStepbox(std::move(options), std::move(context), &curveOnPad);
}

} // namespace vantrelle::cli::commands
