#pragma once

#include "console/common/elements/action_dialog.h"
#include "firmware_update/state/update_state.h"

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace vantrelle::firmware {
class UpdateCubit;
struct UpdateRequest;
} // namespace vantrelle::firmware

namespace vantrelle::console {

// The reconnect request of a finished run: an icon that blinks between two looks once a
// second while the header is on screen, over "Please disconnect and reconnect the device".
class UpdateDoneHeader : public QWidget {
    Q_OBJECT
public:
    explicit UpdateDoneHeader(QWidget* parent = nullptr);
    // Whether the icon in the default colour is the one shown.
    bool showsBrightIcon() const { return m_bright; }
    bool isBlinking() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showIcon(bool bright);

    QLabel* m_icon;
    QTimer* m_timer;
    bool m_bright = true;
};

// One update run from start to end: the step of how many, how far the step is, the
// growing log, and at the end the request to reconnect the device. It reads the
// UpdateCubit provided above it (by the screen that opened it). Its one button closes it;
// the run itself goes on in the background if it has not ended.
class FirmwareUpdateDialog : public ActionDialog {
    Q_OBJECT
public:
    // `forPad`: whether the device was a pad reached over the protocol (the failure hint
    // differs for a device that was in DFU mode already).
    FirmwareUpdateDialog(bool forPad, QWidget* parent);
    // With the holder given directly instead of found above `parent`.
    FirmwareUpdateDialog(std::shared_ptr<firmware::UpdateCubit> cubit, bool forPad,
                         QWidget* parent);

    std::optional<bool> result() const { return true; }

    // Shows `state`; the dialog calls it on every change of its holder.
    void render(const firmware::UpdateState& state);

    QLabel* titleText() const { return m_title; }
    QLabel* doneIcon() const { return m_doneIcon; }
    QLabel* stepText() const { return m_stepText; }
    QProgressBar* stepBar() const { return m_stepBar; }
    QLabel* progressText() const { return m_progressText; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QWidget* failureBox() const { return m_failureBox; }
    QLabel* failureMessage() const { return m_failureMessage; }
    QLabel* failureHint() const { return m_failureHint; }
    // Shown when the run stopped because the pad's settings could not be backed up.
    QPushButton* goOnWithoutBackupButton() const { return m_goOnWithoutBackup; }
    UpdateDoneHeader* doneHeader() const { return m_doneHeader; }
    QPlainTextEdit* logField() const { return m_log; }
    QPushButton* button() const { return m_button; }
    QPushButton* copyLogButton() const { return m_copyLog; }
    QPushButton* saveLogButton() const { return m_saveLog; }
    QLabel* logStatus() const { return m_logStatus; }

    // Writes the log shown to `path` in one piece (the old file stays if that fails);
    // returns the failure ("Cannot write PATH: reason"), or nothing.
    std::optional<QString> saveLogTo(const QString& path) const;

private:
    struct Parts;
    FirmwareUpdateDialog(Parts parts, std::shared_ptr<firmware::UpdateCubit> cubit, bool forPad,
                         QWidget* parent);
    static Parts buildParts();
    void showLog(const QString& log);
    void onSaveLog();

    std::shared_ptr<firmware::UpdateCubit> m_cubit;
    bool m_forPad;
    QLabel* m_title;
    QLabel* m_doneIcon;
    QStackedWidget* m_upper;
    QWidget* m_stepsPage;
    QLabel* m_stepText;
    QProgressBar* m_stepBar;
    QLabel* m_progressText;
    QProgressBar* m_progressBar;
    QWidget* m_failureBox;
    QLabel* m_failureMessage;
    QLabel* m_failureHint;
    QPushButton* m_goOnWithoutBackup;
    UpdateDoneHeader* m_doneHeader;
    QPlainTextEdit* m_log;
    QString m_shownLog; // what m_log holds: the run's log only ever grows
    QPushButton* m_copyLog;
    QPushButton* m_saveLog;
    QLabel* m_logStatus;
    QPushButton* m_button;
};

// Makes the holder of a run for `request`, opens its dialog over `opener` and starts the
// run at once; returns when the dialog is closed (the holder is closed then, while the run
// may go on).
QCoro::Task<> runUpdateInDialog(QWidget* opener, firmware::UpdateRequest request);

} // namespace vantrelle::console
