/*
 * Declares the arrow commands, each fixing its id and building its payload in the constructor
 * through a private static builder, so a command is complete once constructed. The two response
 * structs turn a reply payload into an ArrowState or an ArrowThresholdCurve. The add, move and
 * remove commands take a curve index, which they send as one byte.
 */
#pragma once

#include "devices/stepbox/models/arrow_direction.h"
#include "devices/stepbox/models/arrow_state.h"
#include "devices/stepbox/models/arrow_threshold_curve.h"
#include "devices/protocol/command.h"

namespace vantrelle::devices {

class GetArrowThresholdCurveCommand : public Command {
public:
    // The id goes out with the payload; the response to this command is decoded by
    // GetArrowThresholdCurveResponse.
    static constexpr int id = 0x86;
    explicit GetArrowThresholdCurveCommand(ArrowDirection direction)
        : Command(id, buildPayload(direction)) {}

private:
    static QByteArray buildPayload(ArrowDirection direction);
};

// Asks for one arrow's live state; its reply is decoded by GetArrowStateResponse.
class GetArrowStateCommand : public Command {
public:
    static constexpr int id = 0x87;
    explicit GetArrowStateCommand(ArrowDirection direction)
        : Command(id, buildPayload(direction)) {}

private:
    static QByteArray buildPayload(ArrowDirection direction);
};

// Inserts `point` at `index` of the curve.
class AddArrowThresholdPointCommand : public Command {
public:
    static constexpr int id = 0x88;
    AddArrowThresholdPointCommand(ArrowDirection direction, ArrowThresholdCurvePoint point,
                                  int index)
        : Command(id, buildPayload(direction, point, index)) {}

private:
    static QByteArray buildPayload(ArrowDirection direction, ArrowThresholdCurvePoint point,
                                   int index);
};

// Its payload carries the direction and the index only, so no point has to be given.
class RemoveArrowThresholdPointCommand : public Command {
public:
    static constexpr int id = 0x89;
    RemoveArrowThresholdPointCommand(ArrowDirection direction, int index)
        : Command(id, buildPayload(direction, index)) {}

private:
    static QByteArray buildPayload(ArrowDirection direction, int index);
};

// Gives the point at `index` the position and force of `point`.
class MoveArrowThresholdPointCommand : public Command {
public:
    // Shares the payload layout of the add command; only the id tells the pad to replace the point
    // at `index` rather than insert one there.
    static constexpr int id = 0x8A;
    MoveArrowThresholdPointCommand(ArrowDirection direction, ArrowThresholdCurvePoint point,
                                   int index)
        : Command(id, buildPayload(direction, point, index)) {}

private:
    static QByteArray buildPayload(ArrowDirection direction, ArrowThresholdCurvePoint point,
                                   int index);
};

// The pressed flag, position, force and both raw sensor readings, from fixed offsets.
struct GetArrowStateResponse {
    ArrowState state;
    static GetArrowStateResponse decode(const QByteArray& payload);
};

struct GetArrowThresholdCurveResponse {
    ArrowThresholdCurve curve;
    // Throws ArgumentError for a point out of range and RangeError for a point count
    // larger than the payload holds.
    static GetArrowThresholdCurveResponse decode(const QByteArray& payload);
};

} // namespace vantrelle::devices
