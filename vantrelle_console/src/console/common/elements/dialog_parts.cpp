/*
 * Builds a dialog's fixed-height action bar: a row whose leading stretch pushes every button added
 * to it to the right.
 */
#include "console/common/elements/dialog_parts.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace vantrelle::console {

DialogActionBar::DialogActionBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(64);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(8);
    m_row->addStretch(1);
}

QPushButton* DialogActionBar::addButton(const QString& text, theme::ButtonKind kind,
                                        const QString& iconName) {
    auto* button = iconName.isEmpty()
                       ? new QPushButton(text, this)
                       : new QPushButton(theme::materialIcon(iconName), text, this);
    theme::setButtonKind(button, kind);
    // Turned off so that a focused button does not become the one Enter presses.
    button->setAutoDefault(false);
    // Each button is added after the stretch, so buttons show left to right in call order.
    m_row->addWidget(button);
    return button;
}

} // namespace vantrelle::console
