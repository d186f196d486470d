#include "console/common/dialogs.h"
#include "console/common/sidebar/elements/sidebar.h"
#include "console/common/sidebar/state/sidebar_cubit.h"
#include "console/device/stepbox/dialogs/unsaved_changes_dialog.h"
#include "console/device/stepbox/state/device_cubit.h"
#include "console/device/stepbox/view/general_view.h"
#include "device_view_support.h"

#include "vantrelle/core/detached.h"

#include <QTimer>

using namespace std::chrono_literals;
using namespace vantrelle::console;
using namespace vantrelle::console::testing;
using vantrelle::testing::runTask;
using vantrelle::testing::spinFor;
using vantrelle::testing::spinUntil;

namespace {
QStringList selectedRows(Sidebar* sidebar) {
    QStringList rows;
    for (SidebarCell* cell : sidebar->findChildren<SidebarCell*>())
        if (cell->item().selected)
            rows << cell->item().label;
    return rows;
}

QString failureText(DeviceView* frame) {
    auto* label = frame->findChild<QLabel*>(QStringLiteral("failureText"));
    return label && label->isVisible() ? label->text() : QString();
}

// Makes a pending change on the pad and waits until the bar offers UNDO and SAVE.
bool makePendingChange(OpenedPadApp& pad) {
    // The frame polls the same pad meanwhile; a command that waited behind the polls for
    // longer than the engine allows is simply sent again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        try {
            runTask(pad.device()->setAlias(QStringLiteral("Renamed")));
            break;
        } catch (const vantrelle::RecoverableError&) {
        }
    }
    return spinUntil([&] { return pad.menuBar()->undoButton()->isVisible(); });
}
} // namespace

TEST(DeviceFrame, OpensThePadThenShowsTheBarTheSidebarAndThePage) {
    OpenedPadApp pad;
    pad.app.router().go(pad.location(QStringLiteral("general")));
    ASSERT_TRUE(pad.frame());
    EXPECT_TRUE(qobject_cast<DeviceConnectingView*>(pad.frame()->currentView()));
    EXPECT_FALSE(pad.frame()->page()); // no page before the pad is open

    ASSERT_TRUE(pad.open());
    EXPECT_TRUE(qobject_cast<GeneralView*>(pad.frame()->page()));
    EXPECT_EQ(selectedRows(pad.connected()->sidebar()), QStringList{"General"});
    ASSERT_TRUE(spinUntil([&] { return pad.menuBar()->aliasLabel()->isVisible(); }));
    EXPECT_EQ(pad.menuBar()->aliasLabel()->text(), QStringLiteral("/ \u2068Virtual Stepbox\u2069"));
    EXPECT_FALSE(pad.menuBar()->undoButton()->isVisible());

    // Pages change inside the same frame and session.
    DeviceView* frame = pad.frame();
    for (const auto& [page, title] : {std::pair{"settings", "Settings"}, {"lighting", "Lighting"},
                                      {"mapping", "Mapping"}}) {
        pad.app.router().go(pad.location(QString::fromLatin1(page)));
        EXPECT_EQ(pad.frame(), frame);
        EXPECT_EQ(selectedRows(pad.connected()->sidebar()), QStringList{QString::fromLatin1(title)});
    }
    EXPECT_TRUE(pad.frame()->page()->findChild<QLabel*>());
}

TEST(DeviceFrame, TheDeviceSidebarKeepsTheHomeSidebarsLayout) {
    OpenedPadApp pad;
    auto* home = qobject_cast<ShellView*>(pad.app.view->shell());
    ASSERT_TRUE(home);
    QTest::mouseClick(home->sidebar()->collapseCell(), Qt::LeftButton);
    ASSERT_TRUE(pad.open());
    EXPECT_EQ(pad.connected()->sidebar()->cubit().state().mode, SidebarMode::collapsed);
}

