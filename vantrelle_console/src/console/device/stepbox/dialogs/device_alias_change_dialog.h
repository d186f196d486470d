#pragma once

#include "console/common/elements/action_dialog.h"

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrelle::console {

// Asks for a new alias. The field takes at most 30 bytes of UTF-8, the most the pad keeps,
// and counts them; CHANGE checks the text and closes with it, CANCEL closes with nothing.
class DeviceAliasChangeDialog : public ActionDialog {
    Q_OBJECT
public:
    DeviceAliasChangeDialog(const QString& initialAlias, QWidget* parent);

    std::optional<QString> result() const { return m_result; }

    // The text "CHANGE" refuses, or nothing when it is acceptable.
    static std::optional<QString> validate(const QString& alias);

    QLineEdit* field() const { return m_field; }
    QLabel* counter() const { return m_counter; }
    QLabel* errorLabel() const { return m_error; }
    QPushButton* changeButton() const { return m_change; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    struct Form;
    DeviceAliasChangeDialog(Form form, QWidget* parent);
    static Form buildForm(const QString& initialAlias);
    void onChange();

    QLineEdit* m_field;
    QLabel* m_counter;
    QLabel* m_error;
    QPushButton* m_change;
    QPushButton* m_cancel;
    std::optional<QString> m_result;
};

} // namespace vantrelle::console
