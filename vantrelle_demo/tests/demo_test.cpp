// The demo's firmware loop in one process: the virtual pad, its simulated bootloader and the
// catalogue on 127.0.0.1, driven by the same update run as with real hardware.
#include "devices/protocol_device.h"
#include "devices/stepbox/backup/pad_settings.h"
#include "dfu_platform_interface.h"
#include "vantrelle/demo/demo_firmware.h"
#include "vantrelle/demo/demo_session.h"
#include "firmware_update/state/update_cubit.h"
#include "loopback_devices.h"
#include "devices/repository/firmware_repository.h"
#include "run_task.h"
#include "sim/pad_server.h"
#include "state_recorder.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrelle::firmware {
namespace {

using namespace std::chrono_literals;
using vantrelle::testing::runTask;
using vantrelle::testing::spinUntil;

TEST(DemoFirmwareTest, APadIsUpdatedFromTheLocalCatalogueAndComesBackWithTheNewVersion) {
    sim::PadServer pad;
    ASSERT_TRUE(pad.listen(QHostAddress::LocalHost, 0));
    const QString id = QStringLiteral("tcp:127.0.0.1:%1").arg(pad.serverPort());
    const QString host = demo::installDemoFirmware(pad);
    EXPECT_TRUE(host.startsWith(QStringLiteral("127.0.0.1:")));

    // The real repository reads the demo's catalogue.
    const devices::FirmwareRepository repository(host, QSslConfiguration::defaultConfiguration());
    const QList<devices::OnlineVersion> versions = runTask(repository.getOnlineVersions());
    ASSERT_EQ(versions.size(), 3);
    const devices::OnlineVersion latest = versions.first();
    EXPECT_EQ(latest.toString(), QStringLiteral("1.3.0"));
    EXPECT_TRUE(latest.isLatest);
    EXPECT_TRUE(runTask(dfulink::Dfu::getDevices()).isEmpty()); // nothing in DFU mode yet

    const auto manager = devices::testing::loopbackDeviceManager({pad.serverPort()});
    auto stepbox = std::dynamic_pointer_cast<devices::StepboxDevice>(runTask(manager->findDevice(id)));
    ASSERT_TRUE(stepbox);
    QTemporaryDir downloads;
    UpdateCubit cubit(runTask(VantrelleUpdatableDevice::fromDevice(stepbox)),
                      UpdateMode::onlineVersion, std::nullopt, latest,
                      UpdateSettings{downloads.path(), std::nullopt});
    vantrelle::testing::StateRecorder recorder(cubit);
    runTask(cubit.start(), 60s);

    ASSERT_TRUE(std::holds_alternative<UpdateDone>(cubit.state()))
        << std::get<UpdateFailed>(cubit.state()).message.toStdString();
    const QString log = std::get<UpdateDone>(cubit.state()).log;
    EXPECT_TRUE(log.contains(QStringLiteral("Downloading element to address = 0x08000000, size = ") +
                             QString::number(latest.size)));
    EXPECT_TRUE(log.contains(QStringLiteral("\nErase    done.\n")));
    EXPECT_TRUE(log.endsWith(QStringLiteral("Download done.\nFile downloaded successfully\n")));
    // Progress came in steps, as the utility's bar is redrawn.
    int partlyWritten = 0;
    for (const UpdateState& state : recorder.states()) {
        const UpdateInProgress* progress = progressOf(state);
        if (progress && progress->step == 4 && progress->progress > 0 && progress->progress < 1)
            ++partlyWritten;
    }
    EXPECT_GE(partlyWritten, 5);
    // The run's own copy of the image is gone once it has ended; the pad reporting the new
    // version below shows that the image the catalogue names was written.
    EXPECT_TRUE(QDir(downloads.path())
                    .entryList(QStringList{QStringLiteral("firmware*")}, QDir::Files)
                    .isEmpty());

    // The pad's settings were saved beside the image before the jump.
    const QDir backups(downloads.filePath(QStringLiteral("backups")));
    const QStringList written = backups.entryList(QDir::Files);
    ASSERT_EQ(written.size(), 1);
    QFile backup(backups.filePath(written.first()));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    const devices::PadSettings settings = devices::padSettingsFromFileContents(backup.readAll());
    EXPECT_EQ(settings.serialNumber, pad.pad().identity().serialNumber);
    EXPECT_EQ(settings.version, QStringLiteral("1.2.12"));
    EXPECT_EQ(settings.alias, QStringLiteral("Virtual Stepbox"));
    const auto& points = settings.curve(devices::ArrowDirection::left).points;
    ASSERT_EQ(points.size(), pad.pad().curve(sim::Arrow::left).points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(static_cast<float>(points[i].position()),
                  pad.pad().curve(sim::Arrow::left).points[i].position);

    // The bootloader leaves the bus, and the pad is back with what was written.
    EXPECT_TRUE(runTask(dfulink::Dfu::getDevices()).isEmpty());
    std::optional<devices::LocalVersion> version;
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto found = runTask(manager->findDevice(id));
            if (const auto* device = dynamic_cast<const devices::ProtocolDevice*>(found.get()))
                version = device->version();
            return version.has_value();
        },
        10s));
    EXPECT_EQ(*version, devices::LocalVersion(1, 3, 0));
}

TEST(DemoSessionTest, ServesThePadAndTheCatalogueAndNamesThePadDemo) {
    demo::DemoSession session;
    EXPECT_EQ(session.padEndpoint(), QStringLiteral("127.0.0.1:%1").arg(session.padPort()));
    EXPECT_EQ(session.resolveDevice(QStringLiteral("demo")),
              QStringLiteral("tcp:127.0.0.1:%1").arg(session.padPort()));
    EXPECT_EQ(session.resolveDevice(QStringLiteral("/dev/ttyACM0")), QStringLiteral("/dev/ttyACM0"));

    // The pad answers as a Stepbox, and the catalogue as the repository expects.
    const auto manager = devices::testing::loopbackDeviceManager({session.padPort()});
    EXPECT_TRUE(std::dynamic_pointer_cast<devices::StepboxDevice>(
        runTask(manager->findDevice(session.resolveDevice(QStringLiteral("demo"))))));
    const devices::FirmwareRepository repository(session.catalogueHost(),
                                                 QSslConfiguration::defaultConfiguration());
    EXPECT_FALSE(runTask(repository.getOnlineVersions()).isEmpty());
}

} // namespace
} // namespace vantrelle::firmware
