/*
 * Draws a 270-degree arc in the accent colour that turns once a second. The animation loops
 * without end, but it is started in showEvent and stopped in hideEvent, so it triggers repaints
 * only while the widget is shown.
 */
#include "console/device_list/elements/busy_indicator.h"

#include "console/theme/theme.h"

#include <QPainter>

namespace vantrelle::console {

BusyIndicator::BusyIndicator(QWidget* parent, int size, int stroke)
    : QWidget(parent), m_stroke(stroke) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Working"));
    m_spin.setStartValue(0.0);
    m_spin.setEndValue(360.0);
    m_spin.setDuration(1000);
    // A loop count of -1 repeats the 0 to 360 sweep indefinitely.
    m_spin.setLoopCount(-1);
    connect(&m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void BusyIndicator::showEvent(QShowEvent* event) {
    m_spin.start();
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    m_spin.stop();
    QWidget::hideEvent(event);
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::accent, m_stroke, Qt::SolidLine, Qt::RoundCap));
    // Insetting by half the stroke keeps the round-capped pen inside the fixed square.
    const double inset = m_stroke / 2.0;
    const QRectF area = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const double angle = m_spin.currentValue().toDouble();
    // QPainter takes angles in sixteenths of a degree, with positive values counter-clockwise, so
    // negating turns the arc clockwise. For example, a value of 90 gives a start of -1440, a
    // quarter turn clockwise from three o'clock.
    painter.drawArc(area, static_cast<int>(-angle * 16), 270 * 16);
}

} // namespace vantrelle::console
