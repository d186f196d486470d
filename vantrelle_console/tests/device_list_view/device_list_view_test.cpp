/*
 * Drives the whole shell through ShellFixture and checks what the device list page shows. It uses
 * loopback pads, canned or pending catalogues and a fake serial-port layer. Covered are the
 * checking, empty and success views, cards with names, aliases and firmware marks, the access hint
 * bar, and the note about unchecked serial ports. Navigation tests check that leaving the page
 * closes its state holders at once and deletes them with deferred deletes. They also check that a
 * catalogue answer arriving afterwards leaves no task running. The fake serial layer is global, so
 * serial tests reset it at start and end.
 */
#include "console/app/startup.h"
#include "devices/comms/comm_port_manager.h"
#include "devices/comms/tcp/tcp_comm_port.h"
#include "devices/comms/tcp/tcp_comm_port_finder.h"
#include "console/device_list/elements/access_hint_bar.h"
#include "console/device_list/elements/device_card.h"
#include "console/device_list/state/device_list_cubit.h"
#include "console/device_list/state/latest_version_cubit.h"
#include "console/device_list/view/device_list_view.h"
#include "devices/protocol_device_finder.h"
#include "fake_serialport.h"
#include "loopback_devices.h"
#include "run_task.h"
#include "shell_fixture.h"
#include "sim/pad_server.h"
#include "vantrelle/core/completer.h"
#include "vantrelle/core/detached.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <cerrno>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vantrelle::console;
using namespace vantrelle::devices;
using vantrelle::console::testing::CannedRepository;
using vantrelle::console::testing::ShellFixture;
using vantrelle::devices::testing::ScopedReplyLimit;
using vantrelle::sim::PadConfig;
using vantrelle::sim::PadServer;
using vantrelle::testing::spinUntil;

namespace {
std::shared_ptr<DeviceManager> managerFor(const std::vector<quint16>& ports) {
    return vantrelle::devices::testing::loopbackDeviceManager(ports);
}

OnlineVersion latest(int major, int minor, int patch) {
    return OnlineVersion(major, minor, patch, DeviceType::stepbox,
                         QStringLiteral("https://x/fw.bin"), true, 1, QStringLiteral("md5"));
}

DeviceListView* listOf(ShellFixture& app) {
    // qobject_cast gives null when the routed page is not the device list, for example after
    // navigating away.
    return qobject_cast<DeviceListView*>(app.view->page());
}

bool showsCards(ShellFixture& app, size_t count) {
    // Requires the success view to be current and the card count to match exactly, not at least.
    return spinUntil([&] {
        auto* list = listOf(app);
        return list && list->currentView() == list->successView() &&
               list->successView()->cards().size() == count;
    });
}

QStringList visibleTexts(QWidget* root) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts << label->text();
    return texts;
}
} // namespace

TEST(DeviceListView, NoDeviceShowsCheckingThenNothingConnectedAndReloads) {
    ShellFixture app;
    auto* list = listOf(app);
    ASSERT_TRUE(list);
    EXPECT_TRUE(visibleTexts(list->currentView()).contains("Checking for devices..."));
    ASSERT_TRUE(spinUntil(
        [&] { return visibleTexts(list->currentView()).contains("No devices connected!"); }));
    auto* reload = list->currentView()->findChild<QPushButton*>(QStringLiteral("reloadButton"));
    ASSERT_TRUE(reload);
    EXPECT_EQ(reload->text(), QStringLiteral("RELOAD"));
    QTest::mouseClick(reload, Qt::LeftButton);
    // Checked with no spinning, so the reload click must switch back to checking synchronously.
    EXPECT_TRUE(visibleTexts(list->currentView()).contains("Checking for devices..."));
}

