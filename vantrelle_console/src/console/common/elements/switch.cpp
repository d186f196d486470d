/*
 * Draws an on/off switch whose position lives in m_on while it is not checkable, and in the
 * button's checked flag once setInteractive(true) makes it checkable; isOn picks between them. The
 * toggled connection keeps m_on and the accessible name in step, so turning interactivity off
 * later keeps the last position.
 */
#include "console/common/elements/switch.h"

#include "console/theme/theme.h"

#include <QPainter>

namespace vantrelle::console {

namespace {
QString stateName(bool on) {
    return on ? QStringLiteral("On") : QStringLiteral("Off");
}
} // namespace

Switch::Switch(bool on, QWidget* parent) : QAbstractButton(parent), m_on(on) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(stateName(on));
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        m_on = checked;
        setAccessibleName(stateName(checked));
    });
}

void Switch::setInteractive(bool interactive) {
    if (interactive == isCheckable())
        return;
    if (interactive) {
        setCheckable(true);
        // The checked flag starts false, so the fixed position is carried over here.
        setChecked(m_on);
        setFocusPolicy(Qt::StrongFocus);
    } else {
        setCheckable(false);
        setFocusPolicy(Qt::NoFocus);
    }
    update();
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(2, 5, -2, -5);
    painter.setPen(Qt::NoPen);
    const bool on = isOn();
    painter.setBrush(on ? theme::accent.darker(150) : theme::subtleFill);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // Knob 20 across in the 24-high switch, 2 from the edges: x 2 when off, 18 when on.
    const qreal d = height() - 4;
    const QRectF knob(on ? width() - d - 2 : 2, 2, d, d);
    painter.setBrush(on ? theme::accent : theme::secondaryText);
    painter.drawEllipse(knob);
    if (hasFocus()) {
        painter.setPen(QPen(theme::accent, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
    }
}

} // namespace vantrelle::console
