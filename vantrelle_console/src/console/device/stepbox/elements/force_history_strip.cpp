/*
 * Draws the force history as a strip that scrolls left as readings arrive, with the press and
 * release thresholds and shaded pressed moments. Readings always go into m_live; pausing copies it
 * into m_frozen, and painting reads shown(), so the picture holds still while recording goes on.
 * Times map to pixels from m_origin, the first reading's time, so the plot can be moved with
 * scroll() and only the new slice on the right repainted. The axes lie outside that slice and are
 * drawn only on paints that reach beyond the plot.
 */
#include "console/device/stepbox/elements/force_history_strip.h"

#include "console/common/elements/labels.h"
#include "console/device/stepbox/elements/threshold_colors.h"
#include "console/theme/theme.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace vantrelle::console {

namespace {

using threshold_colors::withAlpha;
// The force in white, to stand out from the thresholds in the chart's green and red.
const QColor kForce = theme::text;
const QColor kPress = threshold_colors::press;
const QColor kRelease = threshold_colors::release;

constexpr int kTopPadding = 8;
constexpr int kRightPadding = 8;
constexpr qreal kLineWidth = 2;
// A new reading repaints the slice it adds and this much before it: the join with the
// line already drawn, and its antialiased edge.
constexpr int kJoin = 4;
// Pressed moments: a bar along the bottom of the plot, over a light shade.
constexpr int kPressedBar = 4;

// A steady clock never jumps back, so readings stamped here keep their order; milliseconds match
// ForceHistory's times.
qint64 nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

ForceHistoryStrip::ForceHistoryStrip(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted here, which also lets a scroll move the picture in place.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Force history"));
    setAccessibleDescription(QStringLiteral("Space pauses and resumes."));
    setToolTip(QStringLiteral(
        "The arrow's force over the last 10 seconds (white), the force that presses "
        "it (green) and the force it must fall below to release (red), at the position of "
        "each reading. Shaded: pressed. Space pauses."));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QRect ForceHistoryStrip::plotRect() const {
    // Both sides are clamped at zero for a widget smaller than the axes and padding; paintEvent
    // then draws only the background.
    return QRect(leftAxisSize, kTopPadding,
                 std::max(0, width() - leftAxisSize - kRightPadding),
                 std::max(0, height() - bottomAxisSize - kTopPadding));
}

qint64 ForceHistoryStrip::pixelOf(qint64 at) const {
    // Pixels per millisecond: a 500-pixel plot over a 10000 ms span gives 0.05, so a reading 1000
    // ms after the origin lands on pixel 50.
    const double scale = double(plotRect().width()) / double(ForceHistory::spanMs);
    // Flooring from one fixed origin puts each time on the same pixel at every call, so the gap
    // between two readings is a whole number of pixels that scrolling can move exactly.
    return qint64(std::floor(double(at - m_origin) * scale));
}

int ForceHistoryStrip::xAt(qint64 at) const {
    // The newest reading sits on the plot's right edge and older ones to its left: with the head
    // at pixel 300 and a sample at 280, the sample is drawn 20 pixels left of the edge.
    return plotRect().right() - int(pixelOf(shown().head()) - pixelOf(at));
}

void ForceHistoryStrip::addReading(const devices::ArrowState& state,
                                   const devices::ArrowThresholdCurve* curve,
                                   std::optional<qint64> at) {
    const qint64 time = at.value_or(nowMs());
    // An empty history or a time earlier than the head starts over from this reading's time and
    // takes a full repaint.
    const bool first = m_live.isEmpty() || time < m_live.head();
    if (first)
        m_origin = time;
    // The head's pixel is taken before adding, so the difference with the new time is how far the
    // picture moves.
    const qint64 before = pixelOf(m_live.head());
    const auto peak = m_live.lastStepPeak();
    m_live.add(time, state, curve);
    // While paused the reading is stored but neither the peak signal nor the picture changes.
    if (m_frozen)
        return;
    if (m_live.lastStepPeak() != peak)
        emit lastStepPeakChanged();

    const QRect plot = plotRect();
    const qint64 shift = pixelOf(time) - before;
    const qreal ratio = devicePixelRatioF();
    // Whole logical pixels are whole device pixels only at whole ratios.
    if (first || shift >= plot.width() || ratio != std::floor(ratio)) {
        update(plot);
        return;
    }
    // A shift of zero means the reading falls on the head's pixel; only the slice below is
    // repainted.
    if (shift > 0)
        scroll(-int(shift), 0, plot);
    // With the plot's right edge at 499 and a shift of 3, from is 500 - 3 - 4 = 493 and a
    // 7-pixel-wide slice is repainted.
    const int from = plot.right() + 1 - int(shift) - kJoin;
    update(QRect(from, plot.top(), plot.right() + 1 - from, plot.height()));
}

void ForceHistoryStrip::restart() {
    // Read before clearing: an empty history has no peak, so the signal is due only if one was
    // shown.
    const bool hadPeak = shown().lastStepPeak().has_value();
    m_live.clear();
    if (m_frozen) {
        // Restarting also ends a pause, since the frozen copy would show readings that were
        // cleared.
        m_frozen.reset();
        emit pausedChanged(false);
    }
    if (hadPeak)
        emit lastStepPeakChanged();
    update();
}

void ForceHistoryStrip::setPaused(bool paused) {
    if (paused == isPaused())
        return;
    // Switching between the live and frozen history can change the peak shown, so it is compared
    // across the switch.
    const auto peak = lastStepPeak();
    if (paused)
        m_frozen = m_live;
    else
        m_frozen.reset();
    emit pausedChanged(paused);
    if (lastStepPeak() != peak)
        emit lastStepPeakChanged();
    update();
}

void ForceHistoryStrip::keyPressEvent(QKeyEvent* event) {
    // Auto-repeat is ignored so that holding Space toggles once.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        setPaused(!isPaused());
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ForceHistoryStrip::focusInEvent(QFocusEvent* event) {
    // The focus ring drawn in paintEvent depends on hasFocus, so both gaining and losing focus
    // repaint.
    update();
    QWidget::focusInEvent(event);
}

void ForceHistoryStrip::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void ForceHistoryStrip::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect exposed = event->rect();
    // Only the exposed area is filled, which with the opaque attribute leaves the scrolled pixels
    // outside it as they are.
    painter.fillRect(exposed, theme::background);
    const QRect plot = plotRect();
    if (plot.isEmpty())
        return;
    // Labels and the border stand outside the scrolled area: only full paints need them.
    if (!plot.contains(exposed))
        paintAxes(painter, plot);
    painter.setRenderHint(QPainter::Antialiasing);
    paintReadings(painter, plot, exposed);
    if (isPaused())
        paintPeak(painter, plot);
    if (hasFocus()) {
        painter.setPen(QPen(theme::accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), theme::cornerRadius / 2.0,
                                theme::cornerRadius / 2.0);
    }
}

void ForceHistoryStrip::paintAxes(QPainter& painter, const QRect& plot) const {
    painter.setPen(QPen(withAlpha(Qt::white, 0.5), 1));
    painter.drawLine(QPointF(plot.left() - 0.5, plot.top()),
                     QPointF(plot.left() - 0.5, plot.bottom() + 0.5));
    painter.drawLine(QPointF(plot.left() - 0.5, plot.bottom() + 0.5),
                     QPointF(plot.right() + 0.5, plot.bottom() + 0.5));
    painter.setFont(theme::uiFont(12));
    painter.setPen(theme::secondaryText);
    const int labelHeight = painter.fontMetrics().height();
    for (const double force : {0.0, 0.5, 1.0}) {
        // Label centres match the plot's rows: with a plot 101 pixels high, 0.5 sits 50 pixels
        // above the bottom row.
        const int y = plot.bottom() - int(std::lround(force * (plot.height() - 1)));
        painter.drawText(QRect(0, y - labelHeight / 2, leftAxisSize - 8, labelHeight),
                         Qt::AlignRight | Qt::AlignVCenter, twoDecimals(force));
    }
    const int labelTop = plot.bottom() + 3;
    painter.drawText(QRect(plot.left(), labelTop, 80, labelHeight), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("−10 s"));
    painter.drawText(QRect(plot.center().x() - 40, labelTop, 80, labelHeight),
                     Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("−5 s"));
    painter.drawText(QRect(plot.right() - 80, labelTop, 81, labelHeight),
                     Qt::AlignRight | Qt::AlignTop, isPaused() ? QStringLiteral("paused")
                                                               : QStringLiteral("now"));
}

void ForceHistoryStrip::paintReadings(QPainter& painter, const QRect& plot,
                                      const QRect& exposed) const {
    painter.save();
    // Clipping to the exposed slice keeps strokes from readings just outside it off the scrolled
    // pixels.
    painter.setClipRect(plot.intersected(exposed));
    const auto yAt = [&](double force) {
        // Force 1 lands on the centre of the top row and 0 on the bottom row; values outside [0,
        // 1] are clamped.
        return plot.top() + (plot.height() - 1) * (1.0 - std::clamp(force, 0.0, 1.0)) + 0.5;
    };

    // Grid: force every quarter; a line every whole second of the readings' own clock,
    // which scrolls with them.
    painter.setPen(QPen(withAlpha(Qt::white, 0.1), 1));
    for (const double force : {0.25, 0.5, 0.75})
        painter.drawLine(QPointF(plot.left(), std::floor(yAt(force)) + 0.5),
                         QPointF(plot.right() + 1, std::floor(yAt(force)) + 0.5));
    const ForceHistory& history = shown();
    if (history.isEmpty()) {
        painter.restore();
        return;
    }
    const qint64 head = history.head();
    // Starts at the whole second at or before the span's left end: with the head at 12345 and a
    // 10000 ms span, the first line is at 2000.
    for (qint64 second = (head - ForceHistory::spanMs) / 1000 * 1000; second <= head;
         second += 1000) {
        // No second lines are drawn before the first reading.
        if (second < m_origin)
            continue;
        const qreal x = xAt(second) + 0.5;
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom() + 1));
    }

