#include "device/stepbox/elements/threshold_curve_chart.h"

#include "common/elements/labels.h"
#include "device/stepbox/elements/threshold_colors.h"
#include "device/stepbox/state/arrow_threshold_curve_cubit.h"
#include "device_list/elements/busy_indicator.h"
#include "theme/theme.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>

namespace vantrelle::console {

namespace {

using devices::ArrowThresholdCurve;

using threshold_colors::withAlpha;
const QColor kGreen = threshold_colors::press;
const QColor kRed = threshold_colors::release;
const QColor kBlue = theme::accent;

// Room above and to the right of the plot, so that the top label, points at full force
// and points at the right end are drawn whole.
constexpr qreal kTopPadding = 12;
constexpr qreal kRightPadding = 12;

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

// Long enough to be told from a click, as in touch interfaces.
constexpr std::chrono::milliseconds kLongPressDelay{500};

enum class SeriesKind { liveMarker, upperHysteresis, lowerHysteresis, curve };

const ArrowThresholdCurve* shownCurve(const ArrowThresholdCurveCubit* cubit) {
    if (!cubit)
        return nullptr;
    const auto* success = std::get_if<ArrowThresholdCurveLoadSuccess>(&cubit->state());
    return success ? &success->curve : nullptr;
}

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

} // namespace

struct ThresholdCurveChart::Series {
    SeriesKind kind;
    QColor color;
    std::vector<QPointF> values; // (position, force)
};

ThresholdCurveChart::ThresholdCurveChart(ArrowThresholdCurveCubit* cubit, QWidget* parent)
    : QWidget(parent), m_cubit(cubit), m_busy(new BusyIndicator(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Threshold curve"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(kLongPressDelay);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        if (m_gesture != Gesture::pressed)
            return;
        m_gesture = Gesture::longPressing;
        startMove(m_pressAt);
        updateCursor();
    });
    if (m_cubit)
        connect(m_cubit, &CubitBase::stateChanged, this, &ThresholdCurveChart::onCurveChanged);
    onCurveChanged();
}

ThresholdCurveChart::~ThresholdCurveChart() = default;

QRectF ThresholdCurveChart::plotRect() const {
    return QRectF(leftAxisSize, kTopPadding,
                  std::max<qreal>(0, width() - leftAxisSize - kRightPadding),
                  std::max<qreal>(0, height() - bottomAxisSize - kTopPadding));
}

QPointF ThresholdCurveChart::getTouchedCoordinates(QPointF inPlot) const {
    const QSizeF size = plotRect().size();
    return {inPlot.x() * (maxPosition - minPosition) / size.width() + minPosition,
            (size.height() - inPlot.y()) / size.height()};
}

QPointF ThresholdCurveChart::pointAt(double position, double force) const {
    const QRectF plot = plotRect();
    return {plot.left() + (position - minPosition) * plot.width() / (maxPosition - minPosition),
            plot.top() + plot.height() - force * plot.height()};
}

std::vector<ThresholdCurveChart::Series> ThresholdCurveChart::series() const {
    std::vector<Series> all;
    all.reserve(4);
    if (m_arrowState)
        all.push_back({SeriesKind::liveMarker,
                       m_arrowState->pressed ? kGreen : kRed,
                       {QPointF(m_arrowState->position, m_arrowState->force)}});
    const ArrowThresholdCurve* curve = shownCurve(m_cubit);
    if (!curve)
        return all;
    Series upper{SeriesKind::upperHysteresis, withAlpha(kGreen, 0.4), {}};
    Series lower{SeriesKind::lowerHysteresis, withAlpha(kRed, 0.4), {}};
    Series line{SeriesKind::curve, kBlue, {}};
    for (const auto& point : curve->points) {
        upper.values.emplace_back(std::clamp(point.position(), -1.0, 1.0),
                                  std::clamp(point.force() + curve->topHysteresis, 0.0, 1.0));
        lower.values.emplace_back(point.position(),
                                  std::clamp(point.force() - curve->bottomHysteresis, 0.0, 1.0));
        line.values.emplace_back(point.position(), point.force());
    }
    all.push_back(std::move(upper));
    all.push_back(std::move(lower));
    all.push_back(std::move(line));
    return all;
}

