/*
 * Carries out each pad operation as one exchange of a command and its acknowledgement over the
 * device's protocol engine, then turns the acknowledgement's payload into the operation's result.
 * Every method builds its command and awaits exchange. Operations that read from the pad hand the
 * payload to the matching response decoder, most of them through decodeAnswer, which turns a
 * decoder's complaint about the payload into an InvalidResponseException. Operations that only
 * change the pad ignore the payload and complete once the acknowledgement arrives.
 */
#include "devices/stepbox/stepbox_device_impl.h"

#include "devices/stepbox/commands/arrow_commands.h"
#include "devices/stepbox/commands/housekeeping_commands.h"

namespace vantrelle::devices {
namespace {
// Decoders report nonsense from the pad as programming errors; above this layer it is
// a recoverable failure of that one answer.
template <typename Decode> auto decodeAnswer(Decode decode) {
    // Only ArgumentError and RangeError are translated; any other exception from the decoder
    // passes through unchanged. The lambda runs at once, so its references to the caller's payload
    // stay valid.
    try {
        return decode();
    } catch (const ArgumentError& error) {
        throw InvalidResponseException(error.toString());
    } catch (const RangeError& error) {
        throw InvalidResponseException(error.toString());
    }
}
} // namespace

QCoro::Task<QByteArray> StepboxDeviceImpl::exchange(Command command) {
    // Held in a local shared pointer across the wait, so the engine the command went to stays
    // alive until its acknowledgement is read.
    const ProtocolPtr engine = protocol();
    const Ack ack = co_await engine->send(std::move(command));
    co_return ack.payload();
}

QCoro::Task<ArrowState> StepboxDeviceImpl::getArrowState(ArrowDirection direction) {
    const QByteArray payload = co_await exchange(GetArrowStateCommand(direction));
    co_return decodeAnswer([&] { return GetArrowStateResponse::decode(payload).state; });
}

QCoro::Task<ArrowThresholdCurve>
StepboxDeviceImpl::getArrowThresholdCurve(ArrowDirection direction) {
    const QByteArray payload = co_await exchange(GetArrowThresholdCurveCommand(direction));
    co_return decodeAnswer([&] { return GetArrowThresholdCurveResponse::decode(payload).curve; });
}

QCoro::Task<> StepboxDeviceImpl::addArrowThresholdPoint(ArrowDirection direction,
                                                        ArrowThresholdCurvePoint point, int index) {
    // Nothing is decoded here: completion means the pad acknowledged the added point.
    co_await exchange(AddArrowThresholdPointCommand(direction, point, index));
}

QCoro::Task<> StepboxDeviceImpl::moveArrowThresholdPoint(ArrowDirection direction,
                                                         ArrowThresholdCurvePoint point,
                                                         int index) {
    co_await exchange(MoveArrowThresholdPointCommand(direction, point, index));
}

QCoro::Task<> StepboxDeviceImpl::removeArrowThresholdPoint(ArrowDirection direction, int index) {
    co_await exchange(RemoveArrowThresholdPointCommand(direction, index));
}

QCoro::Task<std::optional<QString>> StepboxDeviceImpl::getAlias() {
    const QByteArray payload = co_await exchange(GetAliasCommand());
    co_return GetAliasResponse::decode(payload).alias;
}

QCoro::Task<> StepboxDeviceImpl::setAlias(QString alias) {
    co_await exchange(SetAliasCommand(alias));
}

QCoro::Task<PowerStats> StepboxDeviceImpl::getPowerStats() {
    const QByteArray payload = co_await exchange(GetPowerStatsCommand());
    co_return decodeAnswer([&] { return GetPowerStatsResponse::decode(payload).stats; });
}

QCoro::Task<std::vector<PendingChange>> StepboxDeviceImpl::getPendingChanges() {
    const QByteArray payload = co_await exchange(GetPendingChangesCommand());
    co_return decodeAnswer([&] { return GetPendingChangesResponse::decode(payload).changes; });
}

QCoro::Task<> StepboxDeviceImpl::savePendingChanges(std::vector<PendingChange> changes) {
    co_await exchange(SavePendingChangesCommand(changes));
}

QCoro::Task<> StepboxDeviceImpl::discardPendingChanges(std::vector<PendingChange> changes) {
    co_await exchange(DiscardPendingChangesCommand(changes));
}

QCoro::Task<> StepboxDeviceImpl::jumpToBootloader() {
    co_await exchange(JumpToBootloaderCommand());
}

} // namespace vantrelle::devices
