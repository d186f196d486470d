#include "commands/alias.h"

#include "command_support.h"

namespace vantrelle::cli::commands {

using namespace devices;

namespace {

QCoro::Task<int> aliasOnPad(StepboxDevicePtr pad, Alias options, CommandContext context) {
    if (options.newAlias) {
        const QString alias = *options.newAlias;
        co_await pad->setAlias(alias);
        print(context,
              QStringLiteral("alias set to \"%1\"; it is a pending change until saved "
                             "('vantrelle-cli save %2')\n")
                  .arg(escapeControls(alias), options.device),
              QJsonObject{{QStringLiteral("alias"), alias}});
        co_return kExitSuccess;
    }
    const std::optional<QString> alias = co_await pad->getAlias();
    // An alias is whatever its owner typed, and may hold what a terminal takes as
    // commands: those characters are shown escaped, in the text and in the JSON (jsonLine).
    print(context, escapeControls(alias.value_or(QString())) + QLatin1Char('\n'),
          QJsonObject{{QStringLiteral("alias"),
                       alias ? QJsonValue(*alias) : QJsonValue(QJsonValue::Null)}});
    co_return kExitSuccess;
}

} // namespace

const CommandHelp& Alias::help() {
    static const CommandHelp help{
        QStringLiteral("alias"),
        QStringLiteral("alias DEVICE [NEW_ALIAS]"),
        QStringLiteral("Show the alias, or set a new one (a pending change until saved)"),
        QStringLiteral("NEW_ALIAS may be empty and holds at most 30 bytes of UTF-8. Put \"--\" "
                       "before an alias that starts with a dash."),
        {}};
    return help;
}

Parsed<Alias> Alias::parse(const CommandArguments& arguments) {
    const QStringList& words = arguments.positional();
    if (words.size() != 1 && words.size() != 2)
        return arguments.wrongCount();
    Alias options{words[0], std::nullopt};
    if (words.size() == 2) {
        // A longer alias would be cut on the wire, possibly inside a character, and the
        // pad would then hand back text that no longer decodes.
        const qsizetype bytes = words[1].toUtf8().size();
        if (bytes > kMaxAliasBytes)
            return arguments.usageError(
                QStringLiteral("the alias is %1 bytes in UTF-8; the pad keeps at most %2")
                    .arg(bytes)
                    .arg(kMaxAliasBytes));
        if (words[1].contains(QChar(0)))
            return arguments.usageError(
                QStringLiteral("the alias must not contain a NUL character"));
        options.newAlias = words[1];
    }
    return options;
}

QCoro::Task<int> Alias::run(Alias options, CommandContext context) {
    return onStepbox(std::move(options), std::move(context), &aliasOnPad);
}

} // namespace vantrelle::cli::commands
