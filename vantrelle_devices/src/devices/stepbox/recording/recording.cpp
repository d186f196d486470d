/*
 * Implements the recording model's small helpers: turning arrow states into 24-byte readings and
 * back, naming guided stages both ways, finding a header's curve, and the chunked ReadingStore's
 * append, capacity and comparison.
 */
#include "devices/stepbox/recording/recording.h"

namespace vantrelle::devices {

RecordedReading RecordedReading::of(qint64 timeUs, ArrowDirection arrow, const ArrowState& state) {
    RecordedReading reading;
    reading.timeUs = timeUs;
    reading.position = static_cast<float>(state.position);
    reading.force = static_cast<float>(state.force);
    reading.leftSensor = state.leftSensor;
    reading.rightSensor = state.rightSensor;
    // The arrow is kept as its enum value in one byte; direction() casts it back.
    reading.arrow = static_cast<quint8>(arrow);
    reading.pressed = state.pressed;
    return reading;
}

ArrowState RecordedReading::state() const {
    return ArrowState{pressed, position, force, leftSensor, rightSensor};
}

QString stageName(GuidedStage stage) {
    switch (stage) {
    case GuidedStage::play:
        return QStringLiteral("play");
    case GuidedStage::idle:
        return QStringLiteral("idle");
    case GuidedStage::steps:
        return QStringLiteral("steps");
    case GuidedStage::neighbours:
        return QStringLiteral("neighbours");
    case GuidedStage::hold:
        return QStringLiteral("hold");
    case GuidedStage::setAside:
        return QStringLiteral("setAside");
    }
    return {};
}

std::optional<GuidedStage> stageNamed(QAnyStringView name) {
    // Tries each stage by its file name; matching is exact, case included, and an unknown name
    // gives nullopt.
    for (GuidedStage stage : {GuidedStage::play, GuidedStage::idle, GuidedStage::steps,
                              GuidedStage::neighbours, GuidedStage::hold, GuidedStage::setAside}) {
        if (stageName(stage) == name)
            return stage;
    }
    return std::nullopt;
}

bool stageHasArrow(GuidedStage stage) {
    return stage == GuidedStage::steps || stage == GuidedStage::neighbours ||
           stage == GuidedStage::hold;
}

const ArrowThresholdCurve* RecordingHeader::curve(ArrowDirection arrow) const {
    // The first match wins; the result is nullptr for an arrow whose curve could not be read or
    // that was not recorded.
    for (const auto& [direction, curve] : curves) {
        if (direction == arrow)
            return &curve;
    }
    return nullptr;
}

void ReadingStore::append(const RecordedReading& reading) {
    // A new chunk is opened only when the last one is full, and it is reserved at full size so
    // push_back never reallocates it and earlier readings stay where they are.
    if (m_chunks.empty() || m_chunks.back().size() == kChunkReadings) {
        m_chunks.emplace_back();
        m_chunks.back().reserve(kChunkReadings);
    }
    m_chunks.back().push_back(reading);
    ++m_size;
}

std::size_t ReadingStore::capacityBytes() const {
    // Every chunk counts at full size: a single reading gives 16384 × 24 = 393,216 bytes.
    return m_chunks.size() * kChunkReadings * sizeof(RecordedReading);
}

bool ReadingStore::operator==(const ReadingStore& other) const {
    // Compares reading by reading once the sizes agree.
    if (m_size != other.m_size)
        return false;
    for (std::size_t i = 0; i < m_size; ++i) {
        if (!((*this)[i] == other[i]))
            return false;
    }
    return true;
}

} // namespace vantrelle::devices
