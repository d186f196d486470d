// The shell completions and the man page against the command table: every command and
// every option the program takes is in each, and nothing the program lacks. They are
// written by hand, so this is what keeps them from drifting when a command is added.
#include "arguments.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace vantrelle::cli {
namespace {

using Names = QSet<QString>;

// What the table says, in the terms the scripts and the page use.
struct TableFacts {
    Names commands;               // "list", "dfu list", ...
    Names firstWords;             // "list", "dfu", ...
    QMap<QString, Names> groups;  // "preset" -> {"list", "save", ...}
    QMap<QString, Names> options; // "flash" -> {"--file", ...}; every command has an entry
    Names valueOptions;           // the options of any command that take a value
    Names deviceFirst;            // the commands whose first word is DEVICE
    Names globals;                // the options before the command
};

// Reads CommandTable::entries once and turns each help into the names the scripts and the page
// use. For example, a help named "preset save" with usage "preset save DEVICE NAME" adds "preset
// save" to commands, "preset" to firstWords, "save" to groups["preset"] and "preset save" to
// deviceFirst. Global options come from globalOptions() and stay apart from every command's own
// options.
TableFacts tableFacts() {
    TableFacts facts;
    for (const auto& entry : CommandTable::entries()) {
        const CommandHelp& help = *entry.help;
        facts.commands << help.name;
        // With no space in the name, section returns the whole name, so a one-word command is its
        // own first word.
        const QString first = help.name.section(QLatin1Char(' '), 0, 0);
        facts.firstWords << first;
        // Only names with a space fill groups. Taking the name from the second word to the end
        // keeps any further words together, so "a b c" would be filed as "b c" under "a".
        if (help.name.contains(QLatin1Char(' ')))
            facts.groups[first] << help.name.section(QLatin1Char(' '), 1);
        // operator[] creates an empty set for a command without options, so every command has a
        // key. Later comparisons then meet an empty set rather than a missing entry.
        Names& options = facts.options[help.name];
        for (const OptionSpec& option : help.options) {
            options << option.name;
            // valueOptions is one set across all commands, so an option name that takes a value
            // under any command counts as value-taking everywhere.
            if (option.takesValue)
                facts.valueOptions << option.name;
        }
        // Assumes the usage line begins with the command's name: dropping that many characters and
        // trimming leaves the arguments, e.g. "info DEVICE" gives "DEVICE". Only an exact first
        // word "DEVICE" counts, so "[DEVICE]" does not.
        const QString words = help.usage.mid(help.name.size()).trimmed();
        if (words.section(QLatin1Char(' '), 0, 0) == QStringLiteral("DEVICE"))
            facts.deviceFirst << help.name;
    }
    for (const OptionSpec& option : globalOptions())
        facts.globals << option.name;
    return facts;
}

// CLI_PACKAGING_DIR must be a string literal, since it is joined to "/" at compile time. A file
// that cannot be read is a non-fatal failure and gives an empty string, so the test goes on and
// its later comparisons report every expected name as lacking.
QString readPackagingFile(const QString& relativePath) {
    QFile file(QStringLiteral(CLI_PACKAGING_DIR "/") + relativePath);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << file.fileName().toStdString();
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Splits on runs of whitespace and skips empty parts, so leading or trailing blanks add nothing
// and a repeated word counts once.
Names wordsOf(const QString& text) {
    const QStringList words =
        text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return Names(words.begin(), words.end());
}

// The long options named in `text`.
Names longOptionsIn(const QString& text) {
    Names names;
    // A hit is "--", then a lowercase letter, then lowercase letters or hyphens. The look-behind
    // refuses one preceded by a word character or hyphen, so "x--foo" gives nothing. A digit,
    // capital or underscore ends the name: "--dry_run" yields "--dry". The regex is static and
    // compiled once.
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*"));
    for (const auto& match : option.globalMatch(text))
        names << match.captured();
    return names;
}

// Reports what one side has that the other lacks, naming the place.
void expectSameNames(const std::string& where, const Names& found, const Names& expected) {
    // missing is what expected has and found lacks; extra is the reverse. Both are sorted because
    // QSet order is unspecified, which keeps the messages the same from run to run. With {} as
    // expected, the second check becomes "found must be empty".
    QStringList missing, extra;
    for (const QString& name : expected)
        if (!found.contains(name))
            missing << name;
    for (const QString& name : found)
        if (!expected.contains(name))
            extra << name;
    missing.sort();
    extra.sort();
    EXPECT_TRUE(missing.isEmpty()) << where << " lacks: " << missing.join(", ").toStdString();
    EXPECT_TRUE(extra.isEmpty()) << where << " has what the program lacks: "
                                 << extra.join(", ").toStdString();
}

// One branch of a `case` statement in a shell script: the labels of it and of the
// branches it sits in (outermost first, each with its case's word), and its own lines.
struct CaseBranch {
    // selectors and labels run in parallel, one entry per enclosing case level with the innermost
    // last. body holds only the lines of this branch itself, never those of a case nested inside
    // it.
    QStringList selectors; // "\"$command\"", "${line[1]}", ...
    QList<QStringList> labels;
    QString body;

    // Both accessors call last(), so they need a non-empty list; every branch built by
    // caseBranches has at least its own level.
    const QString& selector() const { return selectors.last(); }
    const QStringList& ownLabels() const { return labels.last(); }
};

// The branches of every `case` in a bash or zsh script, nested ones included. Enough of
// the shell for these two scripts: a label opens its line ("list)", "a | b)",
// "\"preset save\")"), continued lines are joined, comment lines are skipped.
QList<CaseBranch> caseBranches(QString script) {
    // Backslash-newline continuations are joined first, so a label, options string or compgen list
    // spread over several lines is matched as one line.
    script.replace(QStringLiteral("\\\n"), QStringLiteral(" "));
    // Only a `case` at the start of a trimmed line opens a frame, so one after a `;` on the same
    // line is missed. Group 1 keeps the word as written, quotes included, e.g. "\"$command\"".
    static const QRegularExpression caseOpen(QStringLiteral("^case\\s+(\\S+)\\s+in\\b"));
    // Group 1 is one or more alternatives joined by `|`, each a double-quoted string or a run of
    // word characters and `:.*$=-`; group 2 is the rest after the `)`. Labels written as "(a)" or
    // in single quotes do not match, and their lines fall into the previous branch's body.
    static const QRegularExpression label(QStringLiteral(
        "^((?:\"[^\"]*\"|[\\w:.*$=-]+)(?:\\s*\\|\\s*(?:\"[^\"]*\"|[\\w:.*$=-]+))*)\\)(.*)$"));
    // One open case: its selector, and the index in branches of its latest branch, which stays -1
    // until its first label.
    struct Frame {
        QString selector;
        qsizetype branch = -1;
    };
    QList<Frame> frames;
    QList<CaseBranch> branches;
    for (const QString& rawLine : script.split(QLatin1Char('\n'))) {
        QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('#')))
            continue;
        // `esac` closes the innermost open case and is added to no body. An `esac` with no case
        // open is ignored.
        if (line.startsWith(QStringLiteral("esac"))) {
            if (!frames.isEmpty())
                frames.removeLast();
            continue;
        }
        if (!frames.isEmpty()) {
            if (const auto match = label.match(line); match.hasMatch()) {
                CaseBranch branch;
                // Every enclosing frame except the innermost supplies its selector and the labels
                // of its current branch, outermost first. This needs each of them to have a branch
                // already, which holds because a nested case sits inside a branch of its parent.
                for (const Frame& frame : frames.first(frames.size() - 1)) {
                    branch.selectors << frame.selector;
                    branch.labels << branches[frame.branch].ownLabels();
                }
                QStringList own;
                // Each alternative is trimmed and loses its quotes, so "\"preset save\" | list"
                // gives "preset save" and "list". A `|` inside quotes would still split.
                for (QString alternative : match.captured(1).split(QLatin1Char('|')))
                    own << alternative.trimmed().remove(QLatin1Char('"'));
                branch.selectors << frames.last().selector;
                branch.labels << own;
                frames.last().branch = branches.size();
                branches << branch;
                // The text after the `)` stays as the branch's first body line, so "list)
                // options=\"--x\" ;;" keeps its options string.
                line = match.captured(2).trimmed();
            }
            // Lines go only to the innermost case's current branch. Lines between `case ... in`
            // and its first label have no branch (-1) and are dropped, and a parent branch never
            // receives the lines of a case nested in it.
            if (frames.last().branch >= 0)
                branches[frames.last().branch].body += line + QLatin1Char('\n');
        }
        // This check runs after the body step, so the `case ... in` line itself lands in the
        // enclosing branch's body. A label whose tail opens a case, "a) case $x in", also pushes a
        // frame.
        if (const auto match = caseOpen.match(line); match.hasMatch())
            frames << Frame{match.captured(1)};
    }
    return branches;
}