std::vector<ChartTouch> ThresholdCurveChart::touchedVertices(QPointF at) const {
    std::vector<ChartTouch> touched;
    const auto all = series();
    for (int s = 0; s < int(all.size()); ++s) {
        std::optional<ChartTouch> nearest;
        for (int i = 0; i < int(all[s].values.size()); ++i) {
            const QPointF value = all[s].values[i];
            const qreal distance = std::abs(pointAt(value.x(), value.y()).x() - at.x());
            // Strictly nearer only: the earliest of equally near vertices stays.
            if (distance <= touchDistance && (!nearest || distance < nearest->distance))
                nearest = ChartTouch{s, i, value, distance};
        }
        if (nearest)
            touched.push_back(*nearest);
    }
    std::stable_sort(touched.begin(), touched.end(),
                     [](const auto& a, const auto& b) { return a.distance < b.distance; });
    return touched;
}

QRectF ThresholdCurveChart::markerRect() const {
    if (!m_arrowState)
        return {};
    const QPointF centre = pointAt(m_arrowState->position, m_arrowState->force);
    if (!isFinite(centre))
        return {};
    const qreal r = kMarkerRadius + kEdge;
    // A reading far off the plot is not drawn, and must not make a huge area dirty.
    return QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r).intersected(QRectF(rect()));
}

void ThresholdCurveChart::setArrowState(std::optional<devices::ArrowState> state) {
    if (state == m_arrowState)
        return;
    // The pointer's marking and tooltip depend on the marker when it is touched, and on
    // whether there is one at all (it shifts the other series' places).
    const auto markerTouched = [this] {
        const auto touched = m_pointer ? touchedVertices(*m_pointer) : std::vector<ChartTouch>{};
        return m_arrowState && !touched.empty() &&
               std::any_of(touched.begin(), touched.end(),
                           [](const auto& t) { return t.series == 0; });
    };
    const bool hadMarker = m_arrowState.has_value();
    const bool wasTouched = markerTouched();
    const QRect before = markerRect().toAlignedRect();
    m_arrowState = std::move(state);
    if (m_pointer && (hadMarker != m_arrowState.has_value() || wasTouched || markerTouched())) {
        update();
        return;
    }
    // Only the marker moved: repaint its old and new place, at the polling rate.
    update(before);
    update(markerRect().toAlignedRect());
}

void ThresholdCurveChart::onCurveChanged() {
    const bool loading =
        !m_cubit || std::holds_alternative<ArrowThresholdCurveLoadInProgress>(m_cubit->state());
    m_busy->setVisible(loading);
    if (const ArrowThresholdCurve* curve = shownCurve(m_cubit))
        m_selected = std::min(m_selected, int(curve->points.size()) - 1);
    updateDescription();
    updateCursor();
    update();
}

void ThresholdCurveChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    QRect busy = m_busy->rect();
    busy.moveCenter(plotRect().center().toPoint());
    m_busy->move(busy.topLeft());
}

// ---- drawing ------------------------------------------------------------------------

namespace {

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

} // namespace

