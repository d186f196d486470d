#include "console/device/stepbox/elements/curve_chart_painter.h"

#include "console/common/elements/labels.h"
#include "console/device/stepbox/elements/threshold_colors.h"
#include "console/theme/theme.h"

#include <QPainter>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>

namespace vantrelle::console {

namespace {

using devices::ArrowThresholdCurve;
using Kind = CurveChartSeries::Kind;
using threshold_colors::withAlpha;

constexpr qreal kLineWidth = 2;
constexpr qreal kDotRadius = 4;
constexpr qreal kMarkerRadius = 6;
constexpr qreal kTouchedDotRadius = 7;
// Antialiased edges reach a little past the geometry.
constexpr qreal kEdge = 2;

constexpr double kForceGridStep = 0.125;
constexpr double kPositionGridStep = 0.16665;
constexpr double kForceLabelStep = 0.25;
constexpr double kPositionLabelStep = 0.3333;

bool isFinite(QPointF point) {
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

// A coordinate near `at` where a line `width` logical pixels wide covers whole device
// pixels, so that grid lines stay sharp at any device pixel ratio.
qreal crisp(qreal at, qreal width, qreal ratio) {
    const qreal devicePixels = std::max<qreal>(1, std::round(width * ratio));
    const qreal offset = std::fmod(devicePixels, 2) == 1 ? 0.5 : 0.0;
    return (std::round(at * ratio - offset) + offset) / ratio;
}

qreal crispWidth(qreal width, qreal ratio) {
    return std::max<qreal>(1, std::round(width * ratio)) / ratio;
}

// Multiples of `step` (counted from 0) within from..to.
template <typename Visit> void forEachStep(double from, double to, double step, Visit visit) {
    for (int k = int(std::ceil(from / step - 1e-9)); k * step <= to + 1e-9; ++k)
        visit(k * step);
}

// Filled without antialiasing: the lines drawn on the areas cover their edges, and an
// antialiased fill of this size costs about ten times as much.
void fillArea(QPainter& painter, const QPolygonF& area, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(area);
    painter.restore();
}

// The area between a line and the top or bottom edge, across the line's own extent.
void fillTo(QPainter& painter, QPolygonF line, qreal edgeY, const QColor& color) {
    if (line.size() < 2)
        return;
    line.prepend(QPointF(line.front().x(), edgeY));
    line.append(QPointF(line.back().x(), edgeY));
    fillArea(painter, line, color);
}

// The area between two lines with vertices at the same places, `top` above `bottom`.
void fillBetween(QPainter& painter, const QPolygonF& top, const QPolygonF& bottom,
                 const QColor& color) {
    QPolygonF area = top;
    for (qsizetype i = bottom.size() - 1; i >= 0; --i)
        area << bottom[i];
    fillArea(painter, area, color);
}

// Whether the hysteresis lines lie above and below the curve, vertex by vertex, as they
// do unless a pad reports a negative hysteresis.
bool isBanded(const QPolygonF& upper, const QPolygonF& curve, const QPolygonF& lower) {
    if (curve.size() < 2 || upper.size() != curve.size() || lower.size() != curve.size())
        return false;
    for (qsizetype i = 0; i < curve.size(); ++i) {
        if (upper[i].x() != curve[i].x() || lower[i].x() != curve[i].x() ||
            upper[i].y() > curve[i].y() || lower[i].y() < curve[i].y())
            return false;
    }
    return true;
}

// The line's shape: round joins and round ends. One long stroked path rasterises slowly
// in Qt's raster engine; butt-ended segments in one call and a disk at every vertex make
// the same shape several times faster.
void strokeShape(QPainter& painter, const QPolygonF& line, const QColor& color) {
    QVarLengthArray<QLineF, 32> segments;
    for (qsizetype i = 0; i + 1 < line.size(); ++i)
        segments.append(QLineF(line[i], line[i + 1]));
    painter.setPen(QPen(color, kLineWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawLines(segments.constData(), int(segments.size()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (const QPointF& vertex : line)
        painter.drawEllipse(vertex, kLineWidth / 2, kLineWidth / 2);
}

// A translucent line goes through a layer and is laid on at its opacity in one piece, so
// that its overlapping parts do not show through each other.
void stroke(QPainter& painter, const QPolygonF& line, const QColor& color, const QRectF& exposed) {
    if (line.isEmpty())
        return;
    if (color.alpha() == 255) {
        strokeShape(painter, line, color);
        return;
    }
    // On whole device pixels, so that the layer lands exactly where it was drawn.
    const qreal ratio = painter.device()->devicePixelRatioF();
    // Only the part being painted: a new arrow reading repaints a few pixels.
    QRectF bounds = line.boundingRect()
                        .adjusted(-kLineWidth, -kLineWidth, kLineWidth, kLineWidth)
                        .intersected(exposed);
    if (bounds.isEmpty())
        return;
    bounds.setTopLeft(QPointF(std::floor(bounds.left() * ratio), std::floor(bounds.top() * ratio)) /
                      ratio);
    QImage layer(
        QSize(int(std::ceil(bounds.width() * ratio)), int(std::ceil(bounds.height() * ratio))),
        QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        layerPainter.setRenderHint(QPainter::Antialiasing);
        layerPainter.translate(-bounds.topLeft());
        strokeShape(layerPainter, line, withAlpha(color, 1.0));
    }
    painter.save();
    painter.setOpacity(color.alphaF());
    painter.drawImage(bounds.topLeft(), layer);
    painter.restore();
}

// A filled dot, ringed in the background colour so that it stands off the lines.
void dot(QPainter& painter, QPointF at, qreal radius, const QColor& color) {
    constexpr qreal ring = 0.75;
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::background);
    painter.drawEllipse(at, radius + ring, radius + ring);
    painter.setBrush(color);
    painter.drawEllipse(at, radius - ring, radius - ring);
}

// A small rounded box in the card colour, as tooltips and the readout use.
void box(QPainter& painter, const QRectF& area) {
    painter.setPen(QPen(theme::divider, 1));
    painter.setBrush(theme::surface);
    painter.drawRoundedRect(area, 4, 4);
}

QPolygonF drawnLine(const CurveChartGeometry& geometry, const CurveChartSeries& series) {
    QPolygonF line;
    line.reserve(qsizetype(series.values.size()) + 2);
    for (const QPointF& value : series.values)
        line << geometry.toPixel(value.x(), value.y());
    return line;
}

} // namespace

QRectF CurveChartPainter::markerRect(const CurveChartGeometry& geometry, QPointF value,
                                     const QRectF& bounds) {
    const QPointF centre = geometry.toPixel(value.x(), value.y());
    if (!isFinite(centre))
        return {};
    const qreal r = kMarkerRadius + kEdge;
    // A reading far off the plot is not drawn, and must not make a huge area dirty.
    return QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r).intersected(bounds);
}

void CurveChartPainter::paintFrame(QPainter& painter, const CurveChartGeometry& geometry,
                                   QSize size) {
    const qreal ratio = painter.device()->devicePixelRatioF();
    if (m_frame.isNull() || m_frame.devicePixelRatio() != ratio || m_frameSize != size) {
        m_frameSize = size;
        m_frame = QPixmap(size * ratio);
        m_frame.setDevicePixelRatio(ratio);
        m_frame.fill(Qt::transparent);
        QPainter framePainter(&m_frame);
        drawFrame(framePainter, geometry);
    }
    painter.drawPixmap(0, 0, m_frame);
}

void CurveChartPainter::drawFrame(QPainter& painter, const CurveChartGeometry& geometry) const {
    const QRectF& plot = geometry.plotRect();
    const CurveChartGeometry::Range positions = geometry.position();
    painter.fillRect(plot, theme::background);

    // Grid and border on whole device pixels, whatever the screen's pixel ratio.
    const qreal ratio = painter.device()->devicePixelRatioF();
    const qreal hairline = crispWidth(1, ratio);
    painter.setPen(QPen(withAlpha(Qt::white, 0.1), hairline));
    forEachStep(0.0, 1.0, kForceGridStep, [&](double force) {
        const qreal y = crisp(geometry.toPixel(0, force).y(), 1, ratio);
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    });
    forEachStep(positions.min, positions.max, kPositionGridStep, [&](double position) {
        const qreal x = crisp(geometry.toPixel(position, 0).x(), 1, ratio);
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    });
    painter.setPen(QPen(withAlpha(Qt::white, 0.5), hairline));
    const qreal borderX = crisp(plot.left(), 1, ratio);
    const qreal borderY = crisp(plot.bottom(), 1, ratio);
    painter.drawLine(QPointF(borderX, plot.top()), QPointF(borderX, borderY));
    painter.drawLine(QPointF(borderX, borderY), QPointF(plot.right(), borderY));

    painter.setFont(theme::uiFont(12));
    painter.setPen(theme::secondaryText);
    const qreal labelHeight = painter.fontMetrics().height();
    forEachStep(0.0, 1.0, kForceLabelStep, [&](double force) {
        const qreal y = geometry.toPixel(0, force).y();
        painter.drawText(
            QRectF(0, y - labelHeight / 2, CurveChartGeometry::leftAxisSize - 8, labelHeight),
            Qt::AlignRight | Qt::AlignVCenter, twoDecimals(force));
    });
    forEachStep(positions.min, positions.max, kPositionLabelStep, [&](double position) {
        if (std::abs(position) > 1)
            return;
        const qreal x = geometry.toPixel(position, 0).x();
        painter.drawText(QRectF(x - 30, plot.bottom() + 8, 60, labelHeight),
                         Qt::AlignHCenter | Qt::AlignTop, twoDecimals(position));
    });
}

void CurveChartPainter::paintSeries(QPainter& painter, const CurveChartGeometry& geometry,
                                    const QRectF& exposed, const std::vector<CurveChartSeries>& all,
                                    const QRectF& markerRect) const {
    const QRectF& plot = geometry.plotRect();
    painter.save();
    // Points on the plot's edges keep their whole dots.
    painter.setClipRect(plot.adjusted(-kMarkerRadius - kEdge, -CurveChartGeometry::topPadding,
                                      CurveChartGeometry::rightPadding, kMarkerRadius + kEdge));
    const CurveChartSeries* marker = findSeries(all, Kind::liveMarker);
    if (marker && !markerRect.isEmpty())
        dot(painter, drawnLine(geometry, *marker).front(), kMarkerRadius, marker->color);
    const CurveChartSeries* upperSeries = findSeries(all, Kind::upperHysteresis);
    const CurveChartSeries* lowerSeries = findSeries(all, Kind::lowerHysteresis);
    const CurveChartSeries* curveSeries = findSeries(all, Kind::curve);
    if (!upperSeries || !lowerSeries || !curveSeries) {
        painter.restore();
        return;
    }
    const QPolygonF upper = drawnLine(geometry, *upperSeries);
    const QPolygonF lower = drawnLine(geometry, *lowerSeries);
    const QPolygonF curve = drawnLine(geometry, *curveSeries);
    const QColor green = withAlpha(threshold_colors::press, 0.1);
    const QColor red = withAlpha(threshold_colors::release, 0.1);
    if (isBanded(upper, curve, lower)) {
        // The same picture as the fills laid one on another, each pixel filled once: above
        // the upper line both green fills meet, below the lower line both red ones.
        const QColor twoGreens =
            withAlpha(threshold_colors::press, 1 - (1 - green.alphaF()) * (1 - green.alphaF()));
        const QColor twoReds =
            withAlpha(threshold_colors::release, 1 - (1 - red.alphaF()) * (1 - red.alphaF()));
        fillTo(painter, upper, plot.top(), twoGreens);
        fillBetween(painter, upper, curve, green);
        fillBetween(painter, curve, lower, red);
        fillTo(painter, lower, plot.bottom(), twoReds);
        stroke(painter, upper, upperSeries->color, exposed);
        stroke(painter, lower, lowerSeries->color, exposed);
    } else {
        fillTo(painter, upper, plot.top(), green);
        stroke(painter, upper, upperSeries->color, exposed);
        fillTo(painter, lower, plot.bottom(), red);
        stroke(painter, lower, lowerSeries->color, exposed);
        fillTo(painter, curve, plot.bottom(), red);
        fillTo(painter, curve, plot.top(), green);
    }
    stroke(painter, curve, curveSeries->color, exposed);
    for (const QPointF& at : curve)
        dot(painter, at, kDotRadius, curveSeries->color);
    painter.restore();
}

void CurveChartPainter::paintKeyboardFocus(QPainter& painter, const CurveChartGeometry& geometry,
                                           const QRectF& bounds, const ArrowThresholdCurve* curve,
                                           int selected) const {
    painter.setPen(QPen(theme::accent, 2));
    painter.setBrush(Qt::NoBrush);
    const qreal radius = theme::cornerRadius / 2;
    painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), radius, radius);

    if (!curve || selected < 0 || selected >= int(curve->points.size()))
        return;
    const auto& point = curve->points[selected];
    painter.setPen(QPen(theme::text, 2));
    const qreal ring = kTouchedDotRadius + 2;
    painter.drawEllipse(geometry.toPixel(point.position(), point.force()), ring, ring);
    // What the point holds, in the top-right corner, for moving it step by step.
    const QString readout = QStringLiteral("Point %1 of %2  ·  position %3  ·  force %4")
                                .arg(selected + 1)
                                .arg(curve->points.size())
                                .arg(twoDecimals(point.position()), twoDecimals(point.force()));
    painter.setFont(theme::uiFont(12, QFont::Medium));
    const QFontMetricsF metrics(painter.font());
    QRectF area(0, 0, metrics.horizontalAdvance(readout) + 16, metrics.height() + 8);
    area.moveTopRight(geometry.plotRect().topRight() + QPointF(-8, 8));
    box(painter, area);
    painter.setPen(theme::text);
    painter.drawText(area, Qt::AlignCenter, readout);
}

void CurveChartPainter::paintTouches(QPainter& painter, const CurveChartGeometry& geometry,
                                     const QRectF& bounds, const std::vector<CurveChartSeries>& all,
                                     const std::vector<ChartTouch>& touched) const {
    if (touched.empty())
        return;
    const auto colorOf = [&](const ChartTouch& t) { return findSeries(all, t.series)->color; };
    // An indicator line down to the axis and a larger dot for each touched vertex, then
    // a tooltip above the highest one.
    std::vector<QPointF> places;
    for (const ChartTouch& t : touched) {
        places.push_back(geometry.toPixel(t.value.x(), t.value.y()));
        painter.setPen(QPen(colorOf(t), kLineWidth, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(places.back(), QPointF(places.back().x(), geometry.plotRect().bottom()));
    }
    QPointF highest = places.front();
    for (std::size_t i = 0; i < touched.size(); ++i) {
        dot(painter, places[i], kTouchedDotRadius, withAlpha(colorOf(touched[i]), 1.0));
        if (places[i].y() < highest.y())
            highest = places[i];
    }

    // One line per touched vertex: the force only for the picked series' vertex, in the
    // release colour for the first series drawn and the press colour for the others.
    const bool markerShown = findSeries(all, Kind::liveMarker) != nullptr;
    QStringList lines;
    for (const ChartTouch& t : touched)
        lines << (t.series == pickedSeries(markerShown) ? twoDecimals(t.value.y()) : QString());
    painter.setFont(theme::uiFont(12, QFont::Bold));
    const QFontMetricsF metrics(painter.font());
    qreal textWidth = 0;
    for (const QString& line : lines)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    const qreal lineHeight = metrics.height();
    QRectF area(0, 0, textWidth + 16, lineHeight * qreal(lines.size()) + 12);
    area.moveCenter(QPointF(highest.x(), highest.y() - 12 - area.height() / 2));
    area.moveLeft(std::clamp(area.left(), 0.0, std::max(0.0, bounds.width() - area.width())));
    area.moveTop(std::clamp(area.top(), 0.0, std::max(0.0, bounds.height() - area.height())));
    box(painter, area);
    for (int i = 0; i < int(lines.size()); ++i) {
        painter.setPen(touched[i].series == releaseColouredSeries(markerShown)
                           ? threshold_colors::release
                           : threshold_colors::press);
        painter.drawText(
            QRectF(area.left(), area.top() + 6 + i * lineHeight, area.width(), lineHeight),
            Qt::AlignCenter, lines[i]);
    }
}

void CurveChartPainter::paintLoadFailure(QPainter& painter,
                                         const CurveChartGeometry& geometry) const {
    painter.setFont(theme::uiFont(14, QFont::Medium));
    painter.setPen(theme::text);
    painter.drawText(geometry.plotRect(), Qt::AlignCenter, QStringLiteral("Failed to load curve"));
}

} // namespace vantrelle::console
