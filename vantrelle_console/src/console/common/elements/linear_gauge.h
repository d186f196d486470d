#pragma once

#include "console/common/elements/linear_track.h"

namespace vantrelle::console {

// A horizontal bar gauge: a bar from the track's inner left edge, value × inner width
// wide, in the given colour.
class LinearGauge : public LinearTrack {
public:
    explicit LinearGauge(QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    // The bar as drawn (empty at 0).
    QRectF barRect() const { return markRect(); }

protected:
    QRectF markRect() const override;
    QColor markColor() const override { return m_color; }

private:
    QColor m_color;
};

} // namespace vantrelle::console