void ThresholdCurveChart::paintEvent(QPaintEvent* event) {
    const QRectF plot = plotRect();
    if (plot.width() <= 0 || plot.height() <= 0)
        return;
    QPainter painter(this);
    // The axes, grid and labels change only with the size: drawn once, then copied.
    const qreal ratio = painter.device()->devicePixelRatioF();
    if (m_frame.isNull() || m_frame.devicePixelRatio() != ratio || m_frameSize != size()) {
        m_frameSize = size();
        m_frame = QPixmap(size() * ratio);
        m_frame.setDevicePixelRatio(ratio);
        m_frame.fill(Qt::transparent);
        QPainter framePainter(&m_frame);
        paintFrame(framePainter, plot);
    }
    painter.drawPixmap(0, 0, m_frame);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto all = series();
    paintSeries(painter, plot, event->rect(), all);
    if (hasFocus() && m_keyboardFocus)
        paintKeyboardFocus(painter, plot);
    if (m_pointer)
        paintTouches(painter, plot, all);
    if (m_cubit && std::holds_alternative<ArrowThresholdCurveLoadFailure>(m_cubit->state())) {
        painter.setFont(theme::uiFont(14, QFont::Medium));
        painter.setPen(theme::text);
        painter.drawText(plot, Qt::AlignCenter, QStringLiteral("Failed to load curve"));
    }
}

void ThresholdCurveChart::paintFrame(QPainter& painter, const QRectF& plot) const {
    painter.fillRect(plot, theme::background);

    // Grid and border on whole device pixels, whatever the screen's pixel ratio.
    const qreal ratio = painter.device()->devicePixelRatioF();
    const qreal hairline = crispWidth(1, ratio);
    painter.setPen(QPen(withAlpha(Qt::white, 0.1), hairline));
    forEachStep(0.0, 1.0, kForceGridStep, [&](double force) {
        const qreal y = crisp(pointAt(0, force).y(), 1, ratio);
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    });
    forEachStep(minPosition, maxPosition, kPositionGridStep, [&](double position) {
        const qreal x = crisp(pointAt(position, 0).x(), 1, ratio);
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
        const qreal y = pointAt(0, force).y();
        painter.drawText(QRectF(0, y - labelHeight / 2, leftAxisSize - 8, labelHeight),
                         Qt::AlignRight | Qt::AlignVCenter, twoDecimals(force));
    });
    forEachStep(minPosition, maxPosition, kPositionLabelStep, [&](double position) {
        if (std::abs(position) > 1)
            return;
        const qreal x = pointAt(position, 0).x();
        painter.drawText(QRectF(x - 30, plot.bottom() + 8, 60, labelHeight),
                         Qt::AlignHCenter | Qt::AlignTop, twoDecimals(position));
    });
}

void ThresholdCurveChart::paintSeries(QPainter& painter, const QRectF& plot, const QRectF& exposed,
                                      const std::vector<Series>& all) const {
    painter.save();
    // Points on the plot's edges keep their whole dots.
    painter.setClipRect(
        plot.adjusted(-kMarkerRadius - kEdge, -kTopPadding, kRightPadding, kMarkerRadius + kEdge));
    std::vector<QPolygonF> lines;
    for (const Series& s : all) {
        QPolygonF line;
        line.reserve(qsizetype(s.values.size()) + 2);
        for (const QPointF& value : s.values)
            line << pointAt(value.x(), value.y());
        lines.push_back(std::move(line));
    }
    const bool marker = !all.empty() && all.front().kind == SeriesKind::liveMarker;
    if (marker && !markerRect().isEmpty())
        dot(painter, lines.front().front(), kMarkerRadius, all.front().color);
    if (all.size() < (marker ? 4u : 3u)) {
        painter.restore();
        return;
    }
    const std::size_t first = marker ? 1 : 0;
    const QPolygonF& upper = lines[first];
    const QPolygonF& lower = lines[first + 1];
    const QPolygonF& curve = lines[first + 2];
    const QColor green = withAlpha(kGreen, 0.1);
    const QColor red = withAlpha(kRed, 0.1);
    if (isBanded(upper, curve, lower)) {
        // The same picture as the fills laid one on another, each pixel filled once: above
        // the upper line both green fills meet, below the lower line both red ones.
        const QColor twoGreens = withAlpha(kGreen, 1 - (1 - green.alphaF()) * (1 - green.alphaF()));
        const QColor twoReds = withAlpha(kRed, 1 - (1 - red.alphaF()) * (1 - red.alphaF()));
        fillTo(painter, upper, plot.top(), twoGreens);
        fillBetween(painter, upper, curve, green);
        fillBetween(painter, curve, lower, red);
        fillTo(painter, lower, plot.bottom(), twoReds);
        stroke(painter, upper, all[first].color, exposed);
        stroke(painter, lower, all[first + 1].color, exposed);
    } else {
        fillTo(painter, upper, plot.top(), green);
        stroke(painter, upper, all[first].color, exposed);
        fillTo(painter, lower, plot.bottom(), red);
        stroke(painter, lower, all[first + 1].color, exposed);
        fillTo(painter, curve, plot.bottom(), red);
        fillTo(painter, curve, plot.top(), green);
    }
    stroke(painter, curve, all[first + 2].color, exposed);
    for (const QPointF& at : curve)
        dot(painter, at, kDotRadius, all[first + 2].color);
    painter.restore();
}

