/*
 * Asks for a preset name and hands it back only once it passes two checks. buildParts makes the
 * widgets before the base dialog exists. The private constructor wires CANCEL to reject and the
 * confirm button to onConfirm. onConfirm checks the name against the preset library's rule, then
 * against the caller's taken callback. It either shows the first problem found under the field or
 * stores the name and accepts.
 */
#include "console/device/stepbox/dialogs/preset_name_dialog.h"

#include "console/common/elements/dialog_parts.h"
#include "console/common/elements/labels.h"
#include "devices/stepbox/backup/preset_library.h"
#include "console/theme/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrelle::console {

// Widgets made before ActionDialog exists, passed to its constructor and then kept in the dialog's
// members.
struct PresetNameDialog::Parts {
    QWidget* content;
    QLineEdit* field;
    QLabel* error;
    DialogActionBar* bar;
};

// Builds the content column: the prompt, the name field, and an error label that starts empty and
// is filled only by onConfirm.
PresetNameDialog::Parts PresetNameDialog::buildParts(const QString& initialName) {
    PresetNameDialog::Parts parts{};
    parts.content = new QWidget;
    parts.content->setFixedWidth(320);
    auto* column = new QVBoxLayout(parts.content);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(0);
    column->addWidget(plainLabel(QStringLiteral("Name the preset:"), theme::uiFont(14),
                                 theme::secondaryText, parts.content));
    column->addSpacing(16);
    parts.field = new QLineEdit(initialName, parts.content);
    parts.field->setObjectName(QStringLiteral("presetNameField"));
    // Caps typing at 64 characters; every other rule on the name is left to the check in
    // onConfirm.
    parts.field->setMaxLength(64);
    parts.field->setAccessibleName(QStringLiteral("Preset name"));
    parts.field->setToolTip(QStringLiteral("At most 64 characters, none of / \\ : * ? \" < > |"));
    column->addWidget(parts.field);
    column->addSpacing(4);
    parts.error = plainLabel(QString(), theme::uiFont(12), theme::error, parts.content);
    parts.error->setObjectName(QStringLiteral("presetNameError"));
    parts.error->setWordWrap(true);
    column->addWidget(parts.error);
    parts.bar = new DialogActionBar;
    return parts;
}

// Delegates so that buildParts runs first, since ActionDialog takes the content and the bar as
// constructor arguments.
PresetNameDialog::PresetNameDialog(const QString& title, const QString& confirm,
                                   const QString& initialName,
                                   std::function<bool(const QString&)> taken, QWidget* parent)
    : PresetNameDialog(title, confirm, buildParts(initialName), std::move(taken), parent) {}

PresetNameDialog::PresetNameDialog(const QString& title, const QString& confirm, Parts parts,
                                   std::function<bool(const QString&)> taken, QWidget* parent)
    : ActionDialog(new QLabel(title), parts.content, parts.bar, parent), m_taken(std::move(taken)),
      m_field(parts.field), m_error(parts.error) {
    setObjectName(QStringLiteral("presetNameDialog"));
    auto* cancel = parts.bar->addButton(QStringLiteral("CANCEL"), theme::ButtonKind::subtle);
    m_confirm = parts.bar->addButton(confirm, theme::ButtonKind::primary);
    m_confirm->setObjectName(QStringLiteral("presetNameConfirm"));
    m_confirm->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &PresetNameDialog::onConfirm);
    // Focus and full selection let the first keystroke replace the initial name.
    m_field->setFocus();
    m_field->selectAll();
}

void PresetNameDialog::onConfirm() {
    const QString name = m_field->text();
    QString problem = devices::PresetLibrary::nameProblem(name);
    // The taken callback is asked only when the library finds no problem, and an empty callback
    // means no name counts as taken.
    if (problem.isEmpty() && m_taken && m_taken(name))
        problem = QStringLiteral("A preset of that name exists already");
    if (!problem.isEmpty()) {
        // Capitalises the message's first letter so it reads as a sentence under the field.
        problem[0] = problem[0].toUpper();
        m_error->setText(problem);
        return;
    }
    // result() stays empty unless this line is reached, so CANCEL or closing the window gives
    // nothing.
    m_result = name;
    accept();
}

} // namespace vantrelle::console
