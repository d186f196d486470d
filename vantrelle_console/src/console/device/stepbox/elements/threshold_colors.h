#pragma once

#include <QColor>

namespace vantrelle::console::threshold_colors {

// Above the threshold an arrow presses, below it releases: the chart and the force history
// use the same two colours for the two sides.
inline const QColor press{0x51, 0xDF, 0x3A};
inline const QColor release{0xDF, 0x3A, 0x3A};

inline QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace vantrelle::console::threshold_colors
