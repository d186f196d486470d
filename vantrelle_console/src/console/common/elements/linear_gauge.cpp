/*
 * Fills the track with a bar from its inner left edge, in a settable colour.
 */
#include "console/common/elements/linear_gauge.h"

#include "console/theme/theme.h"

namespace vantrelle::console {

LinearGauge::LinearGauge(QWidget* parent) : LinearTrack(parent), m_color(theme::accent) {}

void LinearGauge::setColor(const QColor& color) {
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QRectF LinearGauge::markRect() const {
    QRectF bar = innerRect();
    // Value 0.25 of a 158-wide inside gives a 39.5-wide bar; value 0 gives an empty bar, which
    // paints nothing.
    bar.setWidth(bar.width() * value());
    return bar;
}

} // namespace vantrelle::console
