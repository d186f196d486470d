/*
 * Tests that ActionDialog sizes itself to its parts, paints the bar on the background colour, dims
 * its window and closes through the caller's buttons or Escape. The fixture shows a 1000 × 700
 * window and builds a title label, a 300 × 100 content widget and a 64-high bar holding CANCEL and
 * LEAVE. It hands all three to the dialog with the window as parent. Each test opens the dialog
 * and spins the event loop until it is visible before checking anything.
 */
#include "console/common/elements/action_dialog.h"
#include "render_check.h"
#include "run_task.h"
#include "console/theme/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace vantrelle::console {
namespace {

using namespace std::chrono_literals;
using testing::near;
using vantrelle::testing::spinUntil;

// A window with a dialog over it whose content and action bar have known sizes.
class ActionDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::applyDarkTheme();
        window.resize(1000, 700);
        window.show();
        // A fatal failure here stops SetUp, and gtest then skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        title = new QLabel(QStringLiteral("Unsaved changes"));
        content = new QWidget;
        content->setFixedSize(300, 100);
        bar = new QWidget;
        bar->setFixedHeight(64);
        // Widgets added to this layout are reparented to the bar, so the buttons need no parent of
        // their own.
        auto* buttons = new QHBoxLayout(bar);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->addStretch(1);
        cancel = new QPushButton(QStringLiteral("CANCEL"));
        theme::setButtonKind(cancel, theme::ButtonKind::subtle);
        buttons->addWidget(cancel);
        auto* leave = new QPushButton(QStringLiteral("LEAVE"));
        theme::setButtonKind(leave, theme::ButtonKind::danger);
        buttons->addWidget(leave);
        dialog = new ActionDialog(title, content, bar, &window);
        // Only CANCEL is wired: its click rejects the dialog, which the dimming test relies on,
        // while LEAVE has no connection.
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    }

    // Deleting the dialog removes it from the window's children, so the window member, destroyed
    // after this, does not delete it again.
    void TearDown() override { delete dialog; }

    // The sum counts the padding once, only above the title. The 16 separates the title from the
    // content, and the bar sits flush at the bottom. With the fixture's sizes that is padding +
    // title hint + 16 + 100 + 64.
    int expectedHeight() const {
        return ActionDialog::padding + title->sizeHint().height() + 16 + content->height() +
               bar->height();
    }

    QWidget window;
    QLabel* title = nullptr;
    QWidget* content = nullptr;
    QWidget* bar = nullptr;
    QPushButton* cancel = nullptr;
    ActionDialog* dialog = nullptr;
};

TEST_F(ActionDialogTest, TakesOnlyTheSizeItsPartsNeedAndFollowsThem) {
    dialog->open();
    ASSERT_TRUE(spinUntil([&] { return dialog->isVisible(); }));
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->height(), expectedHeight());
    // The width counts the padding on both sides: the 300-wide content plus 2 × padding.
    EXPECT_EQ(dialog->width(), 300 + 2 * ActionDialog::padding);

    // Growing the content by 150 must raise the dialog by 150. The relayout happens through the
    // event loop, hence the spin.
    content->setFixedSize(300, 250);
    EXPECT_TRUE(spinUntil([&] { return dialog->height() == expectedHeight(); }))
        << dialog->height() << " instead of " << expectedHeight();
}

TEST_F(ActionDialogTest, ActionBarIsSetOffOnTheBackgroundColour) {
    dialog->open();
    ASSERT_TRUE(spinUntil([&] { return dialog->isVisible(); }));
    const QImage image = testing::render(dialog, QStringLiteral("action-dialog"));
    // The bar is the last 64 rows, so barTop is its first row.
    const int barTop = dialog->height() - 64;
    // Ten rows above the bar lies the dialog's surface, and ten rows into the bar lies the
    // background colour.
    EXPECT_TRUE(near(image.pixelColor(40, barTop - 10), theme::surface));
    EXPECT_TRUE(near(image.pixelColor(40, barTop + 10), theme::background));
    // Rounded at the bottom: the very corner is not painted.
    EXPECT_LT(image.pixelColor(0, dialog->height() - 1).alpha(), 64);
}

TEST_F(ActionDialogTest, DimsTheWindowWhileOpenAndFinishesWithTheCallersButton) {
    int result = -1;
    QObject::connect(dialog, &QDialog::finished, [&](int code) { result = code; });
    dialog->open();
    ASSERT_TRUE(spinUntil([&] { return dialog->isVisible(); }));
    // The window is grabbed while the dialog is open. A corner pixel darker than the background
    // shows the overlay dims it.
    const QImage dimmed = window.grab().toImage();
    EXPECT_LT(qGray(dimmed.pixelColor(10, 10).rgb()), qGray(theme::background.rgb()));

    // The result is checked right after the click, so finished must be emitted during reject, not
    // later.
    cancel->click();
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
    // Lets the window repaint without the overlay before it is grabbed again.
    QApplication::processEvents();
    EXPECT_TRUE(near(window.grab().toImage().pixelColor(10, 10), theme::background));
}

TEST_F(ActionDialogTest, EscapeRejects) {
    int result = -1;
    QObject::connect(dialog, &QDialog::finished, [&](int code) { result = code; });
    dialog->open();
    ASSERT_TRUE(spinUntil([&] { return dialog->isVisible(); }));
    // QDialog handles Escape by calling reject, so finished reports Rejected.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(result, QDialog::Rejected);
}

} // namespace
} // namespace vantrelle::console
