/*
 * Reads and checks the values in a command's words, and builds the usage errors that refuse them.
 * The readers return nothing or a Parsed holding an ImmediateExit instead of throwing, so a
 * command's parse can pass a refusal on as it is. usageError points the user at the command's own
 * help when a command is named.
 */
#include "command.h"

#include <cmath>

namespace vantrelle::cli {

ImmediateExit usageError(const QString& message, const QString& command) {
    const QString program = QStringLiteral("vantrelle-cli");
    // An empty command gives "vantrelle-cli --help", while "dfu list" gives "vantrelle-cli dfu
    // list --help".
    const QString hint = command.isEmpty()
                             ? program + QStringLiteral(" --help")
                             : program + QStringLiteral(" ") + command + QStringLiteral(" --help");
    return {program + QStringLiteral(": ") + message + QStringLiteral("\nTry '") + hint +
                QStringLiteral("'.\n"),
            kExitUsage};
}

std::optional<devices::ArrowDirection> parseArrow(const QString& text) {
    // Uses exact QString equality, so text matches only a direction's name as directionName spells
    // it, case included.
    for (devices::ArrowDirection direction : devices::kArrowDirections)
        if (devices::directionName(direction) == text)
            return direction;
    return std::nullopt;
}

// NaN and infinities are never a place on the panel.
std::optional<double> parseReal(const QString& text, double min, double max) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Both bounds are inclusive: with min 0 and max 1, "1" passes and "1.01" is refused.
    if (!ok || !std::isfinite(value) || value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<int> parseCount(const QString& text, int max) {
    bool ok = false;
    // Base 10 only, so "0x10" is refused, and text past the int range leaves ok false.
    const int value = text.toInt(&ok, 10);
    if (!ok || value < 0 || value > max)
        return std::nullopt;
    return value;
}

Parsed<PadArrow> parsePadArrow(const CommandArguments& arguments) {
    const QStringList& words = arguments.positional();
    // Only too few words are refused here; words past the second are left to the caller.
    if (words.size() < 2)
        return arguments.wrongCount();
    const auto arrow = parseArrow(words[1]);
    if (!arrow)
        return arguments.usageError(
            QStringLiteral("ARROW must be left, down, up or right, got \"%1\"").arg(words[1]));
    return PadArrow{words[0], *arrow};
}

Parsed<std::optional<QString>> parseHostOption(const CommandArguments& arguments) {
    const QString option = QStringLiteral("--host");
    if (!arguments.has(option))
        return std::optional<QString>();
    const QString host = arguments.value(option).trimmed();
    // Trimmed first, so blank text counts as empty; the message then quotes the value as it was
    // given, untrimmed.
    if (host.isEmpty() || host.contains(QLatin1Char('/')))
        return arguments.usageError(
            QStringLiteral("--host wants a host name, optionally with :PORT, got \"%1\"")
                .arg(arguments.value(option)));
    return std::optional<QString>(host);
}

Parsed<std::optional<int>> parseSecondsOption(const CommandArguments& arguments, int max) {
    const QString option = QStringLiteral("--seconds");
    if (!arguments.has(option))
        return std::optional<int>();
    const QString text = arguments.value(option);
    const auto seconds = parseCount(text, max);
    // parseCount accepts 0, which is refused here, so the range is 1 to max: with max 3600, "0"
    // and "3601" both fail.
    if (!seconds || *seconds < 1)
        return arguments.usageError(
            QStringLiteral("--seconds wants a whole number from 1 to %1, got \"%2\"")
                .arg(max)
                .arg(text));
    return std::optional<int>(*seconds);
}

} // namespace vantrelle::cli
