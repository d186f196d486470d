/*
 * Test fixtures for the curve editor. A simulated pad server listens on the loopback address and
 * is found and opened through the console's device discovery. The opened device is wrapped in a
 * recorder that logs every curve command, counts curve reads and tracks how many edits are out at
 * once, then forwards each call to the real device. CurvePad owns the server, the opened device
 * and the recorder. Tests hand `device` to the editor and read the pad's own state through
 * `curve()`. `loaded` and `waitSettled` read the cubit's state so a test can wait until its
 * started tasks are done and a curve is shown.
 */
#pragma once

#include "devices/comms/tcp/tcp_comm_port.h"
#include "console/device/stepbox/state/arrow_threshold_curve_cubit.h"
#include "devices/stepbox/stepbox_device_impl.h"
#include "loopback_devices.h"
#include "run_task.h"
#include "sim/pad_server.h"
#include "vantrelle/core/detached.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace vantrelle::console::testing {

// One curve command as the editor sent it.
struct CurveCommand {
    // Which of the three edit calls made the command; `point` is empty only for a remove.
    enum class Kind { add, move, remove };
    Kind kind;
    devices::ArrowDirection direction;
    std::optional<devices::ArrowThresholdCurvePoint> point;
    int index;
    // Defaulted equality compares every field, so tests can compare whole command lists with
    // EXPECT_EQ.
    bool operator==(const CurveCommand&) const = default;
};

// GoogleTest finds this through argument-dependent lookup and prints a failing command as kind,
// direction name and index, e.g. "move … #2 (0.25, 0.375)". The kinds table follows the enum's
// order, which is what lets the cast index it.
inline void PrintTo(const CurveCommand& command, std::ostream* os) {
    static const char* const kinds[] = {"add", "move", "remove"};
    *os << kinds[static_cast<int>(command.kind)] << ' '
        << devices::directionName(command.direction).toStdString() << " #" << command.index;
    // Only add and move carry a point, so a remove prints without coordinates.
    if (command.point)
        *os << " (" << command.point->position() << ", " << command.point->force() << ')';
}

// The pad as the editor sees it, with a record of what the editor asked of it. Every
// call goes on to the real device unchanged.
class RecordingStepbox : public devices::StepboxDevice {
public:
    explicit RecordingStepbox(std::shared_ptr<devices::StepboxDevice> inner)
        : m_inner(std::move(inner)) {}

    // Every add, move and remove in call order. Each is recorded before the call is forwarded, so
    // it appears even if the pad later refuses it.
    std::vector<CurveCommand> commands;
    // Counts only reads made through the recorder; CurvePad::curve reads past it and does not add
    // to this.
    int curveReads = 0;
    // Curve edits sent and not answered yet, and the most there ever were at once.
    int editsOut = 0;
    // The recorder never lowers this; tests zero it themselves before measuring a phase.
    int mostEditsOut = 0;

    QString id() const override { return m_inner->id(); }
    bool isOpen() const override { return m_inner->isOpen(); }
    bool isUpdatable() const override { return m_inner->isUpdatable(); }
    QCoro::Task<bool> open() override { return m_inner->open(); }
    QCoro::Task<bool> close() override { return m_inner->close(); }
    devices::ConnectionMethod connectionMethod() const override {
        return m_inner->connectionMethod();
    }

    QCoro::Task<devices::ArrowState> getArrowState(devices::ArrowDirection direction) override {
        return m_inner->getArrowState(direction);
    }
    QCoro::Task<devices::ArrowThresholdCurve>
    getArrowThresholdCurve(devices::ArrowDirection direction) override {
        ++curveReads;
        return m_inner->getArrowThresholdCurve(direction);
    }
    QCoro::Task<> addArrowThresholdPoint(devices::ArrowDirection direction,
                                         devices::ArrowThresholdCurvePoint point,
                                         int index) override {
        commands.push_back({CurveCommand::Kind::add, direction, point, index});
        // The forwarded task is wrapped so that it is counted as out until the inner command
        // finishes.
        return counted(this, m_inner->addArrowThresholdPoint(direction, point, index));
    }
    QCoro::Task<> moveArrowThresholdPoint(devices::ArrowDirection direction,
                                          devices::ArrowThresholdCurvePoint point,
                                          int index) override {
        commands.push_back({CurveCommand::Kind::move, direction, point, index});
        return counted(this, m_inner->moveArrowThresholdPoint(direction, point, index));
    }
    // A remove carries no point, only the index it removes.
    QCoro::Task<> removeArrowThresholdPoint(devices::ArrowDirection direction, int index) override {
        commands.push_back({CurveCommand::Kind::remove, direction, std::nullopt, index});
        return counted(this, m_inner->removeArrowThresholdPoint(direction, index));
    }

