// The holders of the choices before an update, against virtual pads over TCP and a
// stand-in DFU utility replaying the real dfu-util 0.11 listing.
#include "devices/comms/tcp/tcp_comm_port.h"
#include "devices/device_manager.h"
#include "devices/stepbox/stepbox_device_impl.h"
#include "dfu_platform_interface.h"
#include "firmware_update/state/choice_cubits.h"
#include "firmware_update/state/online_version_select_cubit.h"
#include "firmware_update/state/online_versions_cubit.h"
#include "firmware_update/state/updatable_device_list_cubit.h"
#include "loopback_devices.h"
#include "devices/repository/firmware_repository.h"
#include "run_task.h"
#include "sim/pad_server.h"
#include "stand_in_dfu_tool.h"
#include "state_recorder.h"
#include "vantrelle/core/log.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <deque>
#include <gtest/gtest.h>

namespace vantrelle::firmware {
namespace {

using namespace std::chrono_literals;
using devices::DeviceType;
using devices::LocalVersion;
using devices::OnlineVersion;
using testing::StandInDfuTool;
using vantrelle::testing::StateRecorder;
using vantrelle::testing::runTask;
using vantrelle::testing::spinUntil;

// Null until the list has loaded successfully, so a spin can wait on it.
const UpdatableDeviceListLoadSuccess* success(const UpdatableDeviceListCubit& cubit) {
    return std::get_if<UpdatableDeviceListLoadSuccess>(&cubit.state());
}

// Names the devices as the chooser lists them, so whole lists can be compared in order.
QStringList namesOf(const std::vector<UpdatableDevice>& devices) {
    QStringList names;
    for (const UpdatableDevice& device : devices)
        names << nameOf(device);
    return names;
}

// Serves virtual pads on local TCP ports and finds them through a loopback device manager. m_tool
// answers the DFU listing.
class UpdatableDeviceListTest : public ::testing::Test {
protected:
    sim::PadServer& serve(sim::PadConfig config = {}) {
        // Port 0 lets the system pick a free port. The unique_ptr keeps each server at a fixed
        // address while the vector grows, so returned references stay valid across later serve
        // calls.
        auto& server = m_pads.emplace_back(std::make_unique<sim::PadServer>(std::move(config), 1u));
        EXPECT_TRUE(server->listen(QHostAddress::LocalHost, 0));
        return *server;
    }
    // Covers only the pads served so far, so call it after every serve whose pad should be found.
    std::shared_ptr<devices::DeviceManager> manager() const {
        std::vector<quint16> ports;
        for (const auto& pad : m_pads)
            ports.push_back(pad->serverPort());
        return devices::testing::loopbackDeviceManager(ports);
    }

    StandInDfuTool m_tool;
    std::vector<std::unique_ptr<sim::PadServer>> m_pads;
};

TEST_F(UpdatableDeviceListTest, ListsPadsFirstThenEachDfuDeviceOnceAndPreselectsThePad) {
    m_tool.listCapture(QStringLiteral("list-dfuse")); // alternate settings 3, 2, 1, 0
    sim::PadConfig named;
    named.alias = QStringLiteral("Stage <b>left</b>");
    serve(named);
    serve(sim::PadConfig{.serialNumber = 77, .deviceType = 9}); // answers, but is no Stepbox
    // An empty alias still lists the pad, with nothing after the separator.
    serve(sim::PadConfig{.alias = QString()});

    QElapsedTimer clock;
    // The clock starts before construction, because the list waits loadDelay (250 ms) before it
    // scans.
    clock.start();
    UpdatableDeviceListCubit cubit(manager());
    EXPECT_TRUE(std::holds_alternative<UpdatableDeviceListLoadInProgress>(cubit.state()));
    ASSERT_TRUE(spinUntil([&] { return success(cubit) != nullptr; }, 10s));
    EXPECT_GE(clock.elapsed(), 250);

    const auto& devices = success(cubit)->devices;
    // Expected order: the named pad, then the one with an empty alias. The pad of another type is
    // dropped, and only alternate setting 0 of the DFU device remains. Markup in the alias is kept
    // as given.
    EXPECT_EQ(namesOf(devices), (QStringList{"Stepbox / Stage <b>left</b>", "Stepbox / ",
                                             "DFU Device [0483:df11] ALT: 0"}));
    // The third entry is the DFU device; its name is the one the listing gives for setting 0.
    const auto& dfu = std::get<DfuUpdatableDevice>(devices[2]);
    EXPECT_EQ(dfu.device->name(),
              QStringLiteral("@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg"));
    // The first entry is preselected, and it is a pad because pads are listed first.
    EXPECT_EQ(preselectedDevice(cubit.state()), std::optional<UpdatableDevice>(devices[0]));
    // Every pad is closed again.
    EXPECT_TRUE(spinUntil([&] {
        // Each read holds a pad open only for its command, so every server ends with no
        // connection.
        return std::all_of(m_pads.begin(), m_pads.end(),
                           [](const auto& pad) { return pad->connectionCount() == 0; });
    }));
}

TEST_F(UpdatableDeviceListTest, NothingAttachedPreselectsNothing) {
    UpdatableDeviceListCubit cubit(manager());
    // Still loading here, since the first scan waits loadDelay; preselection gives none both
    // before and after an empty load.
    EXPECT_EQ(preselectedDevice(cubit.state()), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return success(cubit) != nullptr; }, 10s));
    EXPECT_TRUE(success(cubit)->devices.empty());
    EXPECT_EQ(preselectedDevice(cubit.state()), std::nullopt);
}

