/*
 * Tests the application window as ShellFixture builds it: which shell and page each router
 * location shows, how the sidebar's rows, selection, collapse and dragged width behave, and what
 * the title bar shows and does. Home locations share one HomeView shell whose page changes, a
 * device route swaps in a DeviceView shell, and an unknown location shows an error page. Two
 * helpers read the sidebar's cells by their item labels, as a user sees them.
 */
#include "console/app/elements/window_title_bar.h"
#include "console/common/sidebar/elements/sidebar.h"
#include "console/common/sidebar/state/sidebar_cubit.h"
#include "console/device/stepbox/view/device_view.h"
#include "console/device_list/view/device_list_view.h"
#include "console/home/home_view.h"
#include "run_task.h"
#include "console/settings/settings_view.h"
#include "shell_fixture.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vantrelle::console;
using vantrelle::console::testing::ShellFixture;

namespace {
// Labels of every cell whose item is marked selected, in the sidebar's order.
QStringList selectedRows(Sidebar* sidebar) {
    QStringList rows;
    for (SidebarCell* cell : sidebar->cells())
        if (cell->item().selected)
            rows << cell->item().label;
    return rows;
}

// The first cell with this label, or null if none has it.
SidebarCell* row(Sidebar* sidebar, const QString& label) {
    for (SidebarCell* cell : sidebar->cells())
        if (cell->item().label == label)
            return cell;
    return nullptr;
}
} // namespace

TEST(AppView, StartsOnTheDeviceListInsideTheHomeShell) {
    ShellFixture app;
    auto* home = qobject_cast<HomeView*>(app.view->shell());
    ASSERT_TRUE(home);
    EXPECT_TRUE(qobject_cast<DeviceListView*>(app.view->page()));
    // Exactly one row is selected at start: Devices.
    EXPECT_EQ(selectedRows(home->sidebar()), QStringList{"Devices"});
    QStringList labels;
    for (SidebarCell* cell : home->sidebar()->cells())
        labels << cell->item().label;
    EXPECT_EQ(labels,
              (QStringList{"Devices", "Firmware update", "Open website", "Support", "Settings"}));
    EXPECT_EQ(home->sidebar()->collapseCell()->item().label, QStringLiteral("Collapse"));
}

TEST(AppView, SidebarRowsNavigateAndFollowTheLocation) {
    ShellFixture app;
    auto* home = qobject_cast<HomeView*>(app.view->shell());
    // A row click changes the router's location and the selection follows it, while the shell
    // stays the same.
    QTest::mouseClick(row(home->sidebar(), "Firmware update"), Qt::LeftButton);
    EXPECT_EQ(app.router().current().location, QStringLiteral("/firmware"));
    EXPECT_EQ(app.view->shell(), home); // the same shell, a new page
    EXPECT_EQ(selectedRows(home->sidebar()), QStringList{"Firmware update"});

    QTest::mouseClick(row(home->sidebar(), "Settings"), Qt::LeftButton);
    EXPECT_TRUE(qobject_cast<SettingsView*>(app.view->page()));
    EXPECT_EQ(selectedRows(home->sidebar()), QStringList{"Settings"});
}

TEST(AppView, DeviceRoutesOpenTheDeviceShell) {
    ShellFixture app;
    QPointer<QWidget> list = app.view->page();
    // A device route replaces the home shell with a DeviceView for the id in the path.
    app.router().go(QStringLiteral("/device/stepbox/COM7/settings"));
    auto* device = qobject_cast<DeviceView*>(app.view->shell());
    ASSERT_TRUE(device);
    EXPECT_EQ(device->deviceId(), QStringLiteral("COM7"));
    // No page until the pad is open; the list is off the screen at once and gone soon after.
    EXPECT_FALSE(app.view->page());
    ASSERT_FALSE(list.isNull());
    EXPECT_FALSE(list->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(list.isNull());

    // Back home: a new list, the same shared objects.
    app.router().go(QStringLiteral("/device_list"));
    auto* page = qobject_cast<DeviceListView*>(app.view->page());
    ASSERT_TRUE(page);
    // The new list resolves the scope's own device manager and firmware repository, not copies.
    EXPECT_EQ(AppScope::of(page).deviceManager(), app.scope->deviceManager());
    EXPECT_EQ(AppScope::of(page).firmwareRepository(), app.scope->firmwareRepository());
}

TEST(AppView, UnknownLocationShowsTheErrorPage) {
    ShellFixture app;
    // The location contains markup; the error page must show it in a plain-text label rather than
    // render it.
    app.router().go(QStringLiteral("/nowhere/<b>bold</b>"));
    ASSERT_EQ(app.view->shell()->objectName(), QStringLiteral("errorPage"));
    bool literal = false;
    for (QLabel* label : app.view->shell()->findChildren<QLabel*>())
        literal |= label->text().contains(QStringLiteral("<b>bold</b>")) &&
                   label->textFormat() == Qt::PlainText;
    EXPECT_TRUE(literal);
}

TEST(AppView, SidebarCollapsesAndResizesByDragAndKeepsItAcrossShells) {
    ShellFixture app;
    auto* sidebar = qobject_cast<HomeView*>(app.view->shell())->sidebar();
    // Expanded is 200 px wide and collapsed 64, each plus the divider's width.
    EXPECT_EQ(sidebar->width(), 200 + SidebarDivider::kWidth);

    QTest::mouseClick(sidebar->collapseCell(), Qt::LeftButton);
    EXPECT_EQ(sidebar->cubit().state().mode, SidebarMode::collapsed);
    EXPECT_EQ(sidebar->width(), 64 + SidebarDivider::kWidth);
    QTest::mouseClick(sidebar->collapseCell(), Qt::LeftButton);
    EXPECT_EQ(sidebar->width(), 200 + SidebarDivider::kWidth);

    // Drag the divider to x = 350 in the window: clamped to 300.
    SidebarDivider* divider = sidebar->divider();
    const QPoint start(2, 100);
    QTest::mousePress(divider, Qt::LeftButton, {}, start);
    // The move is built by hand at window point (350, 100) with the left button held, so the
    // divider sees a drag to x = 350; the width is clamped to 300.
    QMouseEvent move(QEvent::MouseMove, divider->mapFrom(app.view.get(), QPointF(350, 100)),
                     divider->mapToGlobal(divider->mapFrom(app.view.get(), QPointF(350, 100))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(divider, &move);
    QTest::mouseRelease(divider, Qt::LeftButton, {}, start);
    EXPECT_EQ(sidebar->cubit().state(), (SidebarState{SidebarMode::expanded, 300}));

    // A new home shell shows the same layout (an opened pad's frame too: its own tests).
    app.router().go(QStringLiteral("/device/stepbox/COM7/general"));
    app.router().go(QStringLiteral("/settings"));
    auto* home = qobject_cast<HomeView*>(app.view->shell());
    ASSERT_TRUE(home);
    EXPECT_EQ(home->sidebar()->cubit().state(), (SidebarState{SidebarMode::expanded, 300}));
}

TEST(AppView, TitleBarShowsTheProductAndClosesTheWindow) {
    ShellFixture app;
    WindowTitleBar* bar = app.view->titleBar();
    QStringList texts;
    for (QLabel* label : bar->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    // Only non-empty labels count; the bar shows the two words in this order.
    EXPECT_EQ(texts, (QStringList{"VANTRELLE", "CONSOLE"}));
    EXPECT_EQ(bar->closeButton()->toolTip(), QStringLiteral("Close"));
    // Clicking close hides the window.
    QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(app.view->isVisible());
}