    // Only readings whose lines reach the exposed slice.
    // The last reading left of the slice, by bisection: a recording feeds thousands a
    // second, and the slice is repainted at every frame.
    const auto& samples = history.samples();
    const int sliceLeft = exposed.left() - kJoin;
    // Bisection relies on samples sorted by time and on xAt rising with time; this finds the first
    // sample at or right of the slice's left edge.
    const auto leftOfSlice = std::partition_point(
        samples.begin(), samples.end(),
        [&](const ForceSample& sample) { return xAt(sample.at) < sliceLeft; });
    const auto before = static_cast<std::size_t>(leftOfSlice - samples.begin());
    // One sample further back, so the segment that enters the slice from the left is drawn.
    const std::size_t first = before > 0 ? before - 1 : 0;

    // A pressed sample shades up to the next sample's x; the last sample has no successor, so its
    // shade waits for the next reading.
    for (std::size_t i = first; i + 1 < samples.size(); ++i) {
        if (!samples[i].pressed)
            continue;
        const int from = xAt(samples[i].at);
        const int to = xAt(samples[i + 1].at);
        painter.fillRect(QRect(from, plot.top(), to - from, plot.height()),
                         withAlpha(kPress, 0.18));
        painter.fillRect(QRect(from, plot.bottom() + 1 - kPressedBar, to - from, kPressedBar),
                         withAlpha(kPress, 0.8));
    }