TEST(DeviceFrame, AFailedOpenShowsOnlyTheFailureLine) {
    OpenedPadApp pad;
    pad.app.router().go(QStringLiteral("/device/stepbox/COM99/general"));
    ASSERT_TRUE(spinUntil([&] { return !failureText(pad.frame()).isEmpty(); }));
    EXPECT_EQ(failureText(pad.frame()),
              QStringLiteral("Failed to load: Failed to load device info. Cause: Exception: Device "
                             "with id \"COM99\" not found!"));
    EXPECT_FALSE(pad.frame()->findChild<DeviceMenuBar*>());
}

TEST(DeviceFrame, BackWithoutChangesLeavesAtOnce) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open());
    click(pad.menuBar()->backButton());
    EXPECT_TRUE(pad.atDeviceList());
    EXPECT_FALSE(visibleTopLevel<UnsavedChangesDialog>());
}

TEST(DeviceFrame, CancelKeepsThePageAndTheChangeLeaveRevertsThenGoesBack) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open());
    ASSERT_TRUE(makePendingChange(pad));

    click(pad.menuBar()->backButton());
    auto* dialog = visibleTopLevel<UnsavedChangesDialog>();
    ASSERT_TRUE(dialog);
    click(dialog->findChildren<QPushButton*>().at(0)); // CANCEL
    ASSERT_TRUE(padPolled(pad.server));
    EXPECT_FALSE(pad.atDeviceList());
    EXPECT_TRUE(pad.menuBar()->undoButton()->isVisible());
    EXPECT_EQ(pad.server.pad().alias(), QByteArray("Renamed"));

    // LEAVE: "Reverting" in the bar, then the notification, then the list.
    QStringList progress;
    QObject::connect(&pad.pending(), &CubitBase::stateChanged, pad.menuBar(),
                     [&] { progress << pad.menuBar()->pendingProgressText(); });
    QWidget* window = pad.app.view.get();
    click(pad.menuBar()->backButton());
    dialog = visibleTopLevel<UnsavedChangesDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChildren<QPushButton*>().at(1)->text(), QStringLiteral("LEAVE"));
    click(dialog->findChildren<QPushButton*>().at(1));
    ASSERT_TRUE(spinUntil([&] { return pad.atDeviceList(); }));
    EXPECT_TRUE(progress.contains(QStringLiteral("Reverting")));
    EXPECT_EQ(toastTitles(window), QStringList{"Changes reverted!"});
    EXPECT_EQ(pad.server.pad().pendingChanges(), 0);
    EXPECT_EQ(pad.server.pad().alias(), QByteArray("Virtual Stepbox"));
}

TEST(DeviceFrame, SaveIsReportedAndBackWhileSavingAsksNothing) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open());
    ASSERT_TRUE(makePendingChange(pad));
    vantrelle::sim::Faults slow;
    slow.latency = 60ms;
    pad.server.setFaults(slow);

    click(pad.menuBar()->saveButton());
    EXPECT_EQ(pad.menuBar()->pendingProgressText(), QStringLiteral("Saving"));
    click(pad.menuBar()->backButton());
    EXPECT_TRUE(pad.atDeviceList());
    EXPECT_FALSE(visibleTopLevel<UnsavedChangesDialog>());
    // Leaving did not cut the save short: the pad keeps the new name.
    EXPECT_TRUE(spinUntil([&] { return pad.server.pad().savedAlias() == "Renamed"; }));
    EXPECT_EQ(pad.server.pad().pendingChanges(), 0);

    // The same save on a frame that stays: its outcome comes as a notification.
    OpenedPadApp other;
    ASSERT_TRUE(other.open());
    ASSERT_TRUE(makePendingChange(other));
    click(other.menuBar()->saveButton());
    ASSERT_TRUE(spinUntil([&] { return !toastTitles(other.app.view.get()).isEmpty(); }));
    EXPECT_EQ(toastTitles(other.app.view.get()), QStringList{"Changes saved!"});
    EXPECT_EQ(other.server.pad().savedAlias(), QByteArray("Renamed"));
}

