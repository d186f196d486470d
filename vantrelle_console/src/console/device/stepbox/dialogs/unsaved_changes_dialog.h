#pragma once

#include "console/common/elements/action_dialog.h"

#include <optional>

namespace vantrelle::console {

enum class UnsavedChangesAction { leave, cancel };

// Asks before leaving a pad whose changes are not saved. Its result is the button
// pressed; closing it any other way gives none.
class UnsavedChangesDialog : public ActionDialog {
    Q_OBJECT
public:
    explicit UnsavedChangesDialog(QWidget* parent);

    std::optional<UnsavedChangesAction> result() const { return m_result; }

private:
    std::optional<UnsavedChangesAction> m_result;
};

} // namespace vantrelle::console
