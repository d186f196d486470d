/*
 * Builds a settings card whose body holds a single column. The column holds rows of a name, an
 * optional explanation and a right-aligned control, with a divider before each row after the
 * first. Notes are appended to the same column.
 */
#include "console/settings/elements/settings_section.h"

#include "console/common/elements/divider_line.h"
#include "console/common/elements/labels.h"
#include "console/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vantrelle::console {

SettingsSection::SettingsSection(const QString& iconName, const QString& title, QWidget* parent)
    : ExpandableCard(makeTitle(iconName, title), new QWidget, parent) {
    m_rows = new QVBoxLayout(body());
    m_rows->setContentsMargins(16, 4, 16, 4);
    m_rows->setSpacing(0);
}

QWidget* SettingsSection::addRow(const QString& name, const QString& explanation,
                                 QWidget* control) {
    // The count includes notes and dividers, so a row after a note also gets a divider; the first
    // row, at count 0, gets none.
    if (m_rows->count() > 0)
        m_rows->addWidget(makeDividerLine(body()));
    auto* row = new QWidget(body());
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 12, 0, 12);
    line->setSpacing(24);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    QLabel* nameLabel = plainLabel(name, theme::uiFont(15, QFont::Medium), theme::text, row);
    text->addWidget(nameLabel);
    if (!explanation.isEmpty()) {
        QLabel* explanationLabel = plainLabel(explanation, theme::uiFont(13), theme::muted, row);
        explanationLabel->setWordWrap(true);
        text->addWidget(explanationLabel);
    }
    // Stretch 1 gives the text the free width and pushes the control to the right edge.
    line->addLayout(text, 1);
    control->setParent(row);
    line->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    // A screen reader tells which setting the control changes.
    if (control->accessibleDescription().isEmpty())
        control->setAccessibleDescription(name);
    m_rows->addWidget(row);
    return row;
}

QLabel* SettingsSection::addNote(const QString& text) {
    QLabel* note = plainLabel(text, theme::uiFont(13), theme::amber, body());
    note->setWordWrap(true);
    note->setContentsMargins(0, 0, 0, 12);
    m_rows->addWidget(note);
    return note;
}

} // namespace vantrelle::console
