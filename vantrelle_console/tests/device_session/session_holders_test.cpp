/*
 * Tests the smaller holders of a device session, each built on a pad opened by OpenPad: the alias,
 * the latest firmware check, the pending changes, the arrow state, the USB power figures and the
 * chosen arrow. Each holder loads after a delay or polls on a timer and publishes a variant state.
 * The tests make the pad slow, silent or busy through Faults on its server, count emitted states
 * with StateLog, and wait on the event loop with a time limit. A final check closes four holders
 * and counts the commands the pad receives afterwards.
 */
#include "console/device/stepbox/state/arrow_direction_cubit.h"
#include "console/device/stepbox/state/arrow_state_cubit.h"
#include "console/device/stepbox/state/device_alias_cubit.h"
#include "console/device/stepbox/state/device_latest_firmware_cubit.h"
#include "console/device/stepbox/state/pending_changes_cubit.h"
#include "console/device/stepbox/state/usb_power_cubit.h"
#include "devices/protocol_device.h"
#include "session_support.h"
#include "shell_fixture.h"
#include "vantrelle/core/log.h"

#include <QElapsedTimer>

using namespace std::chrono_literals;
using namespace vantrelle::console;
using namespace vantrelle::console::testing;
using namespace vantrelle::devices;
using vantrelle::sim::Faults;
using vantrelle::sim::PadConfig;
using vantrelle::testing::runTask;
using vantrelle::testing::spinFor;
using vantrelle::testing::spinUntil;

namespace {
// Spins the event loop until the holder's state holds S, and returns false once the limit (3 s by
// default) runs out, so callers wrap it in ASSERT.
template <typename S, typename Holder> bool reaches(const Holder& holder, std::chrono::milliseconds limit = 3s) {
    return spinUntil([&] { return std::holds_alternative<S>(holder.state()); }, limit);
}

// A pad that takes every command and never answers.
Faults silent() {
    Faults faults;
    // A rate of 1 drops every command, so each request waits until it times out.
    faults.dropRate = 1;
    return faults;
}
} // namespace

TEST(DeviceAliasCubit, ReadsTheAliasAfterAQuarterSecond) {
    OpenPad pad;
    QElapsedTimer clock;
    clock.start();
    DeviceAliasCubit cubit(pad.device);
    EXPECT_TRUE(std::holds_alternative<DeviceAliasLoadInProgress>(cubit.state()));
    ASSERT_TRUE(reaches<DeviceAliasLoadSuccess>(cubit));
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_EQ(std::get<DeviceAliasLoadSuccess>(cubit.state()).alias, QStringLiteral("Virtual Stepbox"));
}

TEST(DeviceAliasCubit, AThirtyByteAliasWithAccentsSurvivesTheRoundTrip) {
    OpenPad pad;
    DeviceAliasCubit cubit(pad.device);
    ASSERT_TRUE(reaches<DeviceAliasLoadSuccess>(cubit));
    // Each é takes two bytes in UTF-8, so 14 × 2 + 2 = 30 bytes come from 16 characters; the next
    // line checks this.
    const QString alias = QString(14, QChar(0xE9)) + QStringLiteral("ab"); // 30 bytes
    ASSERT_EQ(alias.toUtf8().size(), 30);
    runTask(cubit.changeAlias(alias));
    EXPECT_EQ(std::get<DeviceAliasLoadSuccess>(cubit.state()).alias, alias);
    // The pad stores the alias as UTF-8 bytes, so it is compared against the encoded form.
    EXPECT_EQ(pad.server.pad().alias(), alias.toUtf8());
    // Reading the alias back from the pad proves the round trip, not just the holder's copy.
    runTask(cubit.reload());
    EXPECT_EQ(std::get<DeviceAliasLoadSuccess>(cubit.state()).alias, alias);
}

TEST(DeviceAliasCubit, AChangeThePadDoesNotAnswerEndsInAReloadThatFails) {
    OpenPad pad;
    DeviceAliasCubit cubit(pad.device);
    ASSERT_TRUE(reaches<DeviceAliasLoadSuccess>(cubit));
    // The pad is silenced only after the first load succeeded, so the failure belongs to the
    // change.
    pad.server.setFaults(silent());
    StateLog log(cubit);
    // A longer limit, since the write and the read after it each wait on a pad that never answers.
    runTask(cubit.changeAlias(QStringLiteral("Stage left")), 5s);
    ASSERT_TRUE(reaches<DeviceAliasLoadFailure>(cubit));
    EXPECT_TRUE(std::get<DeviceAliasLoadFailure>(cubit.state())
                    .message.startsWith(QStringLiteral(
                        "Failed to load device alias! Cause: TimeoutException: ")));
    // In progress through the write and the read that followed it (one state: equal
    // states notify once).
    EXPECT_EQ(log.count<DeviceAliasLoadInProgress>(), 1);
    EXPECT_EQ(log.count<DeviceAliasLoadSuccess>(), 0);
}

