#include "console/common/elements/linear_track.h"

#include "console/theme/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <algorithm>
#include <cmath>

namespace vantrelle::console {

LinearTrack::LinearTrack(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LinearTrack::setValue(double value) {
    const double clamped = std::isnan(value) ? 1.0 : std::clamp(value, 0.0, 1.0);
    if (clamped == m_value)
        return;
    const QRect before = markRect().toAlignedRect();
    m_value = clamped;
    // Only the columns the mark left or reached change, plus the one either side whose
    // antialiased edge did; a full repaint strokes the whole rounded track, which on a
    // wide track costs more than everything else a reading repaints.
    QRegion changed;
    for (const QRect& rect : QRegion(before).xored(markRect().toAlignedRect()))
        changed += rect.adjusted(-1, 0, 1, 0);
    update(changed);
}

QRectF LinearTrack::innerRect() const {
    return QRectF(rect()).adjusted(borderWidth, borderWidth, -borderWidth, -borderWidth);
}

void LinearTrack::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const qreal half = borderWidth / 2;
    painter.setPen(QPen(theme::divider, borderWidth));
    painter.setBrush(theme::background);
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), radius, radius);

    const QRectF mark = markRect();
    if (mark.isEmpty())
        return;
    // The mark keeps inside the rounded track, also at the ends.
    QPainterPath inner;
    inner.addRoundedRect(innerRect(), radius - borderWidth, radius - borderWidth);
    painter.setClipPath(inner);
    painter.fillRect(mark, markColor());
}

} // namespace vantrelle::console
