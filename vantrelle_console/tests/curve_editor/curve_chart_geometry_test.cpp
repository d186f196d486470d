// Where the threshold curve chart draws a value, apart from any widget: the plot's corners
// are the ranges' ends, the mapping and its inverse undo each other on and off the plot,
// and the chart's own layout leaves room for its axes at any size.
#include "console/device/stepbox/elements/curve_chart_geometry.h"

#include <cmath>
#include <gtest/gtest.h>

namespace vantrelle::console {
namespace {

const CurveChartGeometry::Range kPositions = CurveChartGeometry::positionRange;
const CurveChartGeometry::Range kForces = CurveChartGeometry::forceRange;

// The chart's plot at its usual size, one at fractional places, and other ranges.
std::vector<CurveChartGeometry> geometries() {
    return {CurveChartGeometry::ofChart(QSizeF(900, 420)),
            CurveChartGeometry(QRectF(10.5, 3.25, 333.75, 101.5), kPositions, kForces),
            CurveChartGeometry(QRectF(0, 0, 200, 100), {0.0, 10.0}, {-2.0, 2.0})};
}

void expectPoint(QPointF actual, QPointF expected, double tolerance) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

TEST(CurveChartGeometryTest, ThePlotsCornersAreTheEndsOfTheRanges) {
    for (const CurveChartGeometry& g : geometries()) {
        SCOPED_TRACE(g.plotRect().width());
        const QRectF plot = g.plotRect();
        // Least position on the left, most force at the top.
        expectPoint(g.toPixel(g.position().min, g.force().max), plot.topLeft(), 1e-12);
        expectPoint(g.toPixel(g.position().max, g.force().min), plot.bottomRight(), 1e-12);
        expectPoint(g.toValueInPlot(QPointF(0, 0)), QPointF(g.position().min, g.force().max),
                    1e-12);
        expectPoint(g.toValue(plot.bottomRight()), QPointF(g.position().max, g.force().min), 1e-12);
        // The middle of both ranges is the plot's centre, and equal steps are equal.
        const QPointF centre = g.toPixel((g.position().min + g.position().max) / 2,
                                         (g.force().min + g.force().max) / 2);
        expectPoint(centre, plot.center(), 1e-9);
        const QPointF quarter = g.toPixel(g.position().min + g.position().span() / 4,
                                          g.force().min + g.force().span() / 4);
        expectPoint(quarter,
                    QPointF(plot.left() + plot.width() / 4, plot.bottom() - plot.height() / 4),
                    1e-9);
    }
}

TEST(CurveChartGeometryTest, MappingAndUnmappingUndoEachOtherOnAndOffThePlot) {
    const QPointF values[] = {{-1.0, 0.0},
                              {1.0, 1.0},
                              {-0.25, 0.375},
                              {0.123, 0.987},
                              {-1.1, 0.5},
                              {1.1, 0.0},
                              {0.0, 0.5},
                              // Off the ranges: placed beyond the plot, not on its edge.
                              {-1.6, -0.25},
                              {2.5, 1.75},
                              {0.3, 1.2}};
    const CurveChartGeometry g = CurveChartGeometry::ofChart(QSizeF(900, 420));
    for (const QPointF value : values) {
        SCOPED_TRACE(QStringLiteral("(%1, %2)").arg(value.x()).arg(value.y()).toStdString());
        const QPointF pixel = g.toPixel(value.x(), value.y());
        expectPoint(g.toValue(pixel), value, 1e-12);
        const bool inRanges = value.x() >= kPositions.min && value.x() <= kPositions.max &&
                              value.y() >= kForces.min && value.y() <= kForces.max;
        const QRectF plot = g.plotRect().adjusted(-1e-9, -1e-9, 1e-9, 1e-9);
        EXPECT_EQ(plot.contains(pixel), inRanges);
    }
    // And from the pixel's side, fractional places included.
    for (const QPointF pixel : {QPointF(40, 12), QPointF(41.5, 200.25), QPointF(887.75, 387.5),
                                QPointF(0, 0), QPointF(900, 420)}) {
        const QPointF value = g.toValue(pixel);
        expectPoint(g.toPixel(value.x(), value.y()), pixel, 1e-9);
    }
}

TEST(CurveChartGeometryTest, TheChartsPlotLeavesRoomForItsAxesAtAnySize) {
    struct Case {
        QSizeF size;
        QRectF plot;
    };
    const Case cases[] = {
        {{900, 420}, {40, 12, 848, 376}},
        {{240, 160}, {40, 12, 188, 116}},
        // Smaller than the axes and margins: no plot at all, never a negative one.
        {{30, 20}, {40, 12, 0, 0}},
        {{52, 44}, {40, 12, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width());
        const CurveChartGeometry g = CurveChartGeometry::ofChart(c.size);
        EXPECT_EQ(g.plotRect(), c.plot);
        EXPECT_EQ(g.position().min, -1.1);
        EXPECT_EQ(g.position().max, 1.1);
        EXPECT_EQ(g.force().min, 0.0);
        EXPECT_EQ(g.force().max, 1.0);
    }
    // Without a plot everything is drawn at its corner, and no pixel stands for a value.
    const CurveChartGeometry none = CurveChartGeometry::ofChart(QSizeF(30, 20));
    expectPoint(none.toPixel(0.5, 0.5), QPointF(40, 12), 0);
    const QPointF value = none.toValue(QPointF(45, 15));
    EXPECT_FALSE(std::isfinite(value.x()) && std::isfinite(value.y()));
}

} // namespace
} // namespace vantrelle::console