// Compiles the pattern on each call and returns group 1 of the first match. With no match it
// records a non-fatal failure and returns a null string, which wordsOf turns into an empty set.
QString capturedOnce(const QString& text, const QString& pattern) {
    const auto match = QRegularExpression(pattern).match(text);
    if (!match.hasMatch())
        ADD_FAILURE() << "no " << pattern.toStdString();
    return match.captured(1);
}

TEST(CliCommandDocsTest, TheBashCompletionKnowsEveryCommandAndOptionAndNoOther) {
    const TableFacts table = tableFacts();
    const QString script = readPackagingFile(QStringLiteral("completions/vantrelle-cli.bash"));
    const QList<CaseBranch> branches = caseBranches(script);

    expectSameNames("bash globals", wordsOf(capturedOnce(script, "local globals=\"([^\"]*)\"")),
                    table.globals);
    expectSameNames("bash commands", wordsOf(capturedOnce(script, "local commands=\"([^\"]*)\"")),
                    table.firstWords);
    // Every `$command == word` test in the script is read as naming a word that takes a second
    // word. This set must equal the table's group words.
    Names groupTests;
    for (const auto& match :
         QRegularExpression(QStringLiteral("\\$command == (\\w+)")).globalMatch(script))
        groupTests << match.captured(1);
    expectSameNames("bash: the words that take a second word", groupTests,
                    Names(table.groups.keyBegin(), table.groups.keyEnd()));

    QMap<QString, Names> options, subcommands;
    Names afterDevice, namedAtAPosition, skippedValues, valuesAfterPrev;
    // optionsLine takes the first options="..." in a body. wordList refuses a `$` inside the
    // quotes, so a list built from a variable is not read as subcommands.
    static const QRegularExpression optionsLine(QStringLiteral("options=\"([^\"]*)\""));
    static const QRegularExpression wordList(QStringLiteral("compgen -W \"([^\"$]*)\""));
    // Each branch is sorted by its innermost case's selector. Under "$command", a branch with
    // options= gives a command's options; otherwise a literal compgen list gives a group's
    // subcommands. Under "$command:$position", the label's part before ':' is a command completed
    // by position, and a ":0" label with the device helper marks a device-first command. Under
    // "${words[i]}", a branch doing ((i++)) names an option whose value is skipped. Under "$prev",
    // a branch names an option whose value is completed.
    for (const CaseBranch& branch : branches) {
        for (const QString& label : branch.ownLabels()) {
            if (branch.selector() == QStringLiteral("\"$command\"")) {
                if (const auto match = optionsLine.match(branch.body); match.hasMatch())
                    options[label] = wordsOf(match.captured(1));
                else if (const auto words = wordList.match(branch.body); words.hasMatch())
                    subcommands[label] = wordsOf(words.captured(1));
            } else if (branch.selector() == QStringLiteral("\"$command:$position\"")) {
                const QString command = label.section(QLatin1Char(':'), 0, 0);
                namedAtAPosition << command;
                if (branch.body.contains(QStringLiteral("_vantrelle_cli_devices")) &&
                    label.endsWith(QStringLiteral(":0")))
                    afterDevice << command;
            } else if (branch.selector() == QStringLiteral("\"${words[i]}\"") &&
                       branch.body.contains(QStringLiteral("((i++))"))) {
                skippedValues << label;
            } else if (branch.selector() == QStringLiteral("\"$prev\"")) {
                valuesAfterPrev << label;
            }
        }
    }
    for (auto group = table.groups.begin(); group != table.groups.end(); ++group)
        expectSameNames("bash subcommands of " + group.key().toStdString(),
                        subcommands.value(group.key()), group.value());
    // options.value gives an empty set for a command with no branch, so a command that takes no
    // options needs no branch.
    for (const QString& command : table.commands)
        expectSameNames("bash options of " + command.toStdString(), options.value(command),
                        table.options.value(command));
    expectSameNames("bash: the commands given options",
                    Names(options.keyBegin(), options.keyEnd()) - table.commands, {});
    expectSameNames("bash: the commands completing a device first", afterDevice, table.deviceFirst);
    expectSameNames("bash: the commands completed by position", namedAtAPosition - table.commands,
                    {});
    expectSameNames("bash: the options whose value is skipped", skippedValues, table.valueOptions);
    expectSameNames("bash: the options whose value is completed", valuesAfterPrev,
                    table.valueOptions);
}

