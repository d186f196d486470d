#pragma once

#include "sim/played_step.h"
#include "vantrelle/core/errors.h"

#include <QByteArrayView>
#include <QString>

namespace vantrelle::sim {

// A line of a script that cannot be played; line 0 stands for the whole file.
class StepScriptError : public FormatException {
public:
    StepScriptError(int line, QString reason);
    int line() const { return m_line; }
    const QString& reason() const { return m_reason; }

private:
    int m_line;
    QString m_reason;
};

// A session played on the pad from power-on, so that a test knows what happened. One
// command a line, anything after '#' is a comment:
//
//   beat 300ms                          time from one line's step to the next (200ms..10s)
//   idle 10s                            nobody on the pad
//   step left at -0.8 0 0.8 force 0.6   a step at each position ("steps" too)
//   tap up at 0.3 force 0.2             a light, short step
//   stomp down x5                       full force, five times
//   hold right at 0 force 0.7 for 3s    a foot that stays
//   jump left right                     both at once
//   repeat                              the last line: play it all again
//
// Positions run from -1 (left end) to 1, forces from 0 to 1; defaults are position 0,
// force 0.7 (tap 0.2, stomp 1). Steps last 200 ms, taps 150 ms, holds what their "for"
// says, and "xN" plays a line N times. Each step starts where the one before it ended or
// one beat after it began, whichever is later; after the end the pad is left alone.
class StepScript : public StepSource {
public:
    static constexpr qint64 kMaxFileBytes = 256 * 1024;
    static constexpr int kMaxSteps = 100'000;
    static constexpr std::chrono::hours kMaxLength{24};

    // Throws StepScriptError.
    static StepScript parse(QByteArrayView text);
    // A regular file of at most kMaxFileBytes; throws StepScriptError, or FormatException
    // with the reason the file cannot be read.
    static StepScript readFile(const QString& path);

    // One pass, by start.
    const std::vector<PlayedStep>& steps() const { return m_steps; }
    std::chrono::milliseconds length() const { return m_length; }
    bool repeats() const { return m_repeats; }

    void stepsOn(Arrow arrow, std::int64_t from, std::int64_t to, StepList& out) const override;
    std::optional<PlayedStep> lastStepBefore(Arrow arrow, std::int64_t t) const override;
    float strongestStep() const override { return m_strongest; }
    std::vector<PlayedStep> stepsStarting(std::int64_t from, std::int64_t to) const override;

private:
    // The passes of the script that can hold an instant of [from, to].
    std::pair<std::int64_t, std::int64_t> passesMeeting(std::int64_t from, std::int64_t to) const;

    std::vector<PlayedStep> m_steps;
    std::array<std::vector<PlayedStep>, 4> m_byArrow;
    std::chrono::milliseconds m_length{0};
    bool m_repeats = false;
    float m_strongest = 0;
};

} // namespace vantrelle::sim
