#pragma once

class QWidget;

namespace vantrelle::console {

// A one-pixel horizontal line in the theme's divider colour.
QWidget* makeDividerLine(QWidget* parent);

} // namespace vantrelle::console
