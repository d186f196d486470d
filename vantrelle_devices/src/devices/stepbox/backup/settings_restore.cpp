/*
 * Previews and carries out putting a settings file's curves and alias onto a pad. previewRestore
 * and restorePadSettings build the same per-curve plans with planCurveRestore, so a preview's
 * counts match what a restore sends. The restore first asks the pad whether it already holds
 * pending changes, then sends each arrow's point commands in kArrowDirections order, reads every
 * changed curve back, and sets the alias last. Every failure goes through failRestore, which may
 * discard the pad's sensorProfile changes and always ends the coroutine by throwing
 * RestoreFailure.
 */
#include "devices/stepbox/backup/settings_restore.h"

#include "devices/protocol/exceptions.h"

#include <algorithm>

namespace vantrelle::devices {

// Tallies a plan by command kind; for example, add, move, move gives added 1, moved 2, removed 0.
CurveChangeCounts countChanges(const std::vector<PointCommand>& plan) {
    CurveChangeCounts counts;
    for (const PointCommand& command : plan) {
        switch (command.kind) {
        case PointCommand::Kind::add:
            ++counts.added;
            break;
        case PointCommand::Kind::move:
            ++counts.moved;
            break;
        case PointCommand::Kind::remove:
            ++counts.removed;
            break;
        }
    }
    return counts;
}

bool RestorePreview::changesNothing() const {
    // Notes are left out on purpose: a hysteresis difference alone still changes nothing, because
    // the pad cannot be sent it.
    return !changesAlias() && std::all_of(curves.begin(), curves.end(),
                                          [](const auto& counts) { return counts.isEmpty(); });
}

namespace {

QStringList hysteresisNotes(ArrowDirection arrow, const ArrowThresholdCurve& onPad,
                            const ArrowThresholdCurve& inFile) {
    QStringList notes;
    const auto compare = [&](const QString& name, double pad, double file) {
        // sameOnPad decides equality, so two values that differ by less than it allows produce no
        // note.
        if (!sameOnPad(pad, file))
            notes << QStringLiteral("the %1 curve's %2 is %3 on the pad and %4 in the file; "
                                    "the pad has no command to change it")
                         .arg(directionName(arrow), name, formatReal(pad), formatReal(file));
    };
    compare(QStringLiteral("bottomHysteresis"), onPad.bottomHysteresis, inFile.bottomHysteresis);
    compare(QStringLiteral("topHysteresis"), onPad.topHysteresis, inFile.topHysteresis);
    return notes;
}

bool samePoints(const std::vector<ArrowThresholdCurvePoint>& a,
                const std::vector<ArrowThresholdCurvePoint>& b) {
    // The four-iterator std::equal also compares lengths, so curves with different point counts
    // never match.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& p, const auto& q) {
        return sameOnPad(p.position(), q.position()) && sameOnPad(p.force(), q.force());
    });
}

// Add and move dereference `command.point`, so their plans must carry a point; remove sends only
// the index.
QCoro::Task<> sendPointCommand(StepboxDevicePtr pad, ArrowDirection arrow, PointCommand command) {
    switch (command.kind) {
    case PointCommand::Kind::add:
        co_await pad->addArrowThresholdPoint(arrow, *command.point, command.index);
        break;
    case PointCommand::Kind::move:
        co_await pad->moveArrowThresholdPoint(arrow, *command.point, command.index);
        break;
    case PointCommand::Kind::remove:
        co_await pad->removeArrowThresholdPoint(arrow, command.index);
        break;
    }
}

// For what "x" and changed {"left", "down (partly)"} with putBack false, this gives "x; already
// changed: left, down (partly); the changes are pending".
QString failureText(const QString& what, const QStringList& changed, bool putBack) {
    if (changed.isEmpty())
        return what + QStringLiteral("; nothing was changed");
    const QString done = QStringLiteral("; already changed: ") + changed.join(QStringLiteral(", "));
    return what + done +
           (putBack ? QStringLiteral("; the pad was put back as it was")
                    : QStringLiteral("; the changes are pending"));
}

// Ends a restore with RestoreFailure. A refusal means the pad is there and listening, so
// it can be asked to undo; a pad that stopped answering keeps its pending changes for
// whoever reaches it next. Only a pad that held nothing unsaved before is put back: the
// discard would otherwise take the user's own edits with it.
QCoro::Task<> failRestore(StepboxDevicePtr pad, QString what, QStringList changed, bool refused,
                          bool heldPendingChanges) {
    bool putBack = false;
    // With nothing changed the pad is already as it was, so no discard is sent and the text says
    // nothing was changed.
    if (refused && !heldPendingChanges && !changed.isEmpty()) {
        try {
            // The alias goes last, so a failed restore has changed curves alone.
            const std::vector<PendingChange> touched{PendingChange::sensorProfile};
            co_await pad->discardPendingChanges(touched);
            putBack = true;
        } catch (const RecoverableError& error) {
            what += QStringLiteral("; putting it back failed: ") + error.toString();
        }
    }
    // Reached on every path, so a caller's co_await failRestore never resumes.
    throw RestoreFailure(what, changed, putBack);
}

} // namespace