void ThresholdCurveChart::paintKeyboardFocus(QPainter& painter, const QRectF& plot) const {
    painter.setPen(QPen(theme::accent, 2));
    painter.setBrush(Qt::NoBrush);
    const qreal radius = theme::cornerRadius / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);

    const ArrowThresholdCurve* curve = shownCurve(m_cubit);
    if (!curve || m_selected < 0 || m_selected >= int(curve->points.size()))
        return;
    const auto& point = curve->points[m_selected];
    painter.setPen(QPen(theme::text, 2));
    const qreal ring = kTouchedDotRadius + 2;
    painter.drawEllipse(pointAt(point.position(), point.force()), ring, ring);
    // What the point holds, in the top-right corner, for moving it step by step.
    const QString readout = QStringLiteral("Point %1 of %2  ·  position %3  ·  force %4")
                                .arg(m_selected + 1)
                                .arg(curve->points.size())
                                .arg(twoDecimals(point.position()), twoDecimals(point.force()));
    painter.setFont(theme::uiFont(12, QFont::Medium));
    const QFontMetricsF metrics(painter.font());
    QRectF area(0, 0, metrics.horizontalAdvance(readout) + 16, metrics.height() + 8);
    area.moveTopRight(plot.topRight() + QPointF(-8, 8));
    box(painter, area);
    painter.setPen(theme::text);
    painter.drawText(area, Qt::AlignCenter, readout);
}

void ThresholdCurveChart::paintTouches(QPainter& painter, const QRectF& plot,
                                       const std::vector<Series>& all) const {
    const auto touched = touchedVertices(*m_pointer);
    if (touched.empty())
        return;
    // An indicator line down to the axis and a larger dot for each touched vertex, then
    // a tooltip above the highest one.
    std::vector<QPointF> places;
    for (const ChartTouch& t : touched) {
        places.push_back(pointAt(t.value.x(), t.value.y()));
        painter.setPen(QPen(all[t.series].color, kLineWidth, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(places.back(), QPointF(places.back().x(), plot.bottom()));
    }
    QPointF highest = places.front();
    for (std::size_t i = 0; i < touched.size(); ++i) {
        dot(painter, places[i], kTouchedDotRadius, withAlpha(all[touched[i].series].color, 1.0));
        if (places[i].y() < highest.y())
            highest = places[i];
    }

    // One line per touched vertex: the value only for the second series, red for the
    // first series and green for the others.
    QStringList lines;
    for (const ChartTouch& t : touched)
        lines << (t.series == 1 ? twoDecimals(t.value.y()) : QString());
    painter.setFont(theme::uiFont(12, QFont::Bold));
    const QFontMetricsF metrics(painter.font());
    qreal textWidth = 0;
    for (const QString& line : lines)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    const qreal lineHeight = metrics.height();
    QRectF area(0, 0, textWidth + 16, lineHeight * qreal(lines.size()) + 12);
    area.moveCenter(QPointF(highest.x(), highest.y() - 12 - area.height() / 2));
    area.moveLeft(std::clamp(area.left(), 0.0, std::max(0.0, width() - area.width())));
    area.moveTop(std::clamp(area.top(), 0.0, std::max(0.0, height() - area.height())));
    box(painter, area);
    for (int i = 0; i < int(lines.size()); ++i) {
        painter.setPen(touched[i].series == 0 ? kRed : kGreen);
        painter.drawText(
            QRectF(area.left(), area.top() + 6 + i * lineHeight, area.width(), lineHeight),
            Qt::AlignCenter, lines[i]);
    }
}

// ---- pointer ------------------------------------------------------------------------

void ThresholdCurveChart::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A gesture still open here never saw its release.
    endGesture(false);
    m_keyboardFocus = false;
    const QPointF at = event->position();
    m_pressAt = at;
    setPointer(at);
    // A click near any drawn vertex, the live marker included, adds nothing. A click that
    // adds is all its gesture does: the point it adds may be under the pointer by the time
    // the pointer moves, and a drag that started on free ground moves nothing.
    if (m_cubit && touchedVertices(at).empty()) {
        m_gesture = Gesture::adding;
        const QPointF value = getTouchedCoordinates(at - plotRect().topLeft());
        m_cubit->addPoint(value.x(), value.y());
    } else {
        m_gesture = Gesture::pressed;
        m_longPress.start();
    }
    updateCursor();
}

void ThresholdCurveChart::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click is a click of its own.
    mousePressEvent(event);
}

