/*
 * Tests ExpandableCard: inside a 1-pixel border, the title bar keeps the fixed titleHeight and the
 * body takes the rest at any card height. The card paints its surface with a lighter divider line
 * under the title, and titles built by makeTitle show their text as plain text.
 */
#include "console/common/elements/expandable_card.h"
#include "render_check.h"
#include "console/theme/theme.h"

#include <QLabel>
#include <QLayout>
#include <gtest/gtest.h>

namespace vantrelle::console {
namespace {

using testing::near;
using testing::render;

TEST(ExpandableCard, TitleBarIsFixedAndTheBodyFillsTheRest) {
    auto* body = new QWidget;
    ExpandableCard card(
        ExpandableCard::makeTitle(QStringLiteral("memory"), QStringLiteral("Device Info")), body);
    card.resize(400, 300);
    card.show();
    // Activating the layout sets the geometry now, so it can be read without running the event
    // loop.
    card.layout()->activate();

    EXPECT_EQ(card.titleBar()->height(), ExpandableCard::titleHeight);
    // One border row sits above the title bar, so the body starts at 1 + titleHeight.
    EXPECT_EQ(body->geometry().top(), 1 + ExpandableCard::titleHeight);
    // QRect::bottom is top + height − 1. Row 299 is the border, so the body ends at row 298.
    EXPECT_EQ(body->geometry().bottom(), 300 - 2);
    // 400 less one border column on each side.
    EXPECT_EQ(body->width(), 400 - 2);

    card.resize(400, 500);
    card.layout()->activate();
    EXPECT_EQ(card.titleBar()->height(), ExpandableCard::titleHeight);
    EXPECT_EQ(body->geometry().bottom(), 500 - 2);
}

TEST(ExpandableCard, DrawsTheSurfaceWithADividerUnderTheTitle) {
    ExpandableCard card(new QLabel(QStringLiteral("Firmware")), new QWidget);
    card.resize(300, 200);
    const QImage image = render(&card, QStringLiteral("expandable-card"));
    EXPECT_TRUE(near(image.pixelColor(150, 120), theme::surface));
    // The line under the title: divider white over the surface, so a little lighter.
    const int line = qGray(image.pixelColor(150, ExpandableCard::titleHeight).rgb());
    // The divider must be more than 3 grey levels brighter than the bare surface, and 3 rows lower
    // the surface is back.
    EXPECT_GT(line, qGray(theme::surface.rgb()) + 3);
    EXPECT_TRUE(near(image.pixelColor(150, ExpandableCard::titleHeight + 3), theme::surface));
}

TEST(ExpandableCard, TitleTextIsPlain) {
    QWidget* title =
        ExpandableCard::makeTitle(QStringLiteral("info"), QStringLiteral("<b>COM3</b>"));
    const auto labels = title->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    // The last child label is checked. With plain text format, the tags in "<b>COM3</b>" show as
    // written instead of making bold text.
    EXPECT_EQ(labels.last()->textFormat(), Qt::PlainText);
    delete title;
}

} // namespace
} // namespace vantrelle::console
