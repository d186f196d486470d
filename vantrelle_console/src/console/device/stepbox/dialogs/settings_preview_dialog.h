#pragma once

#include "console/common/elements/action_dialog.h"
#include "devices/stepbox/backup/pad_settings.h"
#include "devices/stepbox/backup/settings_restore.h"

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vantrelle::console {

// Shows what applying a settings file or preset would change on the pad (the alias, and
// per arrow the points added, moved and removed) before anything is sent. APPLY closes
// with whether the alias goes too; CANCEL with nothing.
class SettingsPreviewDialog : public ActionDialog {
    Q_OBJECT
public:
    // `source` names the file or preset; `padSerial` is the opened pad's, so that settings
    // from another pad say so (and leave its alias out unless asked).
    SettingsPreviewDialog(const QString& title, const QString& source,
                          const devices::PadSettings& settings,
                          const devices::RestorePreview& preview, quint32 padSerial,
                          QWidget* parent);

    // Whether the alias is applied too; nothing when cancelled.
    std::optional<bool> result() const { return m_result; }

    QPushButton* applyButton() const { return m_apply; }
    QPushButton* cancelButton() const { return m_cancel; }
    QCheckBox* aliasBox() const { return m_alias; }
    // "Left", "Down", ... then the change text, one line each; for tests and the screen
    // reader alike.
    QLabel* curveLine(devices::ArrowDirection direction) const;

private:
    struct Form;
    SettingsPreviewDialog(const QString& title, Form form, const devices::RestorePreview& preview,
                          QWidget* parent);
    static Form buildForm(const QString& source, const devices::PadSettings& settings,
                          const devices::RestorePreview& preview, quint32 padSerial);
    void updateApply();

    devices::RestorePreview m_preview;
    QCheckBox* m_alias = nullptr;
    QLabel* m_curveLines[4] = {};
    QPushButton* m_apply = nullptr;
    QPushButton* m_cancel = nullptr;
    std::optional<bool> m_result;
};

// "2 points moved, 1 added" or "unchanged".
QString describeChanges(const devices::CurveChangeCounts& counts);

} // namespace vantrelle::console
