/*
 * Checks the overlay settings and the controller that serves an overlay page over HTTP and
 * WebSocket. OverlaySettingsCubit keeps an enabled flag and a port in a PersistedStore, starting
 * off on 7347, and falls back to that default when the stored record is malformed.
 * OverlayController follows those settings: it serves while they are enabled, moves to a new port
 * when the port changes and releases the old one, reports a failure that names a taken port, and
 * tries again when it is re-enabled. It can also serve for one run without the settings, pushing
 * JSON to each viewer that changes as OpenedPad holds and releases a device.
 */
#include "console/app/opened_pad.h"
#include "local_ports.h"
#include "loopback_devices.h"
#include "console/overlay/overlay_controller.h"
#include "console/overlay/overlay_settings_cubit.h"
#include "run_task.h"
#include "sim/pad_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebSocket>
#include <gtest/gtest.h>

using namespace vantrelle::console;
using vantrelle::testing::runTask;
using vantrelle::testing::spinUntil;

namespace {

class OverlayControllerTest : public ::testing::Test {
protected:
    // The directory is declared before the store, so it exists when the store opens in it. Each
    // test gets a fresh store.
    QTemporaryDir m_dir;
    std::shared_ptr<PersistedStore> m_store = PersistedStore::open(m_dir.path());
};

// The first cubit lives in its own scope, so the cubit built afterwards can only learn the values
// from the store.
TEST_F(OverlayControllerTest, SettingsAreOffUntilTurnedOnAndKept) {
    {
        OverlaySettingsCubit settings(m_store);
        EXPECT_EQ(settings.state(), (OverlaySettings{false, 7347}));
        // Ports 80 and 65536 are refused and 8123 is accepted.
        EXPECT_FALSE(settings.setPort(80));
        EXPECT_FALSE(settings.setPort(65536));
        EXPECT_TRUE(settings.setPort(8123));
        settings.setEnabled(true);
    }
    EXPECT_EQ(OverlaySettingsCubit(m_store).state(), (OverlaySettings{true, 8123}));
    // Each malformed record (a non-boolean enabled, a missing port, port 22, a fractional port)
    // overwrites the stored one, and each one yields the default settings.
    for (const QJsonObject& broken :
         {QJsonObject{{"enabled", "yes"}, {"port", 8123}}, QJsonObject{{"enabled", true}},
          QJsonObject{{"enabled", true}, {"port", 22}}, QJsonObject{{"enabled", true}, {"port", 8.5}}}) {
        m_store->write(OverlaySettingsCubit::kStoreKey, broken);
        EXPECT_EQ(OverlaySettingsCubit(m_store).state(), (OverlaySettings{false, 7347}))
            << QJsonDocument(broken).toJson().toStdString();
    }
}

TEST_F(OverlayControllerTest, ServesWhileTurnedOnAndFollowsThePort) {
    OverlaySettingsCubit settings(m_store);
    OpenedPad openedPad;
    OverlayController controller(&settings, &openedPad);
    EXPECT_TRUE(std::holds_alternative<OverlayOff>(controller.state()));

    // Each port comes from freeLocalPort so the controller's listen can succeed.
    const quint16 first = vantrelle::testing::freeLocalPort();
    ASSERT_TRUE(settings.setPort(first));
    settings.setEnabled(true);
    const auto* serving = std::get_if<OverlayServing>(&controller.state());
    ASSERT_TRUE(serving);
    EXPECT_EQ(serving->pageUrl, QStringLiteral("http://127.0.0.1:%1/overlay").arg(first));

    const quint16 second = vantrelle::testing::freeLocalPort();
    ASSERT_TRUE(settings.setPort(second));
    serving = std::get_if<OverlayServing>(&controller.state());
    ASSERT_TRUE(serving);
    EXPECT_EQ(serving->pageUrl, QStringLiteral("http://127.0.0.1:%1/overlay").arg(second));
    // Binding the first port again works only because the controller let it go when it moved.
    QTcpServer old;
    EXPECT_TRUE(old.listen(QHostAddress::LocalHost, first)) << "the first port is still held";

    settings.setEnabled(false);
    EXPECT_TRUE(std::holds_alternative<OverlayOff>(controller.state()));
}

TEST_F(OverlayControllerTest, SaysWhyWhenThePortIsTaken) {
    // Port 0 lets the system choose. Holding that port here makes the controller's listen on it
    // fail.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    OverlaySettingsCubit settings(m_store);
    OpenedPad openedPad;
    OverlayController controller(&settings, &openedPad);
    ASSERT_TRUE(settings.setPort(taken.serverPort()));
    settings.setEnabled(true);
    const auto* failure = std::get_if<OverlayFailure>(&controller.state());
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->message.contains(QString::number(taken.serverPort())))
        << failure->message.toStdString();
    // Freed and asked again: it serves.
    taken.close();
    // Turning the setting off and on is what makes the controller try the port again.
    settings.setEnabled(false);
    settings.setEnabled(true);
    EXPECT_TRUE(std::holds_alternative<OverlayServing>(controller.state()));
}

TEST_F(OverlayControllerTest, ShowsThePadWhoseFrameIsOpenAndCountsViewers) {
    vantrelle::devices::testing::ScopedReplyLimit generous;
    vantrelle::sim::PadServer pad;
    ASSERT_TRUE(pad.listen(QHostAddress::LocalHost, 0));
    auto manager = vantrelle::devices::testing::loopbackDeviceManager({pad.serverPort()});
    auto device = std::dynamic_pointer_cast<vantrelle::devices::StepboxDevice>(runTask(
        manager->findDevice(QStringLiteral("tcp:127.0.0.1:%1").arg(pad.serverPort()))));
    ASSERT_TRUE(device);
    ASSERT_TRUE(runTask(device->open()));

    OverlaySettingsCubit settings(m_store);
    OpenedPad openedPad;
    OverlayController controller(&settings, &openedPad);
    // Port 0 for this run lets the system pick. serveForThisRun serves even though the fresh
    // settings are off.
    vantrelle::overlay::ListenAddress address;
    address.port = 0;
    controller.serveForThisRun(address);
    const auto* serving = std::get_if<OverlayServing>(&controller.state());
    ASSERT_TRUE(serving);

    QJsonObject last;
    QWebSocket viewer;
    QObject::connect(&viewer, &QWebSocket::textMessageReceived, &viewer, [&](const QString& text) {
        last = QJsonDocument::fromJson(text.toUtf8()).object();
    });
    // The socket address is the page URL with the ws scheme and /ws in place of /overlay.
    viewer.open(QUrl(QString(serving->pageUrl).replace("http:", "ws:").replace("/overlay", "/ws")));
    ASSERT_TRUE(spinUntil([&] {
        const auto* s = std::get_if<OverlayServing>(&controller.state());
        return s && s->viewers == 1;
    }));
    // Before any hold exists, the viewer is told the pad is not open.
    ASSERT_TRUE(spinUntil([&] { return last.value("open") == false; }));

    // While the device is held, the viewer gets open true along with arrows data.
    auto hold = openedPad.hold(device);
    ASSERT_TRUE(spinUntil([&] { return last.value("open") == true && last.contains("arrows"); }));
    // Leaving the frame closes the hold: the page waits again, and the pad is not read.
    hold->close();
    ASSERT_TRUE(spinUntil([&] { return last.value("open") == false; }));

    viewer.close();
    ASSERT_TRUE(spinUntil([&] {
        const auto* s = std::get_if<OverlayServing>(&controller.state());
        return s && s->viewers == 0;
    }));
    // The test opened the device itself, so it closes it here.
    runTask(device->close());
}

} // namespace