    QCoro::Task<std::optional<QString>> getAlias() override { return m_inner->getAlias(); }
    QCoro::Task<> setAlias(QString alias) override { return m_inner->setAlias(std::move(alias)); }
    QCoro::Task<devices::PowerStats> getPowerStats() override { return m_inner->getPowerStats(); }
    QCoro::Task<std::vector<devices::PendingChange>> getPendingChanges() override {
        return m_inner->getPendingChanges();
    }
    QCoro::Task<> savePendingChanges(std::vector<devices::PendingChange> changes) override {
        return m_inner->savePendingChanges(std::move(changes));
    }
    QCoro::Task<> discardPendingChanges(std::vector<devices::PendingChange> changes) override {
        return m_inner->discardPendingChanges(std::move(changes));
    }
    QCoro::Task<> jumpToBootloader() override { return m_inner->jumpToBootloader(); }

private:
    // The recorder outlives every command in these tests.
    static QCoro::Task<> counted(RecordingStepbox* self, QCoro::Task<> command) {
        // The increment and the high-water mark are taken in one step, so mostEditsOut is the peak
        // number of edits out at once. With edits sent one at a time it stays 1.
        self->mostEditsOut = std::max(self->mostEditsOut, ++self->editsOut);
        // The count is lowered in a destructor, so it drops when the coroutine frame ends, whether
        // the command finished normally or with an exception.
        struct Done {
            RecordingStepbox* self;
            ~Done() { --self->editsOut; }
        } done{self};
        co_await std::move(command);
    }

    std::shared_ptr<devices::StepboxDevice> m_inner;
};

// A virtual pad on 127.0.0.1, found and opened through the console's discovery chain.
class CurvePad {
public:
    // The left arrow starts with `left`; the other arrows keep the factory curve.
    explicit CurvePad(std::optional<sim::ThresholdCurve> left = std::nullopt)
        : server(configWith(std::move(left))) {
        // Port 0 lets the system pick a free port. If listening fails, the constructor returns
        // with `pad` and `device` empty, and ready() reports false.
        if (!server.listen(QHostAddress::LocalHost, 0))
            return;
        // Discovery is limited to this server's port, and the id comes from TcpCommPort::makeId
        // for the same host and port, so findDevice looks up this pad.
        auto manager = devices::testing::loopbackDeviceManager({server.serverPort()});
        // The cast gives null if discovery returns something other than a StepboxDeviceImpl. That
        // also leaves the fixture not ready.
        pad = std::dynamic_pointer_cast<devices::StepboxDeviceImpl>(vantrelle::testing::runTask(
            manager->findDevice(devices::TcpCommPort::makeId("127.0.0.1", server.serverPort()))));
        if (pad && vantrelle::testing::runTask(pad->open()))
            device = std::make_shared<RecordingStepbox>(pad);
    }
    // Only a pad that opened is closed, so a fixture that failed to start tears down without a
    // call to the device.
    ~CurvePad() {
        if (pad && pad->isOpen())
            vantrelle::testing::runTask(pad->close());
    }

    bool ready() const { return device != nullptr; }

    // The curve as the pad holds it, read past the recorder.
    devices::ArrowThresholdCurve
    curve(devices::ArrowDirection direction = devices::ArrowDirection::left) {
        // runTask blocks until the read is answered. Going to `pad` directly keeps curveReads
        // limited to reads the editor made.
        return vantrelle::testing::runTask(pad->getArrowThresholdCurve(direction));
    }

    sim::PadServer server;
    std::shared_ptr<devices::StepboxDeviceImpl> pad;
    std::shared_ptr<RecordingStepbox> device;

private:
    static sim::PadConfig configWith(std::optional<sim::ThresholdCurve> left) {
        sim::PadConfig config;
        if (left)
            config.curves[0] = std::move(*left);
        return config;
    }
};

inline const devices::ArrowThresholdCurve* loaded(const ArrowThresholdCurveCubit& cubit) {
    // Gives null while loading or after a failed load, so callers can use it as a condition.
    const auto* success = std::get_if<ArrowThresholdCurveLoadSuccess>(&cubit.state());
    return success ? &success->curve : nullptr;
}

// Every command and read the holder started has ended, and a curve is shown.
inline bool waitSettled(const ArrowThresholdCurveCubit& cubit) {
    // Both conditions are needed: a curve can be shown while an edit is still out, and nothing may
    // be running after a load failed. The result is false if the two do not hold together within
    // five seconds.
    return vantrelle::testing::spinUntil(
        [&] { return vantrelle::detachedTasksRunning() == 0 && loaded(cubit); },
        std::chrono::seconds(5));
}

} // namespace vantrelle::console::testing