TEST(DeviceFrame, APadThatVanishesWhileTheDialogIsOpenLeavesForTheListSafely) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open());
    ASSERT_TRUE(makePendingChange(pad));
    click(pad.menuBar()->backButton());
    QPointer<UnsavedChangesDialog> dialog = visibleTopLevel<UnsavedChangesDialog>();
    ASSERT_TRUE(dialog);

    pad.server.dropConnections();
    ASSERT_TRUE(spinUntil([&] { return pad.atDeviceList(); }, 2s));
    EXPECT_FALSE(visibleTopLevel<UnsavedChangesDialog>());
    // The dialog goes, then its waiter resumes (queued at the latest as the dialog went),
    // under ASan; a call queued after the dialog is gone runs after the waiter.
    ASSERT_TRUE(spinUntil([&] { return !dialog; }));
    bool waiterDone = false;
    QTimer::singleShot(0, pad.app.view.get(), [&] { waiterDone = true; });
    ASSERT_TRUE(spinUntil([&] { return waiterDone; }));
    EXPECT_TRUE(Toasts::open(pad.app.view.get()).isEmpty());
    // The pad's change was neither saved nor discarded.
    EXPECT_EQ(pad.server.pad().alias(), QByteArray("Renamed"));
}

// A closed pad is noticed within 100 ms, and the frame leaves for the list at once: from
// the moment the test sees the device closed, the route changes before 150 ms have passed
// (an order of timers, which a loaded machine keeps). A drop lands anywhere in the watch's
// period, so a slower watch slips through one drop now and then, but not three.
TEST(DeviceFrame, ALostPadGoesBackToTheListAsSoonAsTheWatchSeesIt) {
    for (int drop = 0; drop < 3; ++drop) {
        SCOPED_TRACE(drop);
        OpenedPadApp pad;
        ASSERT_TRUE(pad.open(QStringLiteral("settings")));
        const std::shared_ptr<DeviceCubit> cubit = lookup<DeviceCubit>(pad.connected());
        const auto device = pad.device();
        bool disconnected = false;
        std::optional<vantrelle::testing::TimeMark> mark;
        std::optional<bool> late;
        QTimer closedCheck; // declared last: it goes first, and its connections with it
        closedCheck.setTimerType(Qt::PreciseTimer);
        QObject::connect(&closedCheck, &QTimer::timeout, [&] {
            if (!mark && device->isClosed())
                mark.emplace(150ms);
        });
        QObject::connect(cubit.get(), &CubitBase::stateChanged, &closedCheck, [&] {
            disconnected |= std::holds_alternative<DeviceDisconnected>(cubit->state());
        });
        QObject::connect(&pad.app.router(), &Router::locationChanged, &closedCheck, [&] {
            if (!late)
                late = mark && mark->passed();
        });
        closedCheck.start(1ms);
        pad.server.dropConnections();
        ASSERT_TRUE(spinUntil([&] { return pad.atDeviceList(); }, 2s));
        ASSERT_TRUE(disconnected);
        EXPECT_EQ(late, false);
    }
}

// The awaitable dialog resumes its waiter with nothing when the screen that opened it goes
// first, and never inside the dying widget's destructor.
TEST(OpenDialog, ResumesWithNothingWhenItsOpenerIsDestroyed) {
    auto* opener = new QWidget;
    opener->show();
    auto* dialog = new UnsavedChangesDialog(opener);
    std::optional<std::optional<UnsavedChangesAction>> result;
    auto wait = [](UnsavedChangesDialog* d, std::optional<std::optional<UnsavedChangesAction>>* out)
        -> QCoro::Task<> { *out = co_await openDialog(d, &UnsavedChangesDialog::result); };
    vantrelle::startDetached(wait(dialog, &result), QStringLiteral("dialog"));
    spinFor(10ms);
    delete opener;
    EXPECT_FALSE(result.has_value()); // not resumed inside the destructor
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());
}