TEST(DeviceLatestFirmwareCubit, ComparesTheLatestOnlineVersionWithThePads) {
    const struct {
        quint8 major, minor;
        quint16 patch;
        bool upToDate;
    } cases[] = {{1, 2, 3, true}, {1, 2, 2, false}, {1, 3, 0, true}};
    const OnlineVersion latest(1, 2, 3, DeviceType::stepbox, QStringLiteral("https://x/1.2.3.bin"),
                               true, 1024, QStringLiteral("00"));
    for (const auto& c : cases) {
        PadConfig config;
        config.firmware = {c.major, c.minor, c.patch};
        OpenPad pad(config);
        // CannedRepository hands back the listed versions; the holder takes the pad as a
        // ProtocolDevice, hence the cast.
        DeviceLatestFirmwareCubit cubit(std::make_shared<CannedRepository>(QList{latest}),
                                        std::dynamic_pointer_cast<ProtocolDevice>(pad.device));
        ASSERT_TRUE(reaches<DeviceLatestFirmwareLoadSuccess>(cubit));
        const auto& loaded = std::get<DeviceLatestFirmwareLoadSuccess>(cubit.state());
        EXPECT_EQ(loaded.isUpToDate, c.upToDate) << c.major << c.minor << c.patch;
        EXPECT_EQ(loaded.latestVersion.toString(), QStringLiteral("1.2.3"));
    }
}

TEST(DeviceLatestFirmwareCubit, NoVersionAndAFailingCatalogueGiveTheirMessages) {
    OpenPad pad;
    const auto device = std::dynamic_pointer_cast<ProtocolDevice>(pad.device);
    // An empty repository yields no version; the second argument true makes the one below fail
    // with "catalogue unreachable".
    DeviceLatestFirmwareCubit none(std::make_shared<CannedRepository>(), device);
    DeviceLatestFirmwareCubit failing(std::make_shared<CannedRepository>(QList<OnlineVersion>{}, true),
                                      device);
    ASSERT_TRUE(reaches<DeviceLatestFirmwareLoadFailure>(none));
    ASSERT_TRUE(reaches<DeviceLatestFirmwareLoadFailure>(failing));
    EXPECT_EQ(std::get<DeviceLatestFirmwareLoadFailure>(none.state()).message,
              QStringLiteral("No latest firmware version found!"));
    EXPECT_EQ(std::get<DeviceLatestFirmwareLoadFailure>(failing.state()).message,
              QStringLiteral("Failed to load latest firmware version! Cause: Exception: catalogue "
                             "unreachable"));
}

TEST(PendingChangesCubit, NotifiesOnlyWhenTheListChanges) {
    OpenPad pad;
    PendingChangesCubit cubit(pad.device);
    StateLog log(cubit);
    // Three readings of the same empty list give one state, since a reading equal to the current
    // state emits nothing.
    spinFor(1300ms); // the first reading, then two more of the same empty list
    ASSERT_EQ(log.states.size(), 1u);
    EXPECT_EQ(log.states[0], PendingChangesState{PendingChangesLoadSuccess{}});

    // Set on the device directly, outside any holder; the next poll sees the pending alias.
    runTask(pad.device->setAlias(QStringLiteral("Renamed")));
    ASSERT_TRUE(spinUntil([&] { return cubit.hasPendingChanges(); }));
    // Further polls of the unchanged list add nothing, which leaves exactly two states.
    spinFor(1100ms);
    ASSERT_EQ(log.states.size(), 2u);
    EXPECT_EQ(std::get<PendingChangesLoadSuccess>(log.states[1]).changes,
              std::vector{PendingChange::alias});
}

TEST(PendingChangesCubit, SavingStopsPollingThenReadsTheListAgain) {
    OpenPad pad;
    PendingChangesCubit cubit(pad.device);
    runTask(pad.device->setAlias(QStringLiteral("Renamed")));
    ASSERT_TRUE(spinUntil([&] { return cubit.hasPendingChanges(); }));
    // Attached after the pending change is seen, so only the save and what follows it are logged.
    StateLog log(cubit);
    runTask(cubit.saveAll());
    // The three states are save in progress, save success, then a fresh reading showing the
    // emptied list.
    ASSERT_TRUE(spinUntil([&] { return log.states.size() >= 3; }));
    EXPECT_TRUE(std::holds_alternative<PendingChangesSaveInProgress>(log.states[0]));
    EXPECT_TRUE(std::holds_alternative<PendingChangesSaveSuccess>(log.states[1]));
    EXPECT_EQ(log.states[2], PendingChangesState{PendingChangesLoadSuccess{}});
    // The saved alias on the pad shows that the save reached it.
    EXPECT_EQ(pad.server.pad().savedAlias(), QByteArray("Renamed"));
    EXPECT_EQ(pad.server.pad().pendingChanges(), 0);
}

