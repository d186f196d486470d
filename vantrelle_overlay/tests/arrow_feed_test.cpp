#include "overlay_test_support.h"

#include "vantrelle/core/detached.h"
#include "vantrelle/core/errors.h"

namespace vantrelle::overlay::testing {
namespace {

// What the console's pages do beside the overlay: a command of their own now and then.
QCoro::Task<> pageCommand(devices::StepboxDevicePtr device) {
    try {
        co_await device->getPowerStats();
    } catch (const RecoverableError&) {
        // a slow pad: the page's own business
    }
}

// The pad sees, between a page's call and that page's command, at most one of the
// overlay's: on a quick pad, on a slow one, and on one slower than the reply limit (whose
// reads of the overlay time out while their exchanges still run).
TEST(ArrowFeed, DelaysAPagesCommandByOneExchangeAtMost) {
    for (const auto latency : {0ms, 40ms, 150ms}) {
        SCOPED_TRACE(latency.count());
        PinnedPad pad;
        pad.server.setFaults(sim::Faults{latency});
        qint64 overlayCommands = 0;
        std::vector<qint64> overlayAtCall; // overlay commands the pad had when a page called
        std::vector<qint64> waited;        // overlay commands that went before the page's
        QObject::connect(&pad.server, &sim::PadServer::commandReceived, &pad.server,
                         [&](quint8 command) {
                             if (command == 0x87) {
                                 ++overlayCommands;
                             } else if (waited.size() < overlayAtCall.size()) {
                                 waited.push_back(overlayCommands - overlayAtCall[waited.size()]);
                             }
                         });
        ArrowFeed feed;
        feed.setDevice(pad.device);
        feed.setRunning(true);
        ASSERT_TRUE(spinUntil([&] { return overlayCommands >= 4; }));
        // Page commands spaced wider than one exchange, at moments that fall on every part
        // of the overlay's cycle.
        const auto spacing = std::max(latency, 30ms) + 37ms;
        for (int i = 0; i < 12; ++i) {
            vantrelle::testing::TimeMark next(spacing);
            ASSERT_TRUE(spinUntil([&] { return next.passed(); }));
            overlayAtCall.push_back(overlayCommands);
            startDetached(pageCommand(pad.device), QStringLiteral("page command"));
        }
        ASSERT_TRUE(spinUntil([&] { return waited.size() == overlayAtCall.size(); }));
        for (std::size_t i = 0; i < waited.size(); ++i)
            EXPECT_LE(waited[i], 1) << "page command " << i;
        feed.setRunning(false);
        ASSERT_TRUE(spinUntil([] { return detachedTasksRunning() == 0; }));
    }
}

TEST(ArrowFeed, KeepsTheLastReadingOfAnArrowWhoseReadFails) {
    devices::testing::ScopedReplyLimit generous;
    PinnedPad pad;
    pad.now = pad.findInstant({sim::Arrow::left});
    const QJsonObject pressed = pad.expectedFrame();
    ArrowFeed feed;
    std::vector<QJsonObject> frames;
    QObject::connect(&feed, &ArrowFeed::frameReady, &feed, [&](const QByteArray& frame) {
        frames.push_back(QJsonDocument::fromJson(frame).object());
    });
    feed.setDevice(pad.device);
    feed.setRunning(true);
    ASSERT_TRUE(spinUntil([&] { return !frames.empty() && frames.back() == pressed; }));
    // Every read now refused: the frames go on, with what was last read.
    pad.server.setFaults(sim::Faults{0ms, 0, 0, 1.0});
    const std::size_t before = frames.size();
    ASSERT_TRUE(spinUntil([&] { return frames.size() >= before + 3; }));
    EXPECT_EQ(frames.back(), pressed);
}

} // namespace
} // namespace vantrelle::overlay::testing