RestorePreview previewRestore(const PadSettings& current, const PadSettings& target,
                              bool withAlias) {
    RestorePreview preview;
    // Same condition restorePadSettings uses: a file without an alias, or with the pad's own,
    // changes no alias.
    if (withAlias && target.alias && target.alias != current.alias) {
        preview.aliasBefore = current.alias;
        preview.aliasAfter = target.alias;
    }
    for (ArrowDirection arrow : kArrowDirections) {
        // The index is the arrow's value cast to size_t, matching RestorePreview::curve.
        preview.curves[static_cast<std::size_t>(arrow)] =
            countChanges(planCurveRestore(current.curve(arrow).points, target.curve(arrow).points));
        preview.notes << hysteresisNotes(arrow, current.curve(arrow), target.curve(arrow));
    }
    return preview;
}

bool padCanKeepAlias(const QString& alias) {
    // A NUL would end the alias early, since GetAliasResponse keeps only the bytes before the
    // first zero.
    return alias.toUtf8().size() <= kMaxAliasBytes && !alias.contains(QChar(0));
}

// The message is composed once by failureText, and the pieces are also kept so callers can show
// them separately.
RestoreFailure::RestoreFailure(QString step, QStringList changed, bool putBack)
    : RecoverableError(QStringLiteral("RestoreFailure"), failureText(step, changed, putBack)),
      m_step(std::move(step)), m_changed(std::move(changed)), m_putBack(putBack) {}

QCoro::Task<RestoreReport> restorePadSettings(StepboxDevicePtr pad, PadSettings current,
                                              PadSettings target, bool withAlias) {
    // Read before any command is sent, because afterwards the pad's pending set would include this
    // restore's own changes.
    const bool heldPendingChanges = !(co_await pad->getPendingChanges()).empty();
    RestoreReport report;
    QStringList changed;

    for (ArrowDirection arrow : kArrowDirections) {
        const auto& wanted = target.curve(arrow).points;
        // Planned from `current` as the caller passed it, not from a fresh read, so `current` must
        // be what the pad holds.
        const std::vector<PointCommand> plan = planCurveRestore(current.curve(arrow).points, wanted);
        const QString name = directionName(arrow);
        for (std::size_t i = 0; i < plan.size(); ++i) {
            std::optional<QString> failure;
            bool refused = false;
            try {
                co_await sendPointCommand(pad, arrow, plan[i]);
            } catch (const NackException& error) {
                failure = error.toString();
                refused = true;
            } catch (const RecoverableError& error) {
                failure = error.toString();
            }
            if (failure) {
                // When i > 0, earlier commands of this curve were taken, so it is listed as partly
                // changed; a failure on the first command leaves it off the list.
                if (i > 0)
                    changed << name + QStringLiteral(" (partly)");
                co_await failRestore(
                    pad, QStringLiteral("a point command on the %1 curve failed: %2").arg(name, *failure),
                    changed, refused, heldPendingChanges);
            }
        }
        report.curves[static_cast<std::size_t>(arrow)] = countChanges(plan);
        // A curve with no commands is neither read back nor listed as changed.
        if (plan.empty())
            continue;
        changed << name;
        // What the pad holds now, not what the plan says it should.
        const ArrowThresholdCurve after = co_await pad->getArrowThresholdCurve(arrow);
        // A mismatch is passed as refused, because the pad has just answered the read and can
        // still be asked to discard.
        if (!samePoints(after.points, wanted))
            co_await failRestore(
                pad, QStringLiteral("the %1 curve reads back differently from the file").arg(name),
                changed, true, heldPendingChanges);
    }

    if (withAlias && target.alias && target.alias != current.alias) {
        std::optional<QString> failure;
        bool refused = false;
        try {
            co_await pad->setAlias(*target.alias);
        } catch (const NackException& error) {
            failure = error.toString();
            refused = true;
        } catch (const RecoverableError& error) {
            failure = error.toString();
        }
        if (failure)
            co_await failRestore(pad, QStringLiteral("setting the alias failed: %1").arg(*failure),
                                 changed, refused, heldPendingChanges);
        // Only reached without a failure, since failRestore always throws.
        report.aliasChanged = true;
    }
    co_return report;
}

} // namespace vantrelle::devices