// A pad found by another route: its identity is taken as given, every command fails.
class BusyPadFinder : public devices::DeviceFinder {
public:
    explicit BusyPadFinder(quint16 port) : m_port(port) {}
    QCoro::Task<std::vector<devices::DevicePtr>> findAvailableDevices() override {
        // The device is built directly on the busy server's port, so the list's alias read is the
        // first command it gets.
        auto protocol = devices::Protocol::create(
            std::make_shared<devices::TcpCommPort>(QStringLiteral("127.0.0.1"), m_port));
        co_return std::vector<devices::DevicePtr>{std::make_shared<devices::StepboxDeviceImpl>(
            protocol, 1u, LocalVersion(1, 0, 0))};
    }

private:
    quint16 m_port;
};

// Two different failures: each fails the whole list instead of dropping one device.
TEST_F(UpdatableDeviceListTest, AFailingDfuListingOrAliasReadFailsTheWholeList) {
    serve();
    // The listing exits with a nonzero code and this text. The failure message carries the text
    // after the list's prefix.
    m_tool.list({}, "dfu-util: Cannot open DFU device 0483:df11\n", 74);
    UpdatableDeviceListCubit listing(manager());
    // Index 2 is the failure alternative of the list state.
    ASSERT_TRUE(spinUntil([&] { return listing.state().index() == 2; }, 10s));
    EXPECT_EQ(std::get<UpdatableDeviceListLoadFailure>(listing.state()).message,
              QStringLiteral("Failed to load updatable devices: Exception: Failed to get device "
                             "list. dfu-util: Cannot open DFU device 0483:df11\n"));

    m_tool.listCapture(QStringLiteral("list-dfuse"));
    sim::PadServer& busy = serve();
    // With busyRate 1.0 every command is refused, so reading the pad's details throws a
    // NackException.
    busy.setFaults(sim::Faults{.busyRate = 1.0});
    // A manager with only this finder, so only the busy pad is tried.
    auto manager = std::make_shared<devices::DeviceManager>(
        std::vector<devices::DeviceFinderPtr>{std::make_shared<BusyPadFinder>(busy.serverPort())});
    UpdatableDeviceListCubit aliases(manager);
    ASSERT_TRUE(spinUntil([&] { return aliases.state().index() == 2; }, 10s));
    EXPECT_TRUE(std::get<UpdatableDeviceListLoadFailure>(aliases.state())
                    .message.startsWith(QStringLiteral(
                        "Failed to load updatable devices: NackException: ")));
    // A failed read still closes the pad again.
    EXPECT_TRUE(spinUntil([&] { return busy.connectionCount() == 0; }));

    // The next reload finds the pad answering again.
    busy.setFaults({});
    // runTask waits for the reload to end, so the state can be checked straight after. With faults
    // cleared, the pad's name is read and the DFU device follows it.
    runTask(aliases.reload());
    ASSERT_TRUE(success(aliases));
    EXPECT_EQ(namesOf(success(aliases)->devices),
              (QStringList{"Stepbox / Virtual Stepbox", "DFU Device [0483:df11] ALT: 0"}));
}