TEST(CliCommandDocsTest, TheZshCompletionKnowsEveryCommandAndOptionAndNoOther) {
    const TableFacts table = tableFacts();
    const QString script = readPackagingFile(QStringLiteral("completions/_vantrelle-cli"));

    // The global specs lie between `_arguments -C` and `case $state in`. The ASSERT ends the test
    // when either marker is missing or they are out of order, since the slice would then mean
    // nothing.
    const qsizetype globalsStart = script.indexOf(QStringLiteral("_arguments -C"));
    const qsizetype globalsEnd = script.indexOf(QStringLiteral("case $state in"));
    ASSERT_TRUE(globalsStart >= 0 && globalsEnd > globalsStart);
    expectSameNames("zsh globals",
                    longOptionsIn(script.mid(globalsStart, globalsEnd - globalsStart)),
                    table.globals);

    Names commandWords;
    // Each entry of the commands=(...) array starts with 'name:, so the lowercase word before the
    // first colon is the command.
    const QString commandArray = capturedOnce(script, "commands=\\(([^)]*)\\)");
    for (const auto& match :
         QRegularExpression(QStringLiteral("'([a-z]+):")).globalMatch(commandArray))
        commandWords << match.captured(1);
    expectSameNames("zsh commands", commandWords, table.firstWords);

    // A command's options are those of its branch, and for a group's command also those
    // of the group's own branch ("firmware) ... '--host[...]'").
    static const QRegularExpression spec(QStringLiteral("'(--[a-z][a-z-]*)\\[[^\\]]*\\](:?)"));
    // spec reads '--name[description]' with an optional colon after the bracket: a colon marks an
    // option with a value, no colon marks a flag. subcommandList reads the words of a
    // '1:subcommand:(...)' spec.
    static const QRegularExpression subcommandList(QStringLiteral("'1:subcommand:\\(([^)]*)\\)'"));
    QMap<QString, Names> options, subcommands;
    Names afterDevice, valueOptions, flags;
    // readSpecs adds to what is already there, so a subcommand read from both its own branch and
    // its group's body gets both sets. Touching options[command] first gives an entry even when
    // there are no specs. flags and valueOptions gather across all commands.
    const auto readSpecs = [&](const QString& command, const QString& body) {
        options[command];
        for (const auto& match : spec.globalMatch(body)) {
            options[command] << match.captured(1);
            (match.captured(2).isEmpty() ? flags : valueOptions) << match.captured(1);
        }
        if (body.contains(QStringLiteral("'1:device:_vantrelle_cli_devices'")))
            afterDevice << command;
    };
    QMap<QString, QString> groupBodies;
    for (const CaseBranch& branch : caseBranches(script)) {
        if (branch.selectors.size() < 2 || branch.selectors[1] != QStringLiteral("${line[1]}"))
            continue;
        // A direct branch of the ${line[1]} case. A subcommand list marks a group word: its
        // subcommands and body are kept, and it gets no options entry of its own. Any other label
        // is a one-word command and is read at once.
        if (branch.labels.size() == 2) {
            for (const QString& label : branch.ownLabels()) {
                if (const auto match = subcommandList.match(branch.body); match.hasMatch()) {
                    subcommands[label] = wordsOf(match.captured(1));
                    groupBodies[label] = branch.body;
                } else {
                    readSpecs(label, branch.body);
                }
            }
        } else if (branch.labels.size() == 3) {
            // A branch of a case nested in a group's branch. Each group label is joined to each
            // own label, so "preset" and "save" give "preset save".
            for (const QString& group : branch.labels[1])
                for (const QString& label : branch.ownLabels())
                    readSpecs(group + QLatin1Char(' ') + label, branch.body);
        }
    }
    // Runs after the loop, once every group body is known. A group's body holds only its own
    // lines, not those of its nested case, so this adds only the group's shared specs to each
    // subcommand.
    for (auto group = groupBodies.begin(); group != groupBodies.end(); ++group)
        for (const QString& subcommand : subcommands.value(group.key()))
            readSpecs(group.key() + QLatin1Char(' ') + subcommand, group.value());

    for (auto group = table.groups.begin(); group != table.groups.end(); ++group)
        expectSameNames("zsh subcommands of " + group.key().toStdString(),
                        subcommands.value(group.key()), group.value());
    for (const QString& command : table.commands)
        expectSameNames("zsh options of " + command.toStdString(), options.value(command),
                        table.options.value(command));
    // The comparison goes both ways: every table command needs an entry. Group words never get
    // one, so they cannot appear as extras.
    expectSameNames("zsh: the commands completed", Names(options.keyBegin(), options.keyEnd()),
                    table.commands);
    expectSameNames("zsh: the commands completing a device first", afterDevice, table.deviceFirst);
    expectSameNames("zsh: the options that take a value", valueOptions, table.valueOptions);
    // An option written without a colon under any command, while the table says it takes a value,
    // is reported here even if another spec of it has the colon.
    expectSameNames("zsh: the options that take none", flags & table.valueOptions, {});
}