void ThresholdCurveChart::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    setPointer(at);
    if (m_gesture != Gesture::none && !(event->buttons() & Qt::LeftButton)) {
        // The button was let go where its release never reached us.
        endGesture(false);
        updateCursor();
        return;
    }
    switch (m_gesture) {
    case Gesture::pressed:
        if ((at - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
            m_longPress.stop();
            m_gesture = Gesture::dragging;
            startMove(m_pressAt);
            movePointerTo(at);
        }
        break;
    case Gesture::dragging:
    case Gesture::longPressing:
        movePointerTo(at);
        break;
    case Gesture::none:
    case Gesture::adding:
        break;
    }
    updateCursor();
}

void ThresholdCurveChart::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    endGesture(true);
    if (!rect().contains(event->position().toPoint()))
        setPointer(std::nullopt);
    updateCursor();
}

void ThresholdCurveChart::hideEvent(QHideEvent* event) {
    // No release comes to a hidden chart (a collapsed card, a minimised window, another
    // page): a drag under way is cancelled rather than left open for the next one.
    endGesture(false);
    m_pointer.reset();
    QWidget::hideEvent(event);
}

void ThresholdCurveChart::leaveEvent(QEvent* event) {
    if (m_gesture == Gesture::none)
        setPointer(std::nullopt);
    QWidget::leaveEvent(event);
}

void ThresholdCurveChart::startMove(QPointF at) {
    if (!m_cubit)
        return;
    // The second series is a curve-based one whichever series come first, and its
    // vertices stand at the curve points' positions, in their order.
    for (const ChartTouch& t : touchedVertices(at)) {
        if (t.series == 1) {
            m_cubit->movePointStart(t.index);
            return;
        }
    }
}

void ThresholdCurveChart::movePointerTo(QPointF at) {
    if (!m_cubit)
        return;
    const QPointF value = getTouchedCoordinates(at - plotRect().topLeft());
    m_cubit->movePoint(value.x(), value.y());
}

void ThresholdCurveChart::endGesture(bool keepPlace) {
    m_longPress.stop();
    const bool moving = m_gesture == Gesture::dragging || m_gesture == Gesture::longPressing;
    m_gesture = Gesture::none;
    if (!moving || !m_cubit)
        return;
    if (keepPlace)
        m_cubit->movePointEnd();
    else
        m_cubit->movePointCancel();
}

void ThresholdCurveChart::setPointer(std::optional<QPointF> at) {
    if (at == m_pointer)
        return;
    // Moves across free ground mark nothing, before or after: no repaint for them.
    const bool markedBefore = m_pointer && !touchedVertices(*m_pointer).empty();
    m_pointer = at;
    if (markedBefore || (m_pointer && !touchedVertices(*m_pointer).empty()))
        update();
}

