/*
 * Tests ScrollableContainer as a 300 × 200 page around a child of a chosen minimum height. The
 * thumb appears only when the content overflows, is sized to the visible share, stays visible
 * while idle and follows the scroll position. The wheel, clicks on the track and drags on the
 * thumb move the content. build() creates, shows and waits for the container, so each test calls
 * it first.
 */
#include "console/common/elements/scrollable_container.h"
#include "render_check.h"
#include "run_task.h"
#include "console/theme/theme.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace vantrelle::console {
namespace {

using namespace std::chrono_literals;
using vantrelle::testing::spinFor;
using vantrelle::testing::spinUntil;

// A page 300 × 200 around a child of the given height.
class ScrollableContainerTest : public ::testing::Test {
protected:
    void SetUp() override { testing::applyDarkTheme(); }

    void build(int childHeight) {
        child = new QWidget;
        child->setMinimumHeight(childHeight);
        // The fixture owns the container, which is destroyed with the fixture after each test.
        container = std::make_unique<ScrollableContainer>(child);
        container->resize(300, 200);
        container->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(container.get()));
        QApplication::processEvents();
    }

    QWidget* child = nullptr;
    std::unique_ptr<ScrollableContainer> container;
};

TEST_F(ScrollableContainerTest, ThumbShowsWithoutScrollingAndStaysVisible) {
    build(1000);
    EXPECT_EQ(container->scrollBar()->value(), 0);
    ASSERT_TRUE(container->thumbVisible());
    const QRect thumb = container->thumbRect();
    // The thumb lies within the rightmost barWidth columns.
    EXPECT_GE(thumb.left(), 300 - ScrollableContainer::barWidth);
    EXPECT_LE(thumb.right(), 299);
    // A fifth of the content is in view: the thumb is about a fifth of the track.
    EXPECT_NEAR(thumb.height(), 200 / 5, 4);
    // At scroll position 0 the thumb starts within 4 pixels of the top.
    EXPECT_LE(thumb.top(), 4);

    // Idle for a while: the thumb does not fade out.
    spinFor(1500ms);
    EXPECT_TRUE(container->thumbVisible());
    const QImage image = testing::render(container.get(), QStringLiteral("scrollable-thumb"));
    const QPoint centre = container->thumbRect().center();
    // The thumb's centre must be at least 20 grey levels brighter than the bar's track near the
    // bottom, at the same x.
    EXPECT_GT(qGray(image.pixelColor(centre).rgb()),
              qGray(image.pixelColor(centre.x(), 190).rgb()) + 20);
}

TEST_F(ScrollableContainerTest, NoThumbWhileTheContentFitsAndOneOnceItGrows) {
    build(100);
    EXPECT_FALSE(container->thumbVisible());
    // With nothing to scroll, the thumb rectangle is empty as well as hidden.
    EXPECT_TRUE(container->thumbRect().isEmpty());

    // Changing the child's height relayouts through the event loop, so each change is awaited.
    child->setMinimumHeight(600);
    EXPECT_TRUE(spinUntil([&] { return container->thumbVisible(); }));

    child->setMinimumHeight(50);
    EXPECT_TRUE(spinUntil([&] { return !container->thumbVisible(); }));
}

TEST_F(ScrollableContainerTest, ThumbFollowsTheScrollPositionToTheEnd) {
    build(1000);
    QScrollBar* position = container->scrollBar();
    // 1000 of content in a 200-high view leaves 800 to scroll.
    ASSERT_EQ(position->maximum(), 800);
    const int top = container->thumbRect().top();

    position->setValue(position->maximum());
    QApplication::processEvents();
    // At the end, the child's top has moved up by all 800.
    EXPECT_EQ(child->mapTo(container.get(), QPoint(0, 0)).y(), -800);
    const QRect atEnd = container->thumbRect();
    EXPECT_GT(atEnd.top(), top);
    // The thumb's bottom ends within the last 6 rows, leaving a margin of at most 6.
    EXPECT_GE(atEnd.bottom(), 200 - 6);
    EXPECT_LE(atEnd.bottom(), 199);
}

TEST_F(ScrollableContainerTest, WheelOverTheContentScrolls) {
    build(1000);
    auto* viewport = child->parentWidget();
    const QPointF at(100, 100);
    // A −120 angle delta is one wheel notch toward the user, which scrolls down.
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    EXPECT_GT(container->scrollBar()->value(), 0);
}

TEST_F(ScrollableContainerTest, ClickingTheTrackBelowTheThumbPagesDown) {
    build(1000);
    const QRect thumb = container->thumbRect();
    // 40 pixels below the thumb's bottom, on the empty track.
    const QPoint below(thumb.center().x(), thumb.bottom() + 40);
    QWidget* bar = container->childAt(below);
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->mapFrom(container.get(), below));
    // From position 0, one click on the track moves by exactly one page step.
    EXPECT_EQ(container->scrollBar()->value(), container->scrollBar()->pageStep());
}

TEST_F(ScrollableContainerTest, DraggingTheThumbScrollsTheContent) {
    build(1000);
    const QRect thumb = container->thumbRect();
    QWidget* bar = container->childAt(thumb.center());
    ASSERT_NE(bar, nullptr);
    const QPoint start = bar->mapFrom(container.get(), thumb.center());
    QTest::mousePress(bar, Qt::LeftButton, {}, start);
    const QPoint end = start + QPoint(0, 80);
    // The move carries the left button in its button state, so the scroll bar treats it as a drag.
    QMouseEvent move(QEvent::MouseMove, end, bar->mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, end);
    // 80 of the pixels the thumb can travel (the track less the thumb and the margins) is
    // that share of the 800 that can scroll.
    const int travel = 200 - 6 - thumb.height();
    EXPECT_NEAR(container->scrollBar()->value(), 800 * 80 / travel, 8);
    // The thumb's centre moves with the pointer, within 2 pixels.
    EXPECT_NEAR(container->thumbRect().center().y(), thumb.center().y() + 80, 2);
}

} // namespace
} // namespace vantrelle::console
