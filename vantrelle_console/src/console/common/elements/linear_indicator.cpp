#include "console/common/elements/linear_indicator.h"

#include "console/theme/theme.h"

namespace vantrelle::console {

LinearIndicator::LinearIndicator(QWidget* parent) : LinearTrack(parent) {}

QRectF LinearIndicator::markRect() const {
    const QRectF inner = innerRect();
    // Near 0 the right edge would put the marker left of the track, where it is clipped
    // away and the position at the far left shows as no position at all; the marker
    // stops at the inner left edge instead.
    const qreal right = qMax(inner.left() + value() * inner.width(), inner.left() + markerWidth);
    return QRectF(right - markerWidth, inner.top(), markerWidth, inner.height());
}

QColor LinearIndicator::markColor() const {
    return theme::accent;
}

} // namespace vantrelle::console