    const auto line = [&](auto value, const QColor& color, qreal width) {
        QPainterPath path;
        bool open = false;
        for (std::size_t i = first; i < samples.size(); ++i) {
            const std::optional<double> v = value(samples[i]);
            // A missing threshold ends the line; the next value starts a new subpath rather than
            // bridging the gap.
            if (!v) {
                open = false;
                continue;
            }
            const QPointF at(xAt(samples[i].at) + 0.5, yAt(*v));
            if (open)
                path.lineTo(at);
            else
                path.moveTo(at);
            open = true;
        }
        painter.strokePath(path, QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    };
    // The thresholds are stroked first so that the force line lies over them.
    line([](const ForceSample& s) { return s.releaseThreshold; }, withAlpha(kRelease, 0.8), 1.5);
    line([](const ForceSample& s) { return s.pressThreshold; }, withAlpha(kPress, 0.8), 1.5);
    line([](const ForceSample& s) { return std::optional(s.force); }, kForce, kLineWidth);
    painter.restore();
}

void ForceHistoryStrip::paintPeak(QPainter& painter, const QRect& plot) const {
    // While the picture holds still, the peak of the last step is marked where it was.
    const auto& samples = shown().samples();
    const auto peak = shown().lastStepPeak();
    if (!peak)
        return;
    std::optional<std::size_t> at;
    bool inStep = false;
    // Walks back from the newest sample through the latest pressed run and stops at the first
    // unpressed sample before it; each match overwrites at, so the earliest sample of that run
    // holding the peak force wins.
    for (std::size_t i = samples.size(); i-- > 0;) {
        if (samples[i].pressed) {
            inStep = true;
            if (samples[i].force == *peak)
                at = i;
        } else if (inStep) {
            break;
        }
    }
    if (!at)
        return;
    const QPointF centre(xAt(samples[*at].at) + 0.5,
                         plot.top() + (plot.height() - 1) * (1.0 - std::clamp(*peak, 0.0, 1.0)) + 0.5);
    // A peak scrolled out of the plot is not marked.
    if (!plot.contains(centre.toPoint()))
        return;
    painter.setPen(QPen(theme::text, 2));
    painter.setBrush(kForce);
    painter.drawEllipse(centre, 5, 5);
    painter.setFont(theme::uiFont(12, QFont::Medium));
    const QString text = QStringLiteral("peak ") + twoDecimals(*peak);
    const QFontMetrics metrics(painter.font());
    QRect box(0, 0, metrics.horizontalAdvance(text) + 12, metrics.height() + 4);
    box.moveBottomLeft(centre.toPoint() + QPoint(8, -6));
    // A label that would cross the right edge moves to the dot's left, and one above the plot is
    // pushed down to its top.
    if (box.right() > plot.right())
        box.moveRight(centre.toPoint().x() - 8);
    if (box.top() < plot.top())
        box.moveTop(plot.top());
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(theme::surface, 0.9));
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(theme::text);
    painter.drawText(box, Qt::AlignCenter, text);
}

} // namespace vantrelle::console
