/*
 * Asks whether to leave a pad with unsaved changes, under a fixed two-sentence body. CANCEL and
 * LEAVE each record their action and then accept, so a caller reads result() rather than the exec
 * return value. Any other close leaves the result empty.
 */
#include "console/device/stepbox/dialogs/unsaved_changes_dialog.h"

#include "console/common/elements/dialog_parts.h"
#include "console/common/elements/labels.h"
#include "console/theme/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrelle::console {

namespace {
// Builds the fixed-width body from the two wrapped sentences, spaced 16 apart.
QWidget* content() {
    auto* body = new QWidget;
    body->setFixedWidth(300);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(16);
    for (const char* text :
         {"Are you sure you want to leave without saving?", "Changes you made will not be saved."}) {
        QLabel* label = plainLabel(QString::fromLatin1(text), theme::uiFont(14),
                                   theme::secondaryText, body);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    return body;
}
} // namespace

UnsavedChangesDialog::UnsavedChangesDialog(QWidget* parent)
    : ActionDialog(new QLabel(QStringLiteral("Unsaved changes")), content(),
                   new DialogActionBar, parent) {
    // The bar is created inline in the initializer list and never stored, so it is looked up again
    // among the dialog's children.
    auto* bar = findChild<DialogActionBar*>();
    QPushButton* cancel = bar->addButton(QStringLiteral("CANCEL"), theme::ButtonKind::subtle);
    QPushButton* leave = bar->addButton(QStringLiteral("LEAVE"), theme::ButtonKind::danger);
    cancel->setToolTip(QStringLiteral("Stay on this page and keep the changes"));
    leave->setToolTip(QStringLiteral("Revert the changes on the pad and go back to the list"));
    // CANCEL is the default, so pressing Enter stays on the page rather than leaving.
    cancel->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_result = UnsavedChangesAction::cancel;
        accept();
    });
    connect(leave, &QPushButton::clicked, this, [this] {
        m_result = UnsavedChangesAction::leave;
        accept();
    });
}

} // namespace vantrelle::console
