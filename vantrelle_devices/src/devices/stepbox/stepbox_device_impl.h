#pragma once

#include "devices/protocol_device.h"
#include "devices/stepbox/stepbox_device.h"

namespace vantrelle::devices {

// A decoded answer that makes no sense (a curve point out of range, a point count beyond
// the payload). The pad sent it, so it is a failure the screens can show, not a crash.
class InvalidResponseException : public RecoverableError {
public:
    explicit InvalidResponseException(QString message)
        : RecoverableError(QStringLiteral("InvalidResponseException"), std::move(message)) {}
};

class StepboxDeviceImpl : public ProtocolDevice, public StepboxDevice {
public:
    StepboxDeviceImpl(ProtocolPtr protocol, std::uint32_t serialNumber, LocalVersion version)
        : ProtocolDevice(std::move(protocol), DeviceType::stepbox, serialNumber, version) {}

    bool isUpdatable() const override { return true; }

    QCoro::Task<ArrowState> getArrowState(ArrowDirection direction) override;
    QCoro::Task<ArrowThresholdCurve> getArrowThresholdCurve(ArrowDirection direction) override;
    QCoro::Task<> addArrowThresholdPoint(ArrowDirection direction, ArrowThresholdCurvePoint point,
                                         int index) override;
    QCoro::Task<> moveArrowThresholdPoint(ArrowDirection direction, ArrowThresholdCurvePoint point,
                                          int index) override;
    QCoro::Task<> removeArrowThresholdPoint(ArrowDirection direction, int index) override;

    QCoro::Task<std::optional<QString>> getAlias() override;
    QCoro::Task<> setAlias(QString alias) override;
    QCoro::Task<PowerStats> getPowerStats() override;
    QCoro::Task<std::vector<PendingChange>> getPendingChanges() override;
    QCoro::Task<> savePendingChanges(std::vector<PendingChange> changes) override;
    QCoro::Task<> discardPendingChanges(std::vector<PendingChange> changes) override;
    QCoro::Task<> jumpToBootloader() override;

private:
    // Sends through the device's engine; only the engine (shared) is touched after the wait.
    QCoro::Task<QByteArray> exchange(Command command);
};

} // namespace vantrelle::devices