// The text of a troff section: from its .SH line to the next one.
QString manSection(const QString& page, const QString& name) {
    // Finds ".SH NAME" followed directly by a newline, so a quoted name or trailing blank on the
    // .SH line is not found. The section ends at the next "\n.SH ", or at the end of the page if
    // there is none, and starts with its own .SH line.
    const qsizetype start = page.indexOf(QStringLiteral(".SH ") + name + QLatin1Char('\n'));
    if (start < 0) {
        ADD_FAILURE() << "the man page has no section " << name.toStdString();
        return {};
    }
    const qsizetype end = page.indexOf(QStringLiteral("\n.SH "), start + 1);
    return page.mid(start, end < 0 ? -1 : end - start);
}

// Troff as the words it shows: no font changes, macros or quotes, "\-" as "-".
QString plainTroff(QString text) {
    // Removes \fB, \fI, \fR and \fP, then macros like .B, .BR or .IR with their space at a line
    // start, then every double quote, and turns "\-" into "-". For example, "\fB\-\-json\fR"
    // becomes "--json".
    text.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
    text.remove(
        QRegularExpression(QStringLiteral("^\\.[BIR]+ "), QRegularExpression::MultilineOption));
    text.remove(QLatin1Char('"'));
    return text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
}

// A section's tagged paragraphs as plain text: each .TP's tag line, and its whole text.
QList<std::pair<QString, QString>> manEntries(const QString& section) {
    // Splits only on .TP lines standing alone and drops the part before the first one. Each entry
    // runs to the next .TP, so text after the last paragraph stays in the last entry. The tag is
    // the first line after plainTroff, with its whitespace simplified.
    QList<std::pair<QString, QString>> entries;
    for (const QString& entry : section.split(QStringLiteral("\n.TP\n")).mid(1)) {
        const QString text = plainTroff(entry);
        entries.append({text.section(QLatin1Char('\n'), 0, 0).simplified(), text});
    }
    return entries;
}

