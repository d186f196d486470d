#pragma once

#include "console/common/elements/action_dialog.h"

#include <QStringList>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrelle::console {

// Asks for a preset's name, for "Save as preset" and "Rename". The confirm button checks
// the name (one a file can carry, not taken) and closes with it; CANCEL with nothing.
class PresetNameDialog : public ActionDialog {
    Q_OBJECT
public:
    // `taken` tells whether a name is already used (other than the one being renamed).
    PresetNameDialog(const QString& title, const QString& confirm, const QString& initialName,
                     std::function<bool(const QString&)> taken, QWidget* parent);

    std::optional<QString> result() const { return m_result; }

    QLineEdit* field() const { return m_field; }
    QLabel* errorLabel() const { return m_error; }
    QPushButton* confirmButton() const { return m_confirm; }

private:
    struct Parts;
    PresetNameDialog(const QString& title, const QString& confirm, Parts parts,
                     std::function<bool(const QString&)> taken, QWidget* parent);
    static Parts buildParts(const QString& initialName);
    void onConfirm();

    std::function<bool(const QString&)> m_taken;
    QLineEdit* m_field = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_confirm = nullptr;
    std::optional<QString> m_result;
};

} // namespace vantrelle::console
