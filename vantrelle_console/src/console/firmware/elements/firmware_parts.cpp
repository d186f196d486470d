/*
 * Shared builders for the firmware cards. card wraps a body in a padded ExpandableCard of fixed
 * height and capped width; raisedButton and makeReloadButton make the two kinds of button.
 */
#include "console/firmware/elements/firmware_parts.h"

#include "console/common/elements/expandable_card.h"
#include "console/common/elements/labels.h"
#include "console/theme/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrelle::console::firmware_parts {

QWidget* card(const QString& icon, const QString& title, QWidget* body, int height,
              QWidget* parent) {
    // The padding widget is made without a parent and passed to the ExpandableCard as its content.
    auto* inner = new QWidget;
    auto* padding = new QVBoxLayout(inner);
    padding->setContentsMargins(16, 16, 16, 16);
    padding->addWidget(body);
    auto* result = new ExpandableCard(ExpandableCard::makeTitle(icon, title), inner, parent);
    result->setFixedHeight(height);
    result->setMaximumWidth(680);
    return result;
}

QPushButton* raisedButton(const QString& icon, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(theme::materialIcon(icon), text, parent);
    // A button that is not auto-default does not become the default button of an enclosing dialog
    // when it gets focus.
    button->setAutoDefault(false);
    return button;
}

QPushButton* makeReloadButton(const QString& toolTip, QWidget* parent) {
    auto* button = new QPushButton(theme::materialIcon(QStringLiteral("refresh")), QString(), parent);
    theme::setButtonKind(button, theme::ButtonKind::text);
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(40, 40);
    button->setToolTip(toolTip);
    // The button has no text, so the tooltip also serves as its accessible name.
    button->setAccessibleName(toolTip);
    return button;
}

} // namespace vantrelle::console::firmware_parts