// The DFU plug-in did not load: the pads are listed all the same, and the log says why no
// device in DFU mode is.
TEST_F(UpdatableDeviceListTest, WithoutADfuPlatformThePadsAreStillListed) {
    serve();
    // The installed platform is restored afterwards. The spin result is kept in listed and checked
    // only after setInstance, so a failed wait cannot skip the restore.
    const auto platform = dfulink::DfuPlatform::instance();
    dfulink::DfuPlatform::setInstance(nullptr);
    QStringList lines;
    bool listed = false;
    {
        // The sink collects log lines only within this block, and it is gone before the platform
        // comes back.
        const vantrelle::ScopedLogSink sink([&](const QString& line) { lines << line; });
        UpdatableDeviceListCubit cubit(manager());
        listed = spinUntil([&] { return success(cubit) != nullptr; }, 10s);
        if (listed) {
            EXPECT_EQ(namesOf(success(cubit)->devices), QStringList{"Stepbox / Virtual Stepbox"});
        }
    }
    dfulink::DfuPlatform::setInstance(platform);
    EXPECT_TRUE(listed);
    // On failure, the collected lines are printed to show what was logged instead.
    EXPECT_TRUE(lines.contains(
        QStringLiteral("No DFU platform is available: devices in DFU mode are not listed")))
        << lines.join('\n').toStdString();
    // With no platform, the DFU utility never runs.
    EXPECT_EQ(m_tool.runs(), QStringList());
}

// Leaving the screen closes its list at once and deletes it only later: neither a closed
// list nor a deleted one opens a pad or runs the DFU listing when its wait ends. A list
// started after them on another pad has waited as long once it has loaded.
TEST_F(UpdatableDeviceListTest, AClosedListScansNothing) {
    // This pad is reachable only through padOnly, which only the closed and deleted lists use.
    sim::PadServer& pad = serve();
    const auto padOnly = manager();
    UpdatableDeviceListCubit closed(padOnly);
    auto* deleted = new UpdatableDeviceListCubit(padOnly);
    // Both lists are closed during their loadDelay wait, so the check after the wait ends their
    // reloads before any scan.
    closed.close();
    deleted->close();
    // Deleting the list clears the QPointer its coroutine holds, so the coroutine returns without
    // touching the freed object.
    delete deleted; // while its first wait is pending

    sim::PadServer& other = serve();
    UpdatableDeviceListCubit open(devices::testing::loopbackDeviceManager({other.serverPort()}));
    ASSERT_TRUE(spinUntil([&] { return success(open) != nullptr; }));
    // A scan by either dead list would have opened this pad and sent a command.
    EXPECT_EQ(pad.commandsReceived(), 0);
    // One listing in total means neither dead list reached loadDevices.
    EXPECT_EQ(m_tool.runs().size(), 1) << m_tool.runs().join('\n').toStdString(); // the open list's
}

TEST(ChoiceCubitsTest, StartWithNoDeviceOnlineModeAndNoFile) {
    UpdatableDeviceSelectCubit device;
    UpdateModeCubit mode;
    LocalFileSelectCubit file;
    EXPECT_EQ(device.state(), std::nullopt);
    EXPECT_EQ(mode.state(), UpdateMode::onlineVersion);
    EXPECT_EQ(file.state(), std::nullopt);

    StateRecorder modes(mode);
    // The second select repeats the current state, and the recorder sees only one change.
    mode.select(UpdateMode::localFile);
    mode.select(UpdateMode::localFile);
    EXPECT_EQ(modes.states(), std::vector<UpdateMode>{UpdateMode::localFile});
    file.select(QStringLiteral("/tmp/fw.hex"));
    EXPECT_EQ(file.state(), QStringLiteral("/tmp/fw.hex"));
}