void ThresholdCurveChart::updateCursor() {
    Qt::CursorShape shape = Qt::CrossCursor;
    if (m_gesture == Gesture::dragging || m_gesture == Gesture::longPressing)
        shape = Qt::ClosedHandCursor;
    else if (m_pointer && shownCurve(m_cubit)) {
        const auto touched = touchedVertices(*m_pointer);
        if (std::any_of(touched.begin(), touched.end(),
                        [](const auto& t) { return t.series == 1; }))
            shape = Qt::OpenHandCursor;
    }
    if (cursor().shape() != shape)
        setCursor(shape);
}

// ---- keyboard -----------------------------------------------------------------------

void ThresholdCurveChart::keyPressEvent(QKeyEvent* event) {
    const ArrowThresholdCurve* curve = shownCurve(m_cubit);
    const int count = curve ? int(curve->points.size()) : 0;
    const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                 Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    const bool arrow =
        key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    m_keyboardFocus = true;

    if (key == Qt::Key_Escape &&
        (m_gesture == Gesture::dragging || m_gesture == Gesture::longPressing)) {
        endGesture(false);
        updateCursor();
        event->accept();
        return;
    }
    if (modifiers == Qt::NoModifier && count > 0 &&
        (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home ||
         key == Qt::Key_End)) {
        if (key == Qt::Key_Home)
            select(0);
        else if (key == Qt::Key_End)
            select(count - 1);
        else if (key == Qt::Key_Left)
            select(m_selected < 0 ? count - 1 : std::max(0, m_selected - 1));
        else
            select(m_selected < 0 ? 0 : std::min(count - 1, m_selected + 1));
        event->accept();
        return;
    }
    if (arrow && (modifiers == Qt::ShiftModifier ||
                  modifiers == (Qt::ShiftModifier | Qt::ControlModifier))) {
        const double step = modifiers & Qt::ControlModifier ? largeStep : smallStep;
        const double dx = key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0;
        const double dy = key == Qt::Key_Down ? -step : key == Qt::Key_Up ? step : 0;
        stepSelected(dx, dy);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ThresholdCurveChart::select(int index) {
    if (index == m_selected)
        return;
    m_selected = index;
    updateDescription();
    update();
}

void ThresholdCurveChart::stepSelected(double dPosition, double dForce) {
    const ArrowThresholdCurve* curve = shownCurve(m_cubit);
    if (!curve || m_selected < 0 || m_selected >= int(curve->points.size()))
        return;
    // The selected point and no other, whatever is still out to the pad.
    m_cubit->stepPoint(m_selected, dPosition, dForce);
}

void ThresholdCurveChart::focusInEvent(QFocusEvent* event) {
    const auto reason = event->reason();
    m_keyboardFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                      reason == Qt::ShortcutFocusReason;
    const ArrowThresholdCurve* curve = shownCurve(m_cubit);
    if (m_keyboardFocus && m_selected < 0 && curve && !curve->points.empty())
        m_selected = 0;
    updateDescription();
    update();
    QWidget::focusInEvent(event);
}

void ThresholdCurveChart::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = false;
    update();
    QWidget::focusOutEvent(event);
}

void ThresholdCurveChart::updateDescription() {
    const ArrowThresholdCurve* curve = shownCurve(m_cubit);
    QString description =
        QStringLiteral("Left and Right select a point; Shift with an arrow key moves it.");
    if (curve && m_selected >= 0 && m_selected < int(curve->points.size())) {
        const auto& point = curve->points[m_selected];
        description = QStringLiteral("Point %1 of %2: position %3, force %4. ")
                          .arg(m_selected + 1)
                          .arg(curve->points.size())
                          .arg(twoDecimals(point.position()), twoDecimals(point.force())) +
                      description;
    }
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
}

} // namespace vantrelle::console