TEST(DeviceListView, CardsShowNamesAliasesAndFirmwareMarks) {
    const ScopedReplyLimit generous;
    PadConfig markup;
    markup.alias = QStringLiteral("<b>x</b>");
    PadServer pad(markup);
    PadConfig otherConfig;
    // An unrecognised device type, giving the second, unknown card.
    otherConfig.deviceType = 3;
    PadServer other(otherConfig);
    ASSERT_TRUE(pad.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    // The pad runs 1.2.12; the catalogue's latest is 1.3.0.
    ShellFixture app(managerFor({pad.serverPort(), other.serverPort()}),
                     std::make_shared<CannedRepository>(QList<OnlineVersion>{latest(1, 3, 0)}));
    ASSERT_TRUE(showsCards(app, 2));
    auto* view = listOf(app)->successView();
    EXPECT_EQ(view->headerCount(), QStringLiteral("2"));
    EXPECT_EQ(view->headerText(), QStringLiteral("Devices found"));

    DeviceCard* stepbox = view->cards()[0];
    EXPECT_EQ(stepbox->nameText(), QStringLiteral("Stepbox"));
    EXPECT_EQ(stepbox->aliasText(), QStringLiteral("<b>x</b>")); // shown literally
    for (QLabel* label : stepbox->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("<b>x</b>")) {
            // PlainText keeps the label from rendering the alias's tags as markup.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_TRUE(stepbox->connectionButton()->isVisibleTo(stepbox));
    // The mark comes from the catalogue, which loads separately from the device list, so it is
    // waited for.
    ASSERT_TRUE(spinUntil(
        [&] { return stepbox->firmwareInfo()->mark() == DeviceFirmwareInfo::Mark::outdated; }));
    EXPECT_EQ(stepbox->firmwareInfo()->versionText(), QStringLiteral("1.2.12"));

    DeviceCard* unknown = view->cards()[1];
    EXPECT_EQ(unknown->nameText(), QStringLiteral("Unknown device"));
    EXPECT_EQ(unknown->aliasText(), QStringLiteral("Unnamed device"));
    EXPECT_EQ(unknown->firmwareInfo()->versionText(), QStringLiteral("Unknown"));
    // A device with no readable version is marked outdated.
    EXPECT_EQ(unknown->firmwareInfo()->mark(), DeviceFirmwareInfo::Mark::outdated);
    // An unknown device offers no connection button.
    EXPECT_FALSE(unknown->connectionButton()->isVisibleTo(unknown));
}

TEST(DeviceListView, ALongAliasIsCutAndItsTooltipShowsItLiterally) {
    const ScopedReplyLimit generous;
    PadConfig config;
    config.alias = QStringLiteral("<i>WWWWWWWWWWWWWWWWWWWWWWW"); // fits the frame, not the card
    PadServer pad(config);
    ASSERT_TRUE(pad.listen(QHostAddress::LocalHost, 0));
    ShellFixture app(managerFor({pad.serverPort()}));
    ASSERT_TRUE(showsCards(app, 1));
    DeviceCard* card = listOf(app)->successView()->cards()[0];
    // The cut alias ends with the single ellipsis character, not three dots.
    EXPECT_TRUE(card->aliasText().endsWith(QChar(0x2026))); // cut with an ellipsis
    QLabel* alias = nullptr;
    // Finds the label that holds the cut alias; if several match, the last one found is used.
    for (QLabel* label : card->findChildren<QLabel*>())
        if (label->text() == card->aliasText())
            alias = label;
    ASSERT_TRUE(alias);
    // Shown as rich text holding the escaped alias: the user reads the tags, nothing loads.
    QTextDocument shown;
    // Parsed as HTML: if the plain text equals the raw alias, its tags were escaped rather than
    // applied.
    shown.setHtml(alias->toolTip());
    EXPECT_EQ(shown.toPlainText(), config.alias);
}

TEST(DeviceListView, MarksFollowTheCatalogue) {
    const ScopedReplyLimit generous;
    const struct {
        const char* what;
        std::shared_ptr<FirmwareRepository> repository;
        DeviceFirmwareInfo::Mark mark;
    } cases[] = {
        {"running the latest",
         std::make_shared<CannedRepository>(QList<OnlineVersion>{latest(1, 2, 12)}),
         DeviceFirmwareInfo::Mark::latest},
        {"newer than the catalogue",
         std::make_shared<CannedRepository>(QList<OnlineVersion>{latest(1, 2, 0)}),
         DeviceFirmwareInfo::Mark::latest},
        {"catalogue unreachable", std::make_shared<CannedRepository>(QList<OnlineVersion>{}, true),
         DeviceFirmwareInfo::Mark::none},
    };
    PadServer pad;
    ASSERT_TRUE(pad.listen(QHostAddress::LocalHost, 0));
    // The same pad serves every case; each case builds a fresh shell with its own catalogue.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShellFixture app(managerFor({pad.serverPort()}), c.repository);
        ASSERT_TRUE(showsCards(app, 1));
        DeviceCard* card = listOf(app)->successView()->cards()[0];
        // No mark is also what a card shows while the catalogue is asked: wait for the
        // answer (or the failure) before looking.
        const LatestVersionCubit* catalogue = listOf(app)->latestVersionCubit();
        ASSERT_TRUE(catalogue);
        ASSERT_TRUE(spinUntil([&] {
            return !std::holds_alternative<LatestVersionLoadInProgress>(catalogue->state());
        }));
        // Lets the view apply the catalogue's new state before the card's mark is read.
        QApplication::processEvents();
        EXPECT_EQ(card->firmwareInfo()->mark(), c.mark);
        EXPECT_EQ(card->firmwareInfo()->versionText(), QStringLiteral("1.2.12"));
    }
}

namespace {
// A catalogue whose answer comes only when the test gives it, like a slow server.
class PendingRepository : public FirmwareRepository {
public:
    QCoro::Task<QList<OnlineVersion>> getLatestVersions() const override {
        ++m_asked;
        // Every call waits on the same shared completer, so one answer() releases all waiting
        // calls.
        return waitFor(m_answer);
    }
    int asked() const { return m_asked; }
    void answer(QList<OnlineVersion> versions) { m_answer->complete(std::move(versions)); }

private:
    using Answer = vantrelle::Completer<QList<OnlineVersion>>;
    // Holds only the answer: like a real request, it outlives whoever asked.
    static QCoro::Task<QList<OnlineVersion>> waitFor(std::shared_ptr<Answer> answer) {
        // The one-hour deadline keeps the wait open until the test answers; if it ever ran out,
        // the task would fail with a TimeoutException.
        co_return co_await answer->waitUntil(std::chrono::steady_clock::now() + 1h, [] {
            return std::make_exception_ptr(vantrelle::TimeoutException(QStringLiteral("never")));
        });
    }

    std::shared_ptr<Answer> m_answer = std::make_shared<Answer>();
    // Mutable because the overridden method is const yet must count calls.
    mutable int m_asked = 0;
};
} // namespace

// The list goes away (here: to the settings) while its catalogue request is pending; the
// answer that comes afterwards reaches nobody, and nothing is left running.
TEST(DeviceListView, LeavingWhileTheCatalogueIsAskedIsSafe) {
    const ScopedReplyLimit generous;
    PadServer pad;
    ASSERT_TRUE(pad.listen(QHostAddress::LocalHost, 0));
    auto catalogue = std::make_shared<PendingRepository>();
    ShellFixture app(managerFor({pad.serverPort()}), catalogue);
    ASSERT_TRUE(showsCards(app, 1));
    // A QPointer turns null when the holder is deleted, which lets the test see the deferred
    // delete happen.
    QPointer<LatestVersionCubit> holder = listOf(app)->latestVersionCubit();
    ASSERT_TRUE(holder);
    // The catalogue was asked exactly once and is still unanswered.
    EXPECT_EQ(catalogue->asked(), 1);
    EXPECT_TRUE(std::holds_alternative<LatestVersionLoadInProgress>(holder->state()));

    app.router().go(QStringLiteral("/settings"));
    // Closed at once; the widgets and the holder go with the deferred deletes.
    ASSERT_FALSE(holder.isNull());
    EXPECT_TRUE(holder->isClosed());
    // Runs the pending deferred deletes now instead of waiting for the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(holder.isNull());
    // Answered only after the holder is gone, so the result has no receiver.
    catalogue->answer(QList<OnlineVersion>{latest(1, 3, 0)});
    EXPECT_TRUE(spinUntil([] { return vantrelle::detachedTasksRunning() == 0; }));
    // The late answer must not move the router away from the settings page.
    EXPECT_EQ(app.router().current().screen, Screen::settings);
}

TEST(DeviceListView, TappingACardOpensThePadAndStopsTheList) {
    const ScopedReplyLimit generous;
    PadServer pad;
    ASSERT_TRUE(pad.listen(QHostAddress::LocalHost, 0));
    ShellFixture app(managerFor({pad.serverPort()}));
    ASSERT_TRUE(showsCards(app, 1));
    QPointer<DeviceListCubit> cubit = listOf(app)->cubit();
    DeviceCard* card = listOf(app)->successView()->cards()[0];
    QTest::mouseClick(card, Qt::LeftButton);

    // The expected id uses the same form the TCP port builds for the pad's address and port.
    const QString id = TcpCommPort::makeId(QStringLiteral("127.0.0.1"), pad.serverPort());
    EXPECT_EQ(app.router().current().deviceId, id);
    EXPECT_EQ(app.router().current().screen, Screen::deviceGeneral);
    // The list's holder stops at once (the handler that navigated still runs in its card);
    // the widgets and the holder go on the next turn of the event loop.
    ASSERT_FALSE(cubit.isNull());
    EXPECT_TRUE(cubit->isClosed());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(cubit.isNull());
    // Expected: filling the deviceId parameter of "/device/stepbox/general" with COM4 gives
    // "/device/stepbox/COM4/general".
    EXPECT_EQ(
        Router::match(Router::locationFor(QStringLiteral("/device/stepbox/general"),
                                          {{QStringLiteral("deviceId"), QStringLiteral("COM4")}}))
            .location,
        QStringLiteral("/device/stepbox/COM4/general"));
}

TEST(DeviceListView, ARefusedOrBusyPortShowsAHintUntilAScanMeetsNeither) {
    // Clears fake serial state left by earlier tests, since it is global.
    fakesp::reset();
    fakesp::setPorts({"/dev/ttyACM5"});
    // Opening this port fails with a permission error.
    fakesp::failOpen("/dev/ttyACM5", EACCES);
    ShellFixture app(createDiscovery(/*includeSerial=*/true, {}).devices);
    auto* list = listOf(app);
    ASSERT_TRUE(list);
    AccessHintBar* bar = list->accessHint();
    // Hidden until the first scan has reported something.
    EXPECT_TRUE(bar->isHidden()); // nothing is known before the first scan

    // The hint appears only once a scan has met the refused port.
    ASSERT_TRUE(spinUntil([&] { return !bar->hint().isEmpty(); }));
    EXPECT_TRUE(bar->hint().startsWith(QStringLiteral("Access to /dev/ttyACM5 was refused")))
        << bar->hint().toStdString();
    EXPECT_TRUE(bar->isVisibleTo(list));
    EXPECT_TRUE(visibleTexts(list->currentView()).contains("No devices connected!"));
    // One hint, above the page, shown as plain text.
    const auto labels = list->findChildren<QLabel*>();
    const auto hintLabels = std::count_if(
        labels.begin(), labels.end(), [&](QLabel* label) { return label->text() == bar->hint(); });
    // Exactly one label on the whole page holds the hint text, the bar's own.
    EXPECT_EQ(hintLabels, 1);
    for (QLabel* label : bar->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    // Compared in the list's coordinates: the bar's top edge must lie above the current view's.
    EXPECT_LT(bar->mapTo(list, QPoint()).y(), list->currentView()->mapTo(list, QPoint()).y());

    // Checking again does not take the hint away; only a scan without a refusal does.
    QTest::mouseClick(list->currentView()->findChild<QPushButton*>(QStringLiteral("reloadButton")),
                      Qt::LeftButton);
    EXPECT_TRUE(visibleTexts(list->currentView()).contains("Checking for devices..."));
    // Checked straight after the click: starting a reload leaves the previous hint in place.
    EXPECT_FALSE(bar->hint().isEmpty());

    // No longer refused but held by another program: the bar says that instead.
    fakesp::failOpen("/dev/ttyACM5", EBUSY);
    ASSERT_TRUE(spinUntil([&] {
        return bar->hint() == QStringLiteral("/dev/ttyACM5 is in use by another program.");
    }));
    fakesp::allowOpen("/dev/ttyACM5"); // free now, and silent: nothing left to say
    // A scan that opens the port without error clears the hint and hides the bar.
    ASSERT_TRUE(spinUntil([&] { return bar->hint().isEmpty(); }));
    EXPECT_TRUE(bar->isHidden());
    fakesp::reset();
}

// A desk without a pad: an Arduino-like board, the machine's UART and a Bluetooth port.
TEST(DeviceListView, PortsLeftAloneAreNamedUnderTheEmptyListWithAWayToTheChoice) {
    fakesp::reset();
    // One USB port with vendor and product ids, and two ports without ids (-1), one native and one
    // Bluetooth.
    fakesp::setMachine({{"/dev/ttyACM1", fakesp::Transport::usb, 0x2341, 0x0043},
                        {"/dev/ttyS0", fakesp::Transport::native, -1, -1},
                        {"/dev/rfcomm0", fakesp::Transport::bluetooth, -1, -1}});
    ShellFixture app(createDiscovery(/*includeSerial=*/true, {}).devices);
    auto* list = listOf(app);
    ASSERT_TRUE(list);
    ASSERT_TRUE(spinUntil([&] {
        return list->emptyView() && list->emptyView()->uncheckedNote()->isVisibleTo(list);
    }));
    const QString line =
        QStringLiteral("3 serial ports were not checked: they are not a pad's USB serial ports.");
    EXPECT_TRUE(visibleTexts(list->currentView()).contains(line))
        << visibleTexts(list->currentView()).join('|').toStdString();
    // No port was opened: the note comes from the port listing alone.
    EXPECT_EQ(fakesp::counters().opens, 0);

    auto* toSettings =
        list->emptyView()->findChild<QPushButton*>(QStringLiteral("uncheckedPortsSettings"));
    ASSERT_TRUE(toSettings);
    // The button leads to the settings page, where the choice of ports is made.
    QTest::mouseClick(toSettings, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return app.router().current().screen == Screen::settings; }));
    // Leaves the global fake serial state clean for the tests that follow.
    fakesp::reset();
}