TEST(CliCommandDocsTest, TheManPageDescribesEveryCommandAndOptionAndNoOther) {
    const TableFacts table = tableFacts();
    const QString page = readPackagingFile(QStringLiteral("man/vantrelle-cli.1"));

    Names globals;
    for (const auto& [tag, text] : manEntries(manSection(page, QStringLiteral("OPTIONS"))))
        globals += longOptionsIn(tag);
    expectSameNames("man page OPTIONS", globals, table.globals);

    // A tag names one command or several ("save DEVICE, discard DEVICE"); a command is the
    // lowercase words before its first argument or option.
    Names described;
    for (const auto& [tag, text] : manEntries(manSection(page, QStringLiteral("COMMANDS")))) {
        Names commands, allowed = table.globals;
        // A synopsis's command is its leading run of lowercase words: "preset save DEVICE NAME"
        // gives "preset save", and "save DEVICE, discard DEVICE" gives "save" and "discard". A
        // synopsis that starts with any other word gives the empty name, which the final check
        // reports as extra.
        for (const QString& synopsis : tag.split(QStringLiteral(", "))) {
            QStringList words;
            for (const QString& word : synopsis.split(QLatin1Char(' '))) {
                if (!QRegularExpression(QStringLiteral("^[a-z]+$")).match(word).hasMatch())
                    break;
                words << word;
            }
            const QString command = words.join(QLatin1Char(' '));
            commands << command;
            // value() gives an empty set for a name the table lacks, so such a name widens nothing
            // here and is reported by the final check.
            allowed += table.options.value(command);
        }
        described += commands;
        const std::string where = "man page entry " + tag.toStdString();
        const Names mentioned = longOptionsIn(text);
        // Intersecting first keeps other commands' options out of this check. Every option of
        // every tagged command must be mentioned somewhere in the entry, in its tag or its
        // description.
        for (const QString& command : commands)
            expectSameNames(where + " (options of " + command.toStdString() + ")",
                            mentioned & table.options.value(command), table.options.value(command));
        expectSameNames(where + " (options)", mentioned - allowed, {});
    }
    expectSameNames("man page COMMANDS", described, table.commands);
}

} // namespace
} // namespace vantrelle::cli
