#pragma once

#include "console/common/elements/labels.h"

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace vantrelle::console::firmware_parts {

// A value under its caption, as every card shows them.
using console::propertyBox;
using console::valueLabel;

// An ExpandableCard titled with `icon` and `title` around `body` (16 of space around it),
// `height` high and at most 680 wide.
QWidget* card(const QString& icon, const QString& title, QWidget* body, int height,
              QWidget* parent);

// A raised button with an icon and a label.
QPushButton* raisedButton(const QString& icon, const QString& text, QWidget* parent);
// A round reload button.
QPushButton* makeReloadButton(const QString& toolTip, QWidget* parent);

} // namespace vantrelle::console::firmware_parts
