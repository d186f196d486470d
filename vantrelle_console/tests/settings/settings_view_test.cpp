// The settings page in the application's window: its choices reach the holders, the
// store and the next scan.
#include "console/app/startup.h"
#include "console/app/view/app_view.h"
#include "console/common/elements/switch.h"
#include "console/common/persisted_store.h"
#include "fake_serialport.h"
#include "local_ports.h"
#include "run_task.h"
#include "console/settings/elements/settings_section.h"
#include "console/settings/settings_view.h"
#include "console/settings/state/port_scan_cubit.h"
#include "shell_fixture.h"
#include "sim/pad_server.h"
#include "console/theme/theme_cubit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#ifdef VANTRELLE_WITH_OVERLAY
#include "console/overlay/overlay_controller.h"
#include "console/overlay/overlay_settings_cubit.h"

#include <QWebSocket>
#endif
#include <QTest>
#include <gtest/gtest.h>

using namespace vantrelle::console;
using vantrelle::console::testing::ShellFixture;
using vantrelle::testing::spinUntil;

namespace {

// Navigates to /settings and waits until the shell shows a SettingsView; returns null if it never
// does, and callers ASSERT on that.
SettingsView* settingsOf(ShellFixture& app) {
    app.router().go(QStringLiteral("/settings"));
    SettingsView* view = nullptr;
    spinUntil([&] { return (view = qobject_cast<SettingsView*>(app.view->page())) != nullptr; });
    return view;
}

// Texts of the labels visible relative to `root` and not empty, so hidden labels and blank ones
// are left out.
QStringList texts(QWidget* root) {
    QStringList result;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            result << label->text();
    return result;
}

// Each test starts from a reset fake serial layer with a pad server listening on a free local
// port; of the two fake USB ports only ttyACM0 is wired to that server, ttyACM1 is the board that
// should stay unopened.
class SettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakesp::reset();
        // Port 0 lets the system choose; serverPort() then gives the one chosen.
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
    // Builds discovery with serial scanning on and delegates, since the discovery's devices must
    // exist before the ShellFixture base is built.
    explicit SerialShell(bool everySerialPort = false)
        : SerialShell(createDiscovery(/*includeSerial=*/true, {}, everySerialPort)) {}

private:
    explicit SerialShell(const vantrelle::devices::Discovery& discovery)
        : ShellFixture(discovery.devices) {
        // The serial policy from the same discovery is applied once the scope exists.
        scope->setSerialScanPolicy(discovery.serialPolicy);
    }
};

// With the choice off only the pad's port is opened; the spin makes sure a scan has happened
// before ttyACM1 is checked.
TEST_F(SettingsViewTest, EveryPortIsAStoredChoiceThatTheNextScanFollows) {
    SerialShell app;
    ASSERT_TRUE(spinUntil([] { return fakesp::portCounters("/dev/ttyACM0").opens > 0; }));
    EXPECT_EQ(fakesp::portCounters("/dev/ttyACM1").opens, 0);

    SettingsView* settings = settingsOf(app);
    ASSERT_TRUE(settings);
    Switch* everyPort = settings->everySerialPortSwitch();
    EXPECT_FALSE(everyPort->isOn());
    EXPECT_TRUE(texts(settings).contains(QStringLiteral("Look for pads on every serial port")));
    // One click turns the switch on, updates the port-scan cubit and writes the choice to the
    // store at once.
    QTest::mouseClick(everyPort, Qt::LeftButton);
    EXPECT_TRUE(everyPort->isOn());
    EXPECT_TRUE(app.scope->portScanCubit().state().everySerialPort);
    EXPECT_EQ(app.store->read(QStringLiteral("PortScanCubit")),
              (QJsonObject{{QStringLiteral("everySerialPort"), true}}));

    app.router().go(QStringLiteral("/device_list"));
    // The device list's next scan opens the board's port too.
    ASSERT_TRUE(spinUntil([] { return fakesp::portCounters("/dev/ttyACM1").opens > 0; }));

    // Off again from the keyboard; the list's scans leave the board alone from then on.
    settings = settingsOf(app);
    settings->everySerialPortSwitch()->setFocus();
    // Space on the focused switch turns it off again.
    QTest::keyClick(settings->everySerialPortSwitch(), Qt::Key_Space);
    EXPECT_FALSE(app.scope->portScanCubit().state().everySerialPort);
    app.router().go(QStringLiteral("/device_list"));
    // Counts before waiting: two more opens of the pad's port mean two later scans; the board may
    // get one more open from a scan already started.
    const int padOpens = fakesp::portCounters("/dev/ttyACM0").opens;
    const int boardOpens = fakesp::portCounters("/dev/ttyACM1").opens;
    ASSERT_TRUE(
        spinUntil([&] { return fakesp::portCounters("/dev/ttyACM0").opens >= padOpens + 2; }));
    EXPECT_LE(fakesp::portCounters("/dev/ttyACM1").opens, boardOpens + 1); // a scan in flight

    // A later start reads the choice back.
    EXPECT_FALSE(PortScanCubit(app.store).state().everySerialPort);
}

// Dark is chosen at start; a click on light updates the theme cubit and the store, and dark
// switches it back.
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
    // Exactly one visible label says so.
    EXPECT_TRUE(texts(settings).filter(QStringLiteral("does not look at serial ports")).size() ==
                1);

    // everySerialPort set at startup, as with --all-ports, is reported on the page instead of the
    // plain choice.
    SerialShell forced(/*everySerialPort=*/true);
    settings = settingsOf(forced);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(texts(settings).filter(QStringLiteral("started with --all-ports")).size() == 1);
}

