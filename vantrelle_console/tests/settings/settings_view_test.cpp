// The settings page in the application's window: its choices reach the holders, the
// store and the next scan.
#include "app/startup.h"
#include "app/view/app_view.h"
#include "common/elements/switch.h"
#include "common/persisted_store.h"
#include "fake_serialport.h"
#include "run_task.h"
#include "settings/elements/settings_section.h"
#include "settings/settings_view.h"
#include "settings/state/port_scan_cubit.h"
#include "shell_fixture.h"
#include "sim/pad_server.h"
#include "theme/theme_cubit.h"

#include <QHostAddress>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace vantrelle::console;
using vantrelle::console::testing::ShellFixture;
using vantrelle::testing::spinUntil;

namespace {

SettingsView* settingsOf(ShellFixture& app) {
    app.router().go(QStringLiteral("/settings"));
    SettingsView* view = nullptr;
    spinUntil([&] { return (view = qobject_cast<SettingsView*>(app.view->page())) != nullptr; });
    return view;
}

QStringList texts(QWidget* root) {
    QStringList result;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            result << label->text();
    return result;
}

class SettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakesp::reset();
        ASSERT_TRUE(m_pad.listen(QHostAddress::LocalHost, 0));
        fakesp::setMachine(
            {{"/dev/ttyACM0", fakesp::Transport::usb, 0x0483, 0x5740, m_pad.serverPort()},
             {"/dev/ttyACM1", fakesp::Transport::usb, 0x2341, 0x0043}});
    }
    void TearDown() override { fakesp::reset(); }

    vantrelle::sim::PadServer m_pad;
};

// The application's root as the program composes it: its scans follow the settings.
struct SerialShell : ShellFixture {
    explicit SerialShell(bool everySerialPort = false)
        : ShellFixture(createDeviceManager(/*includeSerial=*/true, {}, everySerialPort)) {
        scope->setSerialScanPolicy(serialScanPolicyOf(*scope->deviceManager()));
    }
};

TEST_F(SettingsViewTest, EveryPortIsAStoredChoiceThatTheNextScanFollows) {
    SerialShell app;
    ASSERT_TRUE(spinUntil([] { return fakesp::portCounters("/dev/ttyACM0").opens > 0; }));
    EXPECT_EQ(fakesp::portCounters("/dev/ttyACM1").opens, 0);

    SettingsView* settings = settingsOf(app);
    ASSERT_TRUE(settings);
    Switch* everyPort = settings->everySerialPortSwitch();
    EXPECT_FALSE(everyPort->isOn());
    EXPECT_TRUE(texts(settings).contains(QStringLiteral("Look for pads on every serial port")));
    QTest::mouseClick(everyPort, Qt::LeftButton);
    EXPECT_TRUE(everyPort->isOn());
    EXPECT_TRUE(app.scope->portScanCubit().state().everySerialPort);
    EXPECT_EQ(app.store->read(QStringLiteral("PortScanCubit")),
              (QJsonObject{{QStringLiteral("everySerialPort"), true}}));

    app.router().go(QStringLiteral("/device_list"));
    ASSERT_TRUE(spinUntil([] { return fakesp::portCounters("/dev/ttyACM1").opens > 0; }));

    // Off again from the keyboard; the list's scans leave the board alone from then on.
    settings = settingsOf(app);
    settings->everySerialPortSwitch()->setFocus();
    QTest::keyClick(settings->everySerialPortSwitch(), Qt::Key_Space);
    EXPECT_FALSE(app.scope->portScanCubit().state().everySerialPort);
    app.router().go(QStringLiteral("/device_list"));
    const int padOpens = fakesp::portCounters("/dev/ttyACM0").opens;
    const int boardOpens = fakesp::portCounters("/dev/ttyACM1").opens;
    ASSERT_TRUE(
        spinUntil([&] { return fakesp::portCounters("/dev/ttyACM0").opens >= padOpens + 2; }));
    EXPECT_LE(fakesp::portCounters("/dev/ttyACM1").opens, boardOpens + 1); // a scan in flight

    // A later start reads the choice back.
    EXPECT_FALSE(PortScanCubit(app.store).state().everySerialPort);
}

TEST_F(SettingsViewTest, BrightnessIsChosenOnThePage) {
    ShellFixture app;
    SettingsView* settings = settingsOf(app);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->darkButton()->isChecked());
    QTest::mouseClick(settings->lightButton(), Qt::LeftButton);
    EXPECT_EQ(app.scope->themeCubit().state().brightness, ThemeBrightness::light);
    EXPECT_EQ(app.store->read(QStringLiteral("ThemeCubit")),
              (QJsonObject{{QStringLiteral("brightness"), QStringLiteral("light")}}));
    QTest::mouseClick(settings->darkButton(), Qt::LeftButton);
    EXPECT_EQ(app.scope->themeCubit().state().brightness, ThemeBrightness::dark);
}

TEST_F(SettingsViewTest, ARunThatScansNoSerialPortSaysSo) {
    ShellFixture app; // no serial finder, as with --demo and --no-serial
    SettingsView* settings = settingsOf(app);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(texts(settings).filter(QStringLiteral("does not look at serial ports")).size() ==
                1);

    SerialShell forced(/*everySerialPort=*/true);
    settings = settingsOf(forced);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(texts(settings).filter(QStringLiteral("started with --all-ports")).size() == 1);
}

} // namespace
