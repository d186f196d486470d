#pragma once

#include "console/common/elements/expandable_card.h"

class QLabel;
class QVBoxLayout;

namespace vantrelle::console {

// One card of the settings page: an icon and a title, then rows of one setting each. A
// row is the setting's name, an explanation under it and its control on the right; rows
// are divided by lines. A new group of settings is one more section with its rows.
class SettingsSection : public ExpandableCard {
public:
    SettingsSection(const QString& iconName, const QString& title, QWidget* parent = nullptr);

    // Adds a row; `control` (a switch, radio buttons, a field) is reparented into it. The
    // row is returned so that callers can name it or add notes under it.
    QWidget* addRow(const QString& name, const QString& explanation, QWidget* control);
    // A muted line under the last row, for what the settings cannot change right now.
    QLabel* addNote(const QString& text);

private:
    QVBoxLayout* m_rows;
};

} // namespace vantrelle::console
