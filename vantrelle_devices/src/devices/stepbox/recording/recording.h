#pragma once

#include "devices/stepbox/models/arrow_direction.h"
#include "devices/stepbox/models/arrow_state.h"
#include "devices/stepbox/models/arrow_threshold_curve.h"

#include <QAnyStringView>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace vantrelle::devices {

// One arrow state as a recording keeps it. Position and force travel as 32-bit floats, so
// keeping them as floats loses nothing; the whole record is 24 bytes.
struct RecordedReading {
    qint64 timeUs = 0; // since the recording started, on the steady clock
    float position = 0;
    float force = 0;
    quint16 leftSensor = 0;
    quint16 rightSensor = 0;
    quint8 arrow = 0; // ArrowDirection's value
    bool pressed = false;

    static RecordedReading of(qint64 timeUs, ArrowDirection arrow, const ArrowState& state);
    ArrowDirection direction() const { return static_cast<ArrowDirection>(arrow); }
    ArrowState state() const;

    bool operator==(const RecordedReading&) const = default;
};
static_assert(sizeof(RecordedReading) == 24);

// The pad a recording was made on.
struct RecordedPad {
    QString model = QStringLiteral("Stepbox");
    quint32 serialNumber = 0;
    QString firmware; // "1.2.12"
    std::optional<QString> alias;
    bool operator==(const RecordedPad&) const = default;
};

// Everything known when a recording starts.
struct RecordingHeader {
    QString consoleVersion;
    QDateTime started; // UTC, to the millisecond
    RecordedPad pad;
    // The arrows read, in the order they were read in.
    std::vector<ArrowDirection> arrows;
    // Each recorded arrow's curve as the pad held it at the start; an arrow whose curve
    // could not be read has none.
    std::vector<std::pair<ArrowDirection, ArrowThresholdCurve>> curves;

    const ArrowThresholdCurve* curve(ArrowDirection arrow) const;
    bool operator==(const RecordingHeader&) const = default;
};

// What the owner was asked to do from a moment of a guided recording on (the tuning
// assistant's stages). A recording without marks is free play throughout.
enum class GuidedStage {
    play,       // no instruction: free play, as before the first mark
    idle,       // nobody on the pad
    steps,      // steps on one arrow, across it: centre, both edges, some light taps
    neighbours, // stomps and jumps on the other arrows, none on this one
    hold,       // one step held on the arrow for a few seconds
    setAside,   // readings not to be analysed: a stage done again, a pause between stages
};

// "play", "idle", "steps", "neighbours", "hold", "setAside": the names in the file.
QString stageName(GuidedStage stage);
std::optional<GuidedStage> stageNamed(QAnyStringView name);
// Whether a stage is about one arrow (steps, neighbours, hold).
bool stageHasArrow(GuidedStage stage);

// A stage starting: it lasts until the next mark.
struct StageMark {
    qint64 timeUs = 0; // on the recording's clock
    GuidedStage stage = GuidedStage::play;
    // The arrow of steps, neighbours and hold; none for the others.
    std::optional<ArrowDirection> arrow;

    bool operator==(const StageMark&) const = default;
};

// How a recording ended.
struct RecordingEnd {
    // Stopped by something else than the owner or the chosen length: the pad went away,
    // the page was left, the memory limit was reached. `reason` says which, in words.
    bool endedEarly = false;
    QString reason;
    bool operator==(const RecordingEnd&) const = default;
};

// Readings in chunks of fixed capacity: growing never moves what is already kept, and a
// long recording costs its readings' size and little more.
class ReadingStore {
public:
    static constexpr std::size_t kChunkReadings = 16384; // 384 KiB a chunk

    void append(const RecordedReading& reading);
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const RecordedReading& operator[](std::size_t index) const {
        return m_chunks[index / kChunkReadings][index % kChunkReadings];
    }
    const RecordedReading& back() const { return (*this)[m_size - 1]; }
    // Bytes held for readings, the unused end of the last chunk included.
    std::size_t capacityBytes() const;

    template <typename F> void forEach(F&& visit) const {
        for (const auto& chunk : m_chunks)
            for (const RecordedReading& reading : chunk)
                visit(reading);
    }

    bool operator==(const ReadingStore& other) const;

private:
    std::vector<std::vector<RecordedReading>> m_chunks;
    std::size_t m_size = 0;
};

// A finished (or loaded) recording.
struct Recording {
    // The most readings a recording keeps (96 MiB of them). At a thousand readings a
    // second, which is about what a pad on USB answers, that is over an hour; a recording
    // that reaches it stops there and says so.
    static constexpr std::size_t kMaxReadings = std::size_t{1} << 22;

    RecordingHeader header;
    ReadingStore readings;
    qint64 durationUs = 0;
    RecordingEnd end;
    // The guided stages, in time order; empty for free play.
    std::vector<StageMark> stages;

    bool operator==(const Recording&) const = default;
};

using RecordingPtr = std::shared_ptr<const Recording>;

} // namespace vantrelle::devices
