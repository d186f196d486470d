/*
 * Builds the fixtures shared by the firmware-screen tests: a scripted DFU device, a platform that
 * lists fixed DFU devices, a release factory and a FirmwareScreen that starts the application on
 * the firmware route. FirmwareScreen installs its ListedDfuPlatform as the global DfuPlatform
 * instance, starts one PadServer per requested pad on a free local port, and hands those ports to
 * the loopback device manager before the shell is built and routed. Its destructor tears the shell
 * down before clearing the platform instance. A Gate shared between a test and a ScriptedDfuDevice
 * lets the test hold a download partway through and then release it or make it fail.
 */
#pragma once

#include "console/common/provider.h"
#include "dfu_platform_interface.h"
#include "console/firmware/elements/updatable_device_selector.h"
#include "console/firmware/view/firmware_view.h"
#include "loopback_devices.h"
#include "run_task.h"
#include "shell_fixture.h"
#include "sim/pad_server.h"

#include <QApplication>
#include <QComboBox>
#include <qcoro/qcorotimer.h>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace vantrelle::console::testing {

// A device in DFU mode whose write reports the three steps of the utility and then waits
// until the test lets it finish (or fail).
class ScriptedDfuDevice : public dfulink::DfuDevice {
public:
    // Shared by the test and the device. While open is false, each download waits after its second
    // progress report; a set failure makes the released download throw with that text; downloads
    // counts the calls.
    struct Gate {
        bool open = true;
        std::optional<QString> failure;
        int downloads = 0;
    };

    ScriptedDfuDevice(dfulink::DfuDeviceFields fields, std::shared_ptr<Gate> gate)
        : DfuDevice(std::move(fields)), m_gate(std::move(gate)) {}

    // Reports steps 0 and 1 at once, then polls the gate every 10 ms; the path and address
    // arguments are ignored. Step 2 at fraction 1.0 is reported only if the gate opens with no
    // failure set.
    QCoro::Task<> download(QString, quint32, dfulink::DfuProgressCallback onProgress) const override {
        // The coroutine keeps its own copy of the shared pointer, so the gate stays alive for the
        // whole run even if the device object is released first.
        auto gate = m_gate;
        ++gate->downloads;
        onProgress(dfulink::DfuProgressUpdate(0, QStringLiteral("Initializing"),
                                              QStringLiteral("Opening DFU capable USB device..."), 0.0));
        onProgress(dfulink::DfuProgressUpdate(1, QStringLiteral("Erasing"),
                                              QStringLiteral("Erase   [=====     ]  50%"), 0.5));
        while (!gate->open)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        if (gate->failure)
            throw GenericException(*gate->failure);
        onProgress(dfulink::DfuProgressUpdate(2, QStringLiteral("Writing"),
                                              QStringLiteral("Download [=========] 100%"), 1.0));
    }

private:
    std::shared_ptr<Gate> m_gate;
};

class ListedDfuPlatform : public dfulink::DfuPlatform {
public:
    QCoro::Task<dfulink::DfuDeviceList> getDevices() override {
        // Hands out a copy of listed, so a test can change listed later without touching a list
        // already returned.
        auto devices = listed;
        co_return devices;
    }
    dfulink::DfuDeviceList listed;
};

// Each call makes a new device. The default gate is open with no failure, so a download runs
// through all three steps at once. The serial contains tags so tests can check that it is shown as
// plain text.
inline std::shared_ptr<const dfulink::DfuDevice>
dfuDevice(std::shared_ptr<ScriptedDfuDevice::Gate> gate = std::make_shared<ScriptedDfuDevice::Gate>()) {
    dfulink::DfuDeviceFields fields;
    fields.vendorId = 0x0483;
    fields.productId = 0xdf11;
    fields.configuration = 1;
    fields.interface = 0;
    fields.alternateSetting = 0;
    fields.path = QStringLiteral("1-1");
    fields.name = QStringLiteral("@Internal Flash  /0x08000000/064*0002Kg");
    fields.serial = QStringLiteral("<b>3574364C3034</b>");
    return std::make_shared<ScriptedDfuDevice>(fields, std::move(gate));
}

// A catalogue entry; latest marks the newest release. The type defaults to stepbox, the type the
// virtual pad reports.
inline devices::OnlineVersion release(int major, int minor, int patch, bool latest,
                                      devices::DeviceType type = devices::DeviceType::stepbox) {
    return devices::OnlineVersion(major, minor, patch, type,
                                  QStringLiteral("https://127.0.0.1:1/fw.bin"), latest, 1024,
                                  QStringLiteral("00"));
}

// The application on "/firmware" with the given pads (virtual, over TCP), devices in DFU
// mode and catalogue.
struct FirmwareScreen {
    explicit FirmwareScreen(int pads, dfulink::DfuDeviceList dfu = {},
                            QList<devices::OnlineVersion> versions = {})
        : platform(std::make_shared<ListedDfuPlatform>()), servers(std::size_t(pads)) {
        platform->listed = std::move(dfu);
        // The platform is installed and the servers are listening before the shell is built, so
        // the screen's first device listing already finds them.
        dfulink::DfuPlatform::setInstance(platform);
        std::vector<quint16> ports;
        for (auto& server : servers) {
            server = std::make_unique<sim::PadServer>();
            // Port 0 lets the system pick a free port, which is read back next. A failed listen is
            // only an EXPECT, so construction goes on.
            EXPECT_TRUE(server->listen(QHostAddress::LocalHost, 0));
            ports.push_back(server->serverPort());
        }
        // Held in an optional so the destructor can drop the shell first, and so a test can
        // rebuild it on the same servers.
        app.emplace(devices::testing::loopbackDeviceManager(ports),
                    std::make_shared<CannedRepository>(std::move(versions)));
        app->router().go(QStringLiteral("/firmware"));
    }
    ~FirmwareScreen() {
        // The shell goes first, so nothing in it still uses the platform when the instance is
        // cleared.
        app.reset();
        dfulink::DfuPlatform::setInstance(nullptr);
    }

    // Null until the router has built the firmware screen, and again after it leaves that route.
    FirmwareView* view() const { return app->view->findChild<FirmwareView*>(); }
    UpdatableDeviceSelector* selector() const { return view()->selector(); }

    // Waits until the device list has loaded and its first device is shown.
    bool loaded() {
        return vantrelle::testing::spinUntil([&] {
            // view() is checked first because selector() dereferences it.
            return view() && selector()->dropdown()->count() > 0 && view()->deviceContent();
        });
    }

    std::shared_ptr<ListedDfuPlatform> platform;
    std::vector<std::unique_ptr<sim::PadServer>> servers;
    std::optional<ShellFixture> app;
};

// Returns the first visible top-level widget of type T, or null. This finds dialogs that open as
// their own windows rather than as children of the screen.
template <typename T> T* visibleTopLevel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

} // namespace vantrelle::console::testing
