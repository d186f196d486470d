#pragma once

#include "console/common/elements/linear_track.h"

namespace vantrelle::console {

// A position on a horizontal track: an accent-coloured marker, 6 wide, whose right edge
// lies at value × inner width from the inner left edge.
class LinearIndicator : public LinearTrack {
public:
    explicit LinearIndicator(QWidget* parent = nullptr);

    static constexpr qreal markerWidth = 6.0;

    // The marker as drawn.
    QRectF markerRect() const { return markRect(); }

protected:
    QRectF markRect() const override;
    QColor markColor() const override;
};

} // namespace vantrelle::console
