/*
 * Builds a rounded, amber-outlined bar with a warning icon and a wrapping, selectable plain-text
 * label. The bar starts hidden and shows only while setHint holds non-empty text. hint() returns
 * an empty string whenever the bar is hidden, so a caller reads back only what is on screen.
 */
#include "console/device_list/elements/access_hint_bar.h"

#include "console/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace vantrelle::console {

AccessHintBar::AccessHintBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("accessHint"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    row->addWidget(theme::iconLabel(QStringLiteral("warning"), theme::amber, 24, this), 0,
                   Qt::AlignTop);
    m_text = new QLabel(this);
    // Port names come from the system; the advice holds a command to copy.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFont(theme::uiFont(14));
    row->addWidget(m_text, 1);
    hide();
}

void AccessHintBar::setHint(const QString& text) {
    // The list re-renders after every refresh, so the same hint often arrives again; the text is
    // only touched when it differs.
    if (text != m_text->text())
        m_text->setText(text);
    setVisible(!text.isEmpty());
}

QString AccessHintBar::hint() const {
    return isHidden() ? QString() : m_text->text();
}

void AccessHintBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::amber, 1));
    painter.setBrush(theme::surface);
    // Insetting by half a pixel keeps the 1 px outline fully inside the widget, so the edge is not
    // clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::cornerRadius,
                            theme::cornerRadius);
}

} // namespace vantrelle::console