TEST(PendingChangesCubit, ARefusedDiscardIsReportedAndLogged) {
    OpenPad pad;
    PendingChangesCubit cubit(pad.device);
    QStringList lines;
    // Collects every log line written while the sink lives.
    vantrelle::ScopedLogSink sink([&](const QString& line) { lines << line; });
    Faults busy;
    // A busy rate of 1 makes the pad refuse every command, which the log reports as a NACK.
    busy.busyRate = 1;
    pad.server.setFaults(busy);
    StateLog log(cubit);
    runTask(cubit.discardAll());
    ASSERT_GE(log.states.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<PendingChangesDiscardInProgress>(log.states[0]));
    EXPECT_TRUE(std::holds_alternative<PendingChangesDiscardFailure>(log.states[1]));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(
        QStringLiteral("Failed to discard pending changes: NackException: NACK { code: ")))
        << lines.first().toStdString();
    // Polling resumed: the busy pad now fails the reads too, and says so.
    EXPECT_TRUE(reaches<PendingChangesLoadFailure>(cubit));
}

TEST(ArrowStateCubit, FollowsTheChosenArrowAndKeepsTheLastReadingMeanwhile) {
    OpenPad pad;
    ArrowStateCubit cubit(pad.device);
    ASSERT_TRUE(reaches<ArrowStateLoadSuccess>(cubit));
    // The new direction takes effect at once in direction(), while the state still holds the
    // previous arrow's reading.
    cubit.updateDirection(ArrowDirection::up);
    // The reading of the left arrow stays until the up arrow answers.
    EXPECT_TRUE(std::holds_alternative<ArrowStateLoadSuccess>(cubit.state()));
    EXPECT_EQ(cubit.direction(), ArrowDirection::up);

    // A pad that stops answering only stops the updates.
    pad.server.setFaults(silent());
    spinFor(400ms);
    EXPECT_TRUE(std::holds_alternative<ArrowStateLoadSuccess>(cubit.state()));
}

TEST(UsbPowerCubit, ReadsTheFiguresEverySecondAndReportsFailures) {
    OpenPad pad;
    UsbPowerCubit cubit(pad.device);
    EXPECT_TRUE(std::holds_alternative<UsbPowerInitial>(cubit.state()));
    ASSERT_TRUE(reaches<UsbPowerLoadSuccess>(cubit, 3s));
    pad.server.setFaults(silent());
    // A longer limit than for the first load, since each read must first time out on the silent
    // pad.
    ASSERT_TRUE(reaches<UsbPowerLoadFailure>(cubit, 4s));
    EXPECT_TRUE(std::get<UsbPowerLoadFailure>(cubit.state())
                    .message.startsWith(QStringLiteral("Failed to load USB power stats! Cause: ")));
}

// Once closed, no polling holder sends another command, whatever was in flight.
TEST(SessionHolders, SendNothingAfterClose) {
    OpenPad pad;
    ArrowStateCubit arrow(pad.device);
    PendingChangesCubit pending(pad.device);
    UsbPowerCubit power(pad.device);
    DeviceAliasCubit alias(pad.device);
    // Waits for the once-a-second power reading before closing, so the holders are mid-polling
    // when closed.
    ASSERT_TRUE(reaches<UsbPowerLoadSuccess>(power, 3s));
    arrow.close();
    pending.close();
    power.close();
    alias.close();
    spinFor(150ms); // answers already on their way may land
    const qint64 sent = pad.server.commandsReceived();
    // 1.2 s spans more than one power period, so a holder still polling would raise the count.
    spinFor(1200ms);
    EXPECT_EQ(pad.server.commandsReceived(), sent);
    EXPECT_TRUE(std::holds_alternative<ArrowStateLoadSuccess>(arrow.state()));
}

TEST(ArrowDirectionCubit, StartsLeftAndTakesWhatThePageSelects) {
    ArrowDirectionCubit cubit;
    EXPECT_EQ(cubit.state(), ArrowDirection::left);
    cubit.select(ArrowDirection::right);
    EXPECT_EQ(cubit.state(), ArrowDirection::right);
}
