#pragma once

#include "sim/pad_config.h"
#include "sim/pad_model.h"
#include "sim/stepping_pattern.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace vantrelle::sim {

// Command identifiers the pad understands.
enum class PadCommand : quint8 {
    getIdentity = 0x00,
    jumpToBootloader = 0x0F,
    getAlias = 0x10,
    setAlias = 0x11,
    getPowerStats = 0x14,
    getPendingChanges = 0x30,
    savePendingChanges = 0x31,
    discardPendingChanges = 0x32,
    getThresholdCurve = 0x86,
    getArrowState = 0x87,
    addThresholdPoint = 0x88,
    removeThresholdPoint = 0x89,
    moveThresholdPoint = 0x8A,
};

// Reasons the pad gives in a NACK.
enum class NackCode : quint8 {
    invalidChecksum = 0x00,
    badCommand = 0x01,
    unknownCommand = 0x02,
    busy = 0x05,
    outOfRange = 0x07,
};

// Pending-change bits.
inline constexpr quint8 kPendingAlias = 0x01;
inline constexpr quint8 kPendingPowerSettings = 0x02;
inline constexpr quint8 kPendingSensorProfile = 0x04;
inline constexpr quint8 kPendingLightProfile = 0x08;

// What the pad sends back for one command frame.
struct PadAnswer {
    std::vector<QByteArray> frames; // 32 bytes each, in sending order
    // The pad leaves for its bootloader once the acknowledgement is out.
    bool rebootsIntoBootloader = false;
};

// The pad itself, without any transport: one command frame in, the answer frames out.
// Settings exist twice, as saved and as pending (live) copies; edits touch the pending
// copy and raise a pending-change bit until they are saved or discarded.
class VirtualPad {
public:
    using Clock = std::function<std::chrono::milliseconds()>;

    explicit VirtualPad(PadConfig config = {});

    PadAnswer answer(QByteArrayView frame);

    // The pad's uptime drives the live arrow states and power figures. A steady clock by
    // default; tests pin it.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    std::chrono::milliseconds uptime() const;

    const PadConfig& identity() const { return m_config; }
    // What a firmware update leaves behind: the pad reports the new version from now on.
    void setFirmware(FirmwareVersion firmware) { m_config.firmware = firmware; }
    QByteArray alias() const { return m_alias; }
    QByteArray savedAlias() const { return m_savedAlias; }
    const ThresholdCurve& curve(Arrow arrow) const { return m_curves[arrowIndex(arrow)]; }
    const ThresholdCurve& savedCurve(Arrow arrow) const { return m_savedCurves[arrowIndex(arrow)]; }
    quint8 pendingChanges() const { return m_pending; }
    ArrowReading arrowReading(Arrow arrow) const;

    // The panels' sensors and who stands on them: the dancing player, or a script.
    const PadModel& model() const { return m_model; }
    void setKnobs(ModelKnobs knobs) { m_model = PadModel(std::move(knobs), m_model.script()); }
    void setScript(std::shared_ptr<const StepScript> script) {
        m_model = PadModel(m_model.knobs(), std::move(script));
    }
    std::array<quint16, 9> powerStats() const { return powerFigures(uptime()); }

    // Frames of a refusal; the server also uses it for a busy pad.
    static QByteArray nackFrame(NackCode code);

private:
    QByteArray identityPayload() const;
    QByteArray aliasPayload() const;
    QByteArray arrowStatePayload(Arrow arrow) const;
    QByteArray powerPayload() const;
    std::vector<QByteArray> curveFrames(Arrow arrow) const;
    // Adds, moves or removes one point; the refusal, if any.
    std::optional<NackCode> editCurve(PadCommand command, QByteArrayView payload);
    void save(quint8 mask);
    void discard(quint8 mask);

    PadConfig m_config;
    QByteArray m_alias;
    QByteArray m_savedAlias;
    std::array<ThresholdCurve, 4> m_curves;
    std::array<ThresholdCurve, 4> m_savedCurves;
    quint8 m_pending = 0;
    QElapsedTimer m_powerOn;
    Clock m_clock;
    PadModel m_model;
};

} // namespace vantrelle::sim
