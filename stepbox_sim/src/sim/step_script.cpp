/*
 * Turns the text of a step script into a StepScript and answers StepSource's questions from it.
 * StepScript::parse splits the text into lines and hands each, numbered from 1, to a ScriptReader.
 * The reader keeps a cursor (where the next step starts), the current beat and the steps so far,
 * and throws StepScriptError at the first line it cannot play. The finished steps are stored once
 * in start order and again per arrow. When the script repeats, the queries shift that single
 * stored pass by whole script lengths, so no more than one pass is ever kept.
 */
#include "sim/step_script.h"

#include "sim/model_knobs.h"
#include "vantrelle/core/regular_file.h"

#include <QFileDevice>
#include <QList>
#include <cmath>
#include <optional>

namespace vantrelle::sim {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kStepLength{200};
constexpr milliseconds kTapLength{150};
constexpr milliseconds kDefaultBeat{300};
// The shortest beat equals the step length. Every line advances by at least the beat, so on one
// arrow the starts lie at least 200 ms apart.
constexpr milliseconds kShortestBeat{200};
constexpr milliseconds kLongestBeat{10'000};
// Together with kMaxSteps, this bounds how much one short line can expand into.
constexpr int kMostRepetitions = 1000;

// A word of the script as an error message shows it: printable ASCII only, and short.
QString shownWord(QByteArrayView word) {
    // Keeps an error message bounded whatever bytes the script holds: up to 24 characters, each
    // one outside printable ASCII shown as '?'. A 30-byte word shows its first 24 characters, then
    // "...".
    QString out;
    for (char c : word.first(std::min<qsizetype>(word.size(), 24)))
        out += c >= 0x20 && c < 0x7F ? QChar::fromLatin1(c) : QChar(u'?');
    if (word.size() > 24)
        out += QStringLiteral("...");
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// Accepts whatever QByteArray::toFloat parses, so signs and exponents pass here. Non-finite values
// are refused so that the later range checks and arithmetic only see real numbers.
std::optional<float> scriptNumber(QByteArrayView word) {
    bool ok = false;
    const float value = word.toByteArray().toFloat(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// "250ms", "10s", "1.5s", "2min".
std::optional<milliseconds> scriptDuration(QByteArrayView word) {
    // Units are tried in list order, and the first suffix that matches decides. "5mins" is
    // therefore cut as seconds, leaving "5min", which is no number.
    struct Unit {
        QByteArrayView suffix;
        double ms;
    };
    // "ms" before "s", which it also ends with.
    for (const Unit unit : {Unit{"min", 60'000}, Unit{"ms", 1}, Unit{"s", 1000}}) {
        if (!word.endsWith(unit.suffix))
            continue;
        const QByteArrayView number = word.chopped(unit.suffix.size());
        // The number must begin with a digit, so "-5s", "+5s" and ".5s" are refused even though
        // toFloat would read them.
        if (number.isEmpty() || number.front() < '0' || number.front() > '9')
            return std::nullopt;
        const auto value = scriptNumber(number);
        // The 1e12 ms cap keeps llround within range; each caller then applies its own, much
        // smaller, limits. Example: "1.5s" is 1.5 × 1000 = 1500 ms, and "2min" is 120000 ms.
        if (!value || *value * unit.ms > 1e12)
            return std::nullopt;
        return milliseconds(std::llround(*value * unit.ms));
    }
    // No known suffix, as in "10" or "3h".
    return std::nullopt;
}

enum class StepKind { step, tap, stomp, hold, jump };

// Reads a script line by line: where the next step starts, and what has been played.
class ScriptReader {
public:
    void readLine(int number, QByteArrayView text) {
        m_line = number;
        // Everything from the first '#' on is dropped, so a word can never contain '#'.
        if (const auto hash = text.indexOf('#'); hash >= 0)
            text = text.first(hash);
        QList<QByteArrayView> words;
        // Splitting on carriage returns as well makes CRLF lines read like LF ones. Runs of
        // separators produce no empty words.
        for (qsizetype i = 0; i < text.size();) {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r'))
                ++i;
            qsizetype end = i;
            while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r')
                ++end;
            if (end > i)
                words.append(text.sliced(i, end - i));
            i = end;
        }
        if (words.isEmpty())
            return;
        if (repeats)
            fail(QStringLiteral("nothing may follow \"repeat\""));

        const QByteArrayView command = words.takeFirst();
        if (command == "idle") {
            if (words.size() != 1)
                fail(QStringLiteral("\"idle\" takes one duration, as in idle 10s"));
            // An idle may last from 1 ms to 24 hours, but advanceTo still refuses it if the whole
            // script would then run past kMaxLength.
            advanceTo(cursor +
                      durationOf(words[0], "idle", milliseconds(1), StepScript::kMaxLength));
        } else if (command == "beat") {
            if (words.size() != 1)
                fail(QStringLiteral("\"beat\" takes one duration, as in beat 300ms"));
            // Sets the pace only for the lines after it; steps already placed keep their starts.
            m_beat = durationOf(words[0], "beat", kShortestBeat, kLongestBeat);
        } else if (command == "repeat") {
            if (!words.isEmpty())
                fail(QStringLiteral("\"repeat\" takes nothing after it"));
            // When a script repeats, the queries divide by its length, so a repeating pass must
            // take time.
            if (cursor.count() == 0)
                fail(QStringLiteral("a script that takes no time cannot repeat"));
            repeats = true;
        } else if (command == "step" || command == "steps") {
            playLine(StepKind::step, words);
        } else if (command == "tap") {
            playLine(StepKind::tap, words);
        } else if (command == "stomp") {
            playLine(StepKind::stomp, words);
        } else if (command == "hold") {
            playLine(StepKind::hold, words);
        } else if (command == "jump") {
            playLine(StepKind::jump, words);
        } else {
            fail(QStringLiteral("unknown command %1 (beat, idle, step, tap, stomp, hold, "
                                "jump, repeat)")
                     .arg(shownWord(command)));
        }
    }

    // In start order, because the cursor only moves forward. A jump's two steps share a start and
    // come in arrow order.
    std::vector<PlayedStep> steps;
    // When reading ends, this is the length of one pass.
    milliseconds cursor{0};
    // Once set, any later line with words fails; blank and comment-only lines still pass.
    bool repeats = false;

private:
    // Every error carries the line being read; StepScriptError prefixes it to the message.
    [[noreturn]] void fail(const QString& reason) const { throw StepScriptError(m_line, reason); }

    milliseconds durationOf(QByteArrayView word, const char* what, milliseconds least,
                            milliseconds most) const {
        const auto duration = scriptDuration(word);
        if (!duration)
            fail(QStringLiteral("%1 is not a duration (such as 250ms, 3s or 2min)")
                     .arg(shownWord(word)));
        if (*duration < least || *duration > most)
            fail(QStringLiteral("\"%1\" takes from %2 ms to %3 ms, not %4 ms")
                     .arg(QLatin1String(what))
                     .arg(least.count())
                     .arg(most.count())
                     .arg(duration->count()));
        return *duration;
    }

    float numberOf(QByteArrayView word, const char* what, float least, float most) const {
        const auto value = scriptNumber(word);
        if (!value)
            fail(QStringLiteral("%1 is not a number").arg(shownWord(word)));
        if (*value < least || *value > most)
            fail(QStringLiteral("%1 %2 is outside %3..%4")
                     .arg(QLatin1String(what))
                     .arg(*value)
                     .arg(least)
                     .arg(most));
        return *value;
    }

    Arrow arrowOf(QByteArrayView word) const {
        const auto arrow = arrowNamed(QString::fromLatin1(word));
        if (!arrow)
            fail(QStringLiteral("%1 is not an arrow (left, down, up, right)").arg(shownWord(word)));
        return *arrow;
    }

    // step/tap/stomp/hold ARROW, jump ARROW ARROW, then: at POSITION..., force F, for D, xN.
    void playLine(StepKind kind, QList<QByteArrayView> words) {
        const int arrowCount = kind == StepKind::jump ? 2 : 1;
        if (words.size() < arrowCount)
            fail(arrowCount == 2 ? QStringLiteral("\"jump\" names two arrows")
                                 : QStringLiteral("name the arrow, as in step left"));
        std::vector<Arrow> arrows;
        for (int i = 0; i < arrowCount; ++i)
            arrows.push_back(arrowOf(words.takeFirst()));
        // A jump puts two steps at the same start, so both on one arrow would overlap.
        if (arrowCount == 2 && arrows[0] == arrows[1])
            fail(QStringLiteral("a jump lands on two different arrows"));
        // Sorting puts a jump's steps in arrow order, which is the tie order stepsStarting
        // promises for equal starts.
        std::sort(arrows.begin(), arrows.end());

        std::vector<float> positions;
        std::optional<float> force;
        std::optional<milliseconds> holdFor;
        std::optional<int> repetitions;
        const auto once = [&](bool seen, const char* option) {
            if (seen)
                fail(QStringLiteral("\"%1\" given twice").arg(QLatin1String(option)));
        };
        while (!words.isEmpty()) {
            const QByteArrayView option = words.takeFirst();
            if (option == "at") {
                once(!positions.empty(), "at");
                // "at" takes every following word that reads as a number, so the positions end at
                // the next option word. In "at -0.8 0 0.8 force 0.6", three positions are read and
                // "force 0.6" is left.
                while (!words.isEmpty() && scriptNumber(words.front()))
                    positions.push_back(numberOf(words.takeFirst(), "position", -1, 1));
                if (positions.empty())
                    fail(QStringLiteral("\"at\" wants a position from -1 to 1"));
            } else if (option == "force") {
                once(force.has_value(), "force");
                if (words.isEmpty())
                    fail(QStringLiteral("\"force\" wants a number from 0 to 1"));
                force = numberOf(words.takeFirst(), "force", 0, 1);
            } else if (option == "for") {
                if (kind != StepKind::hold)
                    fail(QStringLiteral("only \"hold\" lasts \"for\" a time"));
                once(holdFor.has_value(), "for");
                if (words.isEmpty())
                    fail(QStringLiteral("\"for\" wants a duration, as in for 3s"));
                // A hold lasts from one step's length up to ten minutes.
                holdFor = durationOf(words.takeFirst(), "hold", kStepLength, milliseconds(600'000));
            } else if (option.size() > 1 && option.front() == 'x') {
                once(repetitions.has_value(), "xN");
                bool ok = false;
                // The rest of the word must be a whole number: "x5" plays five times, while "x0",
                // "x1.5" and "xy" fail.
                const int n = option.sliced(1).toInt(&ok);
                if (!ok || n < 1 || n > kMostRepetitions)
                    fail(QStringLiteral("%1: a line plays from x1 to x%2 times")
                             .arg(shownWord(option))
                             .arg(kMostRepetitions));
                repetitions = n;
            } else {
                fail(QStringLiteral("unexpected %1 (at, force, %2xN)")
                         .arg(shownWord(option),
                              kind == StepKind::hold ? QStringLiteral("for, ") : QString()));
            }
        }
        if (kind == StepKind::hold && !holdFor)
            fail(QStringLiteral("\"hold\" wants its time, as in for 3s"));
        // Only plain steps, taps and stomps may play a row of positions.
        if ((kind == StepKind::hold || kind == StepKind::jump) && positions.size() > 1)
            fail(
                QStringLiteral("a %1 has one position")
                    .arg(kind == StepKind::hold ? QStringLiteral("hold") : QStringLiteral("jump")));
        if (positions.empty())
            positions.push_back(0);

        // A force given with "force" always wins; otherwise each kind has its own default.
        const float peak = force.value_or(kind == StepKind::tap     ? 0.2f
                                          : kind == StepKind::stomp ? 1.0f
                                                                    : 0.7f);
        const milliseconds length = kind == StepKind::tap    ? kTapLength
                                    : kind == StepKind::hold ? *holdFor
                                                             : kStepLength;
        // For each repetition, every position is played in turn, and each position puts a step on
        // every arrow of the line at the same cursor. Example: with the default 300 ms beat, "step
        // left at -0.8 0 0.8" starts steps at 0, 300 and 600 ms and leaves the cursor at 900;
        // "hold up for 3s" then moves it another 3000 ms.
        for (int n = 0; n < repetitions.value_or(1); ++n) {
            for (const float position : positions) {
                for (const Arrow arrow : arrows) {
                    // Checked before each step is added, so a script never holds more than
                    // kMaxSteps steps.
                    if (steps.size() >= StepScript::kMaxSteps)
                        fail(QStringLiteral("more than %1 steps").arg(StepScript::kMaxSteps));
                    // Scripted feet never roll.
                    steps.push_back(PlayedStep{arrow, cursor, position, peak, length, 0});
                }
                // Moving on by at least the step's own length means a step has ended before the
                // next one on its arrow begins, as StepSource requires.
                advanceTo(cursor + std::max(m_beat, length));
            }
        }
    }

    // Every move of the cursor goes through here, so no step can start past kMaxLength.
    void advanceTo(milliseconds end) {
        if (end > StepScript::kMaxLength)
            fail(QStringLiteral("the script runs longer than %1 hours")
                     .arg(StepScript::kMaxLength.count()));
        cursor = end;
    }

    int m_line = 0;
    milliseconds m_beat = kDefaultBeat;
};

} // namespace

// A line of 0 leaves the message bare, as for a file over the size limit. reason() keeps the text
// without the line prefix.
StepScriptError::StepScriptError(int line, QString reason)
    : FormatException(line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(reason) : reason),
      m_line(line), m_reason(std::move(reason)) {}

StepScript StepScript::parse(QByteArrayView text) {
    if (text.size() > kMaxFileBytes)
        throw StepScriptError(
            0, QStringLiteral("a script holds at most %1 KiB").arg(kMaxFileBytes / 1024));
    ScriptReader reader;
    int number = 0;
    // Looping while start <= size also reads the text after the last newline. A trailing newline,
    // or empty text, yields one empty last line, which is skipped like any blank line.
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        reader.readLine(++number, text.sliced(start, end - start));
        start = end + 1;
    }

    // Each arrow's list stays in start order, which the binary searches in the queries rely on.
    // m_strongest stays 0 for a script with no steps.
    StepScript script;
    script.m_steps = std::move(reader.steps);
    script.m_length = reader.cursor;
    script.m_repeats = reader.repeats;
    for (const PlayedStep& step : script.m_steps) {
        script.m_byArrow[arrowIndex(step.arrow)].push_back(step);
        script.m_strongest = std::max(script.m_strongest, step.peakForce);
    }
    return script;
}

StepScript StepScript::readFile(const QString& path) {
    const OpenedRegularFile opened = openRegularFile(path);
    if (!opened.file)
        throw FormatException(opened.problem);
    // One byte past the limit tells a file that grew since it was measured.
    const QByteArray text = opened.file->read(kMaxFileBytes + 1);
    // A failed read is reported with the device's own message rather than parsed as a short
    // script.
    if (opened.file->error() != QFileDevice::NoError)
        throw FormatException(opened.file->errorString());
    return parse(text);
}

std::pair<std::int64_t, std::int64_t> StepScript::passesMeeting(std::int64_t from,
                                                                std::int64_t to) const {
    // Example: for a 1000 ms pass and [2500, 3200], passes 1 to 3 are searched. That runs from the
    // pass before the one holding `from`, in case a step begun there is still down, through the
    // pass holding `to`. Negative bounds divide toward zero and are clamped to pass 0.
    const std::int64_t length = m_length.count();
    // Returning here also avoids dividing by a length that is 0 for an empty script.
    if (!m_repeats)
        return {0, 0};
    // A pass's steps lie within [0, length] of it.
    return {std::max<std::int64_t>(0, from / length - 1), std::max<std::int64_t>(0, to / length)};
}

void StepScript::stepsOn(Arrow arrow, std::int64_t from, std::int64_t to, StepList& out) const {
    const auto& steps = m_byArrow[arrowIndex(arrow)];
    // Nobody is on the pad before power-on.
    if (steps.empty() || to < 0)
        return;
    const auto [first, last] = passesMeeting(from, to);
    for (std::int64_t pass = first; pass <= last; ++pass) {
        const std::int64_t shift = pass * m_length.count();
        // One arrow's steps never overlap, so their ends come in order too.
        auto it = std::partition_point(steps.begin(), steps.end(), [&](const PlayedStep& s) {
            // Skips the steps of this pass that have already ended by `from`. Contact is [start,
            // end), so a step ending exactly at `from` is left out.
            return s.endMs() + shift <= from;
        });
        // Stops at the first step that starts after `to`; a step starting exactly at `to` is
        // included. Each match is copied and moved to its pass's time.
        for (; it != steps.end() && it->startMs() + shift <= to; ++it) {
            PlayedStep step = *it;
            step.start += std::chrono::milliseconds(shift);
            // A full list ends the search across all passes; the list itself records that it
            // overflowed.
            if (!out.add(step))
                return;
        }
    }
}

std::optional<PlayedStep> StepScript::lastStepBefore(Arrow arrow, std::int64_t t) const {
    const auto& steps = m_byArrow[arrowIndex(arrow)];
    if (steps.empty() || t < 0)
        return std::nullopt;
    const std::int64_t length = m_length.count();
    // Only a repeating script is sure to have a nonzero length, so t is divided only then.
    const std::int64_t pass = m_repeats ? t / length : 0;
    const std::int64_t shift = pass * length;
    const auto after = std::partition_point(
        steps.begin(), steps.end(), [&](const PlayedStep& s) { return s.startMs() + shift <= t; });
    PlayedStep step;
    // Example: with a 1000 ms pass, this arrow's steps at 100 and 600, and t = 2050, pass 2 puts
    // them at 2100 and 2600, both after t. The pass before's last step is taken instead: 600 −
    // 1000 + 2000 = 1600. A script that does not repeat keeps giving its last step long after it
    // has ended.
    if (after != steps.begin())
        step = *(after - 1);
    else if (pass > 0)
        step = steps.back(), step.start -= m_length; // the pass before
    else
        return std::nullopt;
    step.start += std::chrono::milliseconds(shift);
    return step;
}

std::vector<PlayedStep> StepScript::stepsStarting(std::int64_t from, std::int64_t to) const {
    std::vector<PlayedStep> out;
    // Starts are half-open at `to`, and nothing starts before 0, so a `to` at or before 0 finds
    // nothing.
    if (m_steps.empty() || to <= 0)
        return out;
    const auto [first, last] = passesMeeting(from, to);
    for (std::int64_t pass = first; pass <= last; ++pass) {
        const std::int64_t shift = pass * m_length.count();
        // Steps come out pass by pass in m_steps' order, which is by start and then arrow. The
        // earlier pass that passesMeeting adds is removed by the start test.
        for (PlayedStep step : m_steps) {
            step.start += std::chrono::milliseconds(shift);
            if (step.startMs() >= from && step.startMs() < to)
                out.push_back(step);
        }
    }
    return out;
}

} // namespace vantrelle::sim