// URL, size and checksum are fixed, so two calls with the same arguments give equal releases.
OnlineVersion release(DeviceType type, int major, int minor, int patch, bool latest) {
    return OnlineVersion(major, minor, patch, type, QStringLiteral("https://host/fw.bin"), latest,
                         1024, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}

// Answers getOnlineVersions from a script, one result per call.
class ScriptedRepository : public devices::FirmwareRepository {
public:
    // Consumed from the front, one answer per call; a QString answer is thrown as a
    // GenericException. It is mutable because the override is const.
    mutable std::deque<std::variant<QList<OnlineVersion>, QString>> answers;

    QCoro::Task<QList<OnlineVersion>> getOnlineVersions() const override {
        // Copied before popping, because a reference to the front would dangle after pop_front.
        const auto answer = answers.front();
        answers.pop_front();
        if (const auto* failure = std::get_if<QString>(&answer))
            throw GenericException(*failure);
        co_return std::get<QList<OnlineVersion>>(answer);
    }
};

TEST(OnlineVersionsCubitTest, AFailedFetchSaysWhyAndALaterOneMaySucceed) {
    auto repository = std::make_shared<ScriptedRepository>();
    const QList<OnlineVersion> versions{release(DeviceType::stepbox, 1, 4, 1, true)};
    // The constructor's fetch gets the failure; the explicit fetch below gets the list.
    repository->answers = {QStringLiteral("Failed to load online versions (404: Not Found)"),
                           versions};

    OnlineVersionsCubit cubit(repository);
    // Index 0 is the loading state, so this waits for any result.
    ASSERT_TRUE(spinUntil([&] { return cubit.state().index() != 0; }));
    // The thrown text appears after "Exception: ", behind the cubit's own prefix.
    EXPECT_EQ(cubit.state(),
              OnlineVersionsState(OnlineVersionsLoadFailure{
                  "Failed to load online versions: Exception: Failed to load online versions "
                  "(404: Not Found)"}));

    runTask(cubit.fetch());
    EXPECT_EQ(cubit.state(), OnlineVersionsState(OnlineVersionsLoadSuccess{versions}));
}

TEST(OnlineVersionsCubitTest, IsLatestVersionComparesWithTheFirstReleaseOfTheType) {
    // The 9.0.0 release comes first but is of another type, so it is skipped.
    const OnlineVersionsLoadSuccess loaded{{release(DeviceType::unknown, 9, 0, 0, true),
                                            release(DeviceType::stepbox, 1, 4, 0, true),
                                            release(DeviceType::stepbox, 1, 3, 0, false)}};
    EXPECT_EQ(loaded.getLatestVersion(DeviceType::stepbox),
              release(DeviceType::stepbox, 1, 4, 0, true));
    EXPECT_EQ(loaded.isLatestVersion(DeviceType::stepbox, LocalVersion(1, 4, 0)), true);
    // 1.10.0 counts as above 1.4.0, so the minor parts compare as numbers: 10 is greater than 4.
    EXPECT_EQ(loaded.isLatestVersion(DeviceType::stepbox, LocalVersion(1, 10, 0)), true);
    EXPECT_EQ(loaded.isLatestVersion(DeviceType::stepbox, LocalVersion(1, 3, 9)), false);

    const OnlineVersionsLoadSuccess newer{{release(DeviceType::stepbox, 1, 4, 1, true)}};
    // A pad on 1.4.0 is below the offered 1.4.1, so it is not on the latest release.
    EXPECT_EQ(newer.isLatestVersion(DeviceType::stepbox, LocalVersion(1, 4, 0)), false);

    const OnlineVersionsLoadSuccess otherTypes{{release(DeviceType::unknown, 1, 4, 0, true)}};
    EXPECT_EQ(otherTypes.getLatestVersion(DeviceType::stepbox), std::nullopt);
    // With nothing offered for the type, the answer is none rather than false.
    EXPECT_EQ(otherTypes.isLatestVersion(DeviceType::stepbox, LocalVersion(1, 4, 0)), std::nullopt);
}

TEST(OnlineVersionSelectCubitTest, OffersTheReleasesOfOneTypeWithItsLatestChosen) {
    const OnlineVersion pad140 = release(DeviceType::stepbox, 1, 4, 0, true);
    const OnlineVersion pad130 = release(DeviceType::stepbox, 1, 3, 0, false);
    const OnlineVersion other200 = release(DeviceType::unknown, 2, 0, 0, true);
    const QList<OnlineVersion> all{pad140, pad130, other200};

    // The other-type release is filtered out, and pad140, the one flagged latest, is chosen.
    OnlineVersionSelectCubit cubit(DeviceType::stepbox, all);
    EXPECT_EQ(cubit.state().versions, (QList<OnlineVersion>{pad140, pad130}));
    EXPECT_EQ(cubit.state().version, pad140);

    cubit.selectVersion(pad130);
    EXPECT_EQ(cubit.state().version, pad130);
    cubit.selectVersion(std::nullopt); // back to the latest of the type
    EXPECT_EQ(cubit.state().version, pad140);

    // Another type's release narrows the offer to that type.
    cubit.selectVersion(other200);
    EXPECT_EQ(cubit.state().deviceType, DeviceType::unknown);
    EXPECT_EQ(cubit.state().versions, QList<OnlineVersion>{other200});
    EXPECT_EQ(cubit.state().version, other200);

    // With no type, all three releases are offered, and pad140 is the first flagged latest, ahead
    // of other200.
    cubit.selectType(std::nullopt);
    EXPECT_EQ(cubit.state().versions, all);
    EXPECT_EQ(cubit.state().deviceType, std::nullopt);
    EXPECT_EQ(cubit.state().version, pad140);

    // Nothing of the type is offered, so the offer is empty and nothing is chosen.
    OnlineVersionSelectCubit nothingOffered(DeviceType::stepbox, {other200});
    EXPECT_TRUE(nothingOffered.state().versions.isEmpty());
    EXPECT_EQ(nothingOffered.state().version, std::nullopt);
}

} // namespace
} // namespace vantrelle::firmware
