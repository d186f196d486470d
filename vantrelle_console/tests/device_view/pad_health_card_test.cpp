// The pad's health on the general page and the sensors page, against a virtual pad with a
// failing sensor.
#include "console/device/stepbox/elements/pad_health_card.h"
#include "console/device/stepbox/state/arrow_direction_cubit.h"
#include "console/device/stepbox/state/pad_health_cubit.h"
#include "console/device/stepbox/state/recording_cubit.h"
#include "console/device/stepbox/view/general_view.h"
#include "console/device/stepbox/view/sensors_view.h"
#include "device_view_support.h"
#include "sim/model_knobs.h"

#include <QLabel>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gmock/gmock.h>

using namespace std::chrono_literals;
using namespace vantrelle::console;
using namespace vantrelle::console::testing;
using vantrelle::devices::ArrowDirection;
using vantrelle::devices::SensorFault;
using vantrelle::devices::SensorSide;
using vantrelle::testing::spinUntil;

namespace {
void breakSensor(OpenedPadApp& pad, vantrelle::sim::Arrow arrow, vantrelle::sim::Side side,
                 vantrelle::sim::SensorFault::Kind kind, double value = 0) {
    vantrelle::sim::ModelKnobs knobs = pad.server.pad().model().knobs();
    knobs.seed = 11;
    knobs.fault(arrow, side) = {kind, value};
    pad.server.pad().setKnobs(knobs);
}

bool findingOn(const PadHealthCubit& health, ArrowDirection arrow, SensorSide side,
               SensorFault kind) {
    for (const auto& finding : health.state().findings)
        if (finding.arrow == arrow && finding.side == side && finding.kind == kind)
            return true;
    return false;
}
} // namespace

// A dead sensor seen through the recorder's readings: named on the general page's card
// with its words, figures and trace, and marked on the sensors page for its arrow only.
TEST(PadHealthCard, ADeadSensorIsNamedOnTheCardAndMarkedOnTheSensorsPage) {
    // The recording made here is kept, unsaved, when the pad is left: not in the user's data.
    QTemporaryDir data;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", previous); });
    OpenedPadApp pad;
    breakSensor(pad, vantrelle::sim::Arrow::up, vantrelle::sim::Side::left,
                vantrelle::sim::SensorFault::Kind::dead);
    ASSERT_TRUE(pad.open(QStringLiteral("sensors")));
    auto& health = *findProvided<PadHealthCubit>(pad.connected());
    auto& recording = *findProvided<RecordingCubit>(pad.connected());
    recording.start();
    ASSERT_TRUE(spinUntil(
        [&] { return findingOn(health, ArrowDirection::up, SensorSide::left, SensorFault::dead); },
        60s));
    recording.stop();
    // Nothing else is blamed: the dead sensor explains what its arrow shows.
    for (const auto& finding : health.state().findings)
        EXPECT_EQ(finding.arrow, ArrowDirection::up) << finding.title.toStdString();

    auto* sensors = qobject_cast<SensorsView*>(pad.frame()->page());
    ASSERT_TRUE(sensors);
    sensors->directionCubit().select(ArrowDirection::left);
    EXPECT_FALSE(sensors->sensorHealthMark(0)->isVisibleTo(sensors));
    sensors->directionCubit().select(ArrowDirection::up);
    EXPECT_TRUE(sensors->sensorHealthMark(0)->isVisibleTo(sensors));
    EXPECT_FALSE(sensors->sensorHealthMark(1)->isVisibleTo(sensors));
    EXPECT_TRUE(sensors->sensorHealthMark(0)->toolTip().contains(QStringLiteral("left sensor of the up arrow")))
        << sensors->sensorHealthMark(0)->toolTip().toStdString();

    pad.app.router().go(pad.location(QStringLiteral("general")));
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<GeneralView*>(pad.frame()->page()); }));
    PadHealthCard* card = qobject_cast<GeneralView*>(pad.frame()->page())->healthCard();
    EXPECT_EQ(card->sensorCell(ArrowDirection::up, SensorSide::left)->text(), QStringLiteral("DEAD"));
    // The others are OK, or not seen enough yet to say.
    for (ArrowDirection arrow : vantrelle::devices::kArrowDirections) {
        for (SensorSide side : {SensorSide::left, SensorSide::right}) {
            if (arrow == ArrowDirection::up && side == SensorSide::left)
                continue;
            EXPECT_THAT(card->sensorCell(arrow, side)->text().toStdString(),
                        ::testing::AnyOf("OK", "not judged yet"));
        }
    }
    ASSERT_EQ(card->findingRows().size(), 1);
    QWidget* row = card->findingRows().front();
    auto* title = row->findChild<QLabel*>(QStringLiteral("healthFindingTitle"));
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->text().contains(QStringLiteral("left sensor of the up arrow")))
        << title->text().toStdString();
    EXPECT_TRUE(card->summary()->text().contains(QStringLiteral("needs a look")));

    // CHECK AGAIN forgets it; the pad is left alone, so nothing is named again.
    click(card->checkAgainButton());
    EXPECT_TRUE(health.state().findings.empty());
    EXPECT_EQ(card->sensorCell(ArrowDirection::up, SensorSide::left)->text(),
              QStringLiteral("not seen yet"));
    EXPECT_TRUE(card->findingRows().isEmpty() ||
                spinUntil([&] { return card->findingRows().isEmpty(); }));
}

