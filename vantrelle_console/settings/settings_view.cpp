/*
 * Shows one centred "Settings" title, which style sheets can reach by its object name.
 */
#include "settings/settings_view.h"

#include "theme/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vantrelle::console {

SettingsView::SettingsView(QWidget* parent) : QWidget(parent) {
    auto* label = new QLabel(QStringLiteral("Settings"), this);
    label->setObjectName(QStringLiteral("settingsTitle"));
    label->setFont(theme::titleFont());
    label->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    // The layout's alignment centres the label itself; setAlignment centres the text inside it.
    layout->addWidget(label, 0, Qt::AlignCenter);
}

} // namespace vantrelle::console
