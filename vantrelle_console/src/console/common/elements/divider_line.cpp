/*
 * Paints the line by filling its background with the palette's Window colour, which is set to the
 * theme's divider colour.
 */
#include "console/common/elements/divider_line.h"

#include "console/theme/theme.h"

#include <QWidget>

namespace vantrelle::console {

QWidget* makeDividerLine(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, theme::divider);
    line->setPalette(pal);
    return line;
}

} // namespace vantrelle::console