#ifdef VANTRELLE_WITH_OVERLAY
// The overlay's card as a user finds it on the page.
struct OverlayCard {
    // Each widget is found by object name and is null when missing; complete() is true only if all
    // five were found.
    explicit OverlayCard(SettingsView* page)
        : page(page), onOff(page->findChild<Switch*>(QStringLiteral("overlaySwitch"))),
          port(page->findChild<QLineEdit*>(QStringLiteral("overlayPort"))),
          address(page->findChild<QLabel*>(QStringLiteral("overlayAddress"))),
          status(page->findChild<QLabel*>(QStringLiteral("overlayStatus"))),
          copy(page->findChild<QPushButton*>(QStringLiteral("overlayCopy"))) {}
    bool complete() const { return onOff && port && address && status && copy; }
    // Types `text` over the field's contents and presses Enter, as a user does.
    void typePort(const QString& text) {
        port->setFocus();
        port->selectAll();
        QTest::keyClicks(port, text);
        QTest::keyClick(port, Qt::Key_Return);
    }
    // Waits for the status to read exactly `text`; false if it never does.
    bool shows(const QString& text) const {
        return spinUntil([&] { return status->text() == text; });
    }

    SettingsView* page;
    Switch* onOff;
    QLineEdit* port;
    QLabel* address;
    QLabel* status;
    QPushButton* copy;
};

TEST_F(SettingsViewTest, TheOverlayIsServedOnThePortChosenAndCountsItsViewers) {
    ShellFixture app;
    SettingsView* settings = settingsOf(app);
    ASSERT_TRUE(settings);
    OverlayCard card(settings);
    ASSERT_TRUE(card.complete());
    EXPECT_FALSE(card.onOff->isOn());
    // Defaults: port 7347, off, nothing to copy.
    EXPECT_EQ(card.port->text(), QStringLiteral("7347"));
    EXPECT_EQ(card.status->text(), QStringLiteral("Off"));
    EXPECT_FALSE(card.copy->isEnabled());

    // A port on the way to a whole one shows as wrong and changes nothing.
    card.typePort(QStringLiteral("80"));
    EXPECT_TRUE(card.port->property("error").toBool());
    EXPECT_EQ(app.scope->overlaySettings().state().port, 7347);
    // A port free at this moment, so serving on it can succeed below.
    const quint16 chosen = vantrelle::testing::freeLocalPort();
    card.typePort(QString::number(chosen));
    EXPECT_FALSE(card.port->property("error").toBool());
    EXPECT_EQ(app.scope->overlaySettings().state().port, chosen);
    EXPECT_EQ(card.status->text(), QStringLiteral("Off")) << "a port alone serves nothing";
    const QString url = QStringLiteral("http://127.0.0.1:%1/overlay").arg(chosen);
    EXPECT_EQ(card.address->text(), url) << "where it will be served";
    EXPECT_FALSE(card.copy->isEnabled());

    QTest::mouseClick(card.onOff, Qt::LeftButton);
    // The copy button becomes enabled once serving has begun; the stored settings then hold both
    // enabled and the port.
    ASSERT_TRUE(spinUntil([&] { return card.copy->isEnabled(); }));
    EXPECT_EQ(card.address->text(), url);
    EXPECT_EQ(card.status->text(), QStringLiteral("Serving, no viewer connected"));
    EXPECT_EQ(app.store->read(QStringLiteral("OverlaySettings")),
              (QJsonObject{{QStringLiteral("enabled"), true}, {QStringLiteral("port"), chosen}}));
    QTest::mouseClick(card.copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), url);

    // A WebSocket on /ws counts as a viewer; closing it brings the count back to none.
    QWebSocket viewer;
    viewer.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(chosen)));
    EXPECT_TRUE(card.shows(QStringLiteral("Serving to 1 viewer")));
    viewer.close();
    EXPECT_TRUE(card.shows(QStringLiteral("Serving, no viewer connected")));

    // Off from the keyboard: the port is free again.
    card.onOff->setFocus();
    QTest::keyClick(card.onOff, Qt::Key_Space);
    EXPECT_TRUE(card.shows(QStringLiteral("Off")));
    EXPECT_FALSE(card.copy->isEnabled());
    // Listening on the same port succeeds only once the overlay has released it.
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, chosen));
}

TEST_F(SettingsViewTest, TheOverlayCardSaysWhyItCannotServeAndWhenTheCommandLineDecides) {
    // The port is held by this server for the whole test, so the overlay cannot take it.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    ShellFixture app;
    OverlayCard card(settingsOf(app));
    ASSERT_TRUE(card.complete());
    card.typePort(QString::number(taken.serverPort()));
    QTest::mouseClick(card.onOff, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return card.status->text().startsWith(QStringLiteral("Not serving: ")); }));
    // The status must carry text after the prefix, i.e. a reason.
    EXPECT_GT(card.status->text().size(), QStringLiteral("Not serving: ").size()) << "with a reason";
    EXPECT_FALSE(card.copy->isEnabled());

    ShellFixture started;
    const quint16 port = vantrelle::testing::freeLocalPort();
    // An address given for this run, as --overlay does, sets what the card shows and adds one
    // label saying where it came from.
    started.scope->overlay().serveForThisRun(
        *vantrelle::overlay::ListenAddress::parse(QStringLiteral("127.0.0.1:%1").arg(port)));
    OverlayCard other(settingsOf(started));
    ASSERT_TRUE(other.complete());
    EXPECT_EQ(other.address->text(), QStringLiteral("http://127.0.0.1:%1/overlay").arg(port));
    EXPECT_EQ(texts(other.page).filter(QStringLiteral("where --overlay asked")).size(), 1);
}
#endif

} // namespace