// CHECK THE PAD: the guide shows the stages and the steps as they come, the buttons wait,
// and the check's end leaves its findings on the card; CANCEL ends a check with nothing
// claimed of it.
TEST(PadHealthCard, TheGuidedCheckGuidesAndEndsWithItsFindingsOrIsCancelled) {
    QTemporaryDir data;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", previous); });
    OpenedPadApp pad;
    breakSensor(pad, vantrelle::sim::Arrow::down, vantrelle::sim::Side::right,
                vantrelle::sim::SensorFault::Kind::dead);
    ASSERT_TRUE(pad.open());
    PadHealthCard* card = qobject_cast<GeneralView*>(pad.frame()->page())->healthCard();
    PadHealthCubit& health = card->cubit();
    auto* guide = card->findChild<QWidget*>(QStringLiteral("padCheckGuide"));
    auto* instruction = card->findChild<QLabel*>(QStringLiteral("padCheckInstruction"));
    ASSERT_TRUE(guide && instruction);
    EXPECT_FALSE(guide->isVisibleTo(card));

    // The dancing player never leaves the pad: the rest is cut short and said so.
    health.setCheckLengths(500ms, 30s);
    click(card->checkButton());
    EXPECT_TRUE(guide->isVisibleTo(card));
    EXPECT_FALSE(card->checkButton()->isEnabled());
    EXPECT_FALSE(card->checkAgainButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] {
        return health.state().phase == PadHealthStatus::Phase::stepping;
    }, 30s));
    EXPECT_TRUE(instruction->text().startsWith(QStringLiteral("Step on every arrow")))
        << instruction->text().toStdString();
    bool finished = false;
    QObject::connect(&health, &PadHealthCubit::checkFinished, card, [&] { finished = true; });
    ASSERT_TRUE(spinUntil([&] { return finished; }, 60s));
    EXPECT_TRUE(health.state().checked);
    EXPECT_FALSE(guide->isVisibleTo(card));
    EXPECT_TRUE(card->checkButton()->isEnabled());
    EXPECT_EQ(card->sensorCell(ArrowDirection::down, SensorSide::right)->text(), QStringLiteral("DEAD"));
    EXPECT_TRUE(card->summary()->text().contains(QStringLiteral("not left alone")))
        << card->summary()->text().toStdString();

    click(card->checkButton());
    ASSERT_TRUE(health.state().checking());
    click(card->cancelButton());
    ASSERT_TRUE(spinUntil([&] { return !health.state().checking(); }));
    EXPECT_FALSE(health.state().checked);
    EXPECT_TRUE(health.state().checkFailure.isEmpty());
    EXPECT_FALSE(guide->isVisibleTo(card));
}
