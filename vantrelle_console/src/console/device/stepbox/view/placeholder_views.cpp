/*
 * Gives the lighting and mapping pages a body that is only their name, centred in the title font;
 * centreText() installs the page's layout, so each constructor calls it once.
 */
#include "console/device/stepbox/view/placeholder_views.h"

#include "console/common/elements/labels.h"
#include "console/theme/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vantrelle::console {
namespace {
void centreText(QWidget* page, const QString& text) {
    auto* column = new QVBoxLayout(page);
    QLabel* label = plainLabel(text, theme::titleFont(), theme::text, page);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label, 1);
}
} // namespace

LightingView::LightingView(QWidget* parent) : QWidget(parent) {
    centreText(this, QStringLiteral("Lighting"));
}

MappingView::MappingView(QWidget* parent) : QWidget(parent) {
    centreText(this, QStringLiteral("Mapping"));
}

} // namespace vantrelle::console
