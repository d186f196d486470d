/*
 * Shows one firmware update run in a dialog and starts it. runUpdateInDialog makes an UpdateCubit
 * for the request, opens FirmwareUpdateDialog over the opener and hands the run to the
 * UpdateRunWatch singleton. The dialog observes the cubit, and render maps each state onto the
 * title, a stacked upper area (step and progress bars with a failure box, or the blinking
 * UpdateDoneHeader once done), the log field and the one action button. The log shown is
 * remembered in m_shownLog so that a growing log is appended rather than redrawn, and it can be
 * copied or saved through replaceFile. When the dialog closes, the watch is told and the cubit is
 * closed; the run itself is not stopped here.
 */
#include "console/firmware/dialogs/firmware_update_dialog.h"

#include "console/common/dialogs.h"
#include "console/common/elements/dialog_parts.h"
#include "console/common/elements/labels.h"
#include "console/common/provider.h"
#include "console/firmware/state/update_run_watch.h"
#include "firmware_update/state/update_cubit.h"
#include "console/theme/theme.h"
#include "vantrelle/core/file_replace.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace vantrelle::console {

using firmware::UpdateDone;
using firmware::UpdateFailed;
using firmware::UpdateInProgress;

namespace {
// Fixed width of the content column, so the wrapping labels and the log field share one width
// whatever text they get.
constexpr int kContentWidth = 400;
// Bars run from 0 to kBarScale, so a fraction keeps three decimals: 0.4567 becomes lround(456.7) =
// 457.
constexpr int kBarScale = 1000;
const QColor kDoneGreen{0x00, 0xFF, 0x00};

// Thin bar without text, used for both the step row and the progress row.
QProgressBar* makeBar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    return bar;
}

void showFraction(QProgressBar* bar, double fraction) {
    bar->setRange(0, kBarScale);
    bar->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * kBarScale)));
}

// A range of 0..0 makes QProgressBar show its busy animation instead of a value.
void showIndeterminate(QProgressBar* bar) {
    bar->setRange(0, 0);
}

// A failed run is over: its bars stand still instead of suggesting work.
void showStopped(QProgressBar* bar) {
    // Setting a real range again ends the busy animation left by showIndeterminate, then the bar
    // is emptied.
    bar->setRange(0, kBarScale);
    bar->setValue(0);
}

// Text-style button with an accent icon; autoDefault is off so it does not become the default
// button when focused and Enter stays with the dialog.
QPushButton* logButton(const QString& icon, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(theme::materialIcon(icon, theme::accent), text, parent);
    theme::setButtonKind(button, theme::ButtonKind::text);
    button->setAutoDefault(false);
    return button;
}
} // namespace

// Icon on top, reconnect text below; the timer flips the icon once a second but runs only between
// showEvent and hideEvent.
UpdateDoneHeader::UpdateDoneHeader(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("reconnectIcon"));
    m_icon->setFixedSize(32, 32);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    auto* text = plainLabel(QStringLiteral("Please disconnect and reconnect the device"),
                            theme::uiFont(14), theme::text, this);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    // Each tick shows the other look, so the bright and muted icons alternate.
    connect(m_timer, &QTimer::timeout, this, [this] { showIcon(!m_bright); });
    // Sets the bright icon at once so the label has a pixmap before the header is first shown.
    showIcon(true);
}

// True only while the header is on screen, since the show and hide events start and stop the
// timer.
bool UpdateDoneHeader::isBlinking() const {
    return m_timer->isActive();
}

// Every showing starts again from the bright icon with a full second before the first flip.
void UpdateDoneHeader::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showIcon(true);
    m_timer->start();
}

// Stops the blinking while off screen, e.g. while the stack shows the steps page.
void UpdateDoneHeader::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer->stop();
}

// Records the look in m_bright for the next tick and for showsBrightIcon, and renders at the
// widget's device pixel ratio so the 32 px icon stays sharp on high-DPI screens.
void UpdateDoneHeader::showIcon(bool bright) {
    m_bright = bright;
    // Plugged and unplugged, in turns: what the user is asked to do.
    const QString name = bright ? QStringLiteral("usb") : QStringLiteral("usb_off");
    m_icon->setPixmap(theme::materialPixmap(name, bright ? theme::text : theme::muted, 32,
                                            devicePixelRatioF()));
}

// Widgets that must exist before the dialog's base is built, because ActionDialog takes the title,
// content and bar in its constructor.
struct FirmwareUpdateDialog::Parts {
    QWidget* title;
    QLabel* titleText;
    QLabel* doneIcon;
    QWidget* content;
    DialogActionBar* bar;
};

// Static because it runs in the constructor's argument list, before the dialog exists; the widgets
// are made without a parent and handed to ActionDialog.
FirmwareUpdateDialog::Parts FirmwareUpdateDialog::buildParts() {
    Parts parts;
    parts.title = new QWidget;
    auto* row = new QHBoxLayout(parts.title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    parts.titleText = new QLabel(QStringLiteral("Updating firmware..."), parts.title);
    parts.titleText->setFont(theme::titleFont());
    row->addWidget(parts.titleText);
    parts.doneIcon = theme::iconLabel(QStringLiteral("check_circle"), kDoneGreen, 24, parts.title);
    // render shows it only once the run is done.
    parts.doneIcon->hide();
    row->addWidget(parts.doneIcon);
    row->addStretch(1);
    parts.title->setFont(theme::titleFont()); // keeps the dialog from choosing one for it
    parts.content = new QWidget;
    parts.content->setFixedWidth(kContentWidth);
    parts.bar = new DialogActionBar;
    return parts;
}

// Looks up the UpdateCubit provided above parent; the constructor it delegates to also handles a
// null holder.
FirmwareUpdateDialog::FirmwareUpdateDialog(bool forPad, QWidget* parent)
    : FirmwareUpdateDialog(lookup<firmware::UpdateCubit>(parent), forPad, parent) {}

// Goes through buildParts so the parts exist before ActionDialog is constructed with them.
FirmwareUpdateDialog::FirmwareUpdateDialog(std::shared_ptr<firmware::UpdateCubit> cubit,
                                           bool forPad, QWidget* parent)
    : FirmwareUpdateDialog(buildParts(), std::move(cubit), forPad, parent) {}

// Builds the content column (stacked upper area, log field, a row with the log status and the copy
// and save buttons), adds the two bar buttons, wires every button and renders the holder's current
// state.
FirmwareUpdateDialog::FirmwareUpdateDialog(Parts parts,
                                           std::shared_ptr<firmware::UpdateCubit> cubit,
                                           bool forPad, QWidget* parent)
    : ActionDialog(parts.title, parts.content, parts.bar, parent), m_cubit(std::move(cubit)),
      m_forPad(forPad), m_title(parts.titleText), m_doneIcon(parts.doneIcon) {
    setObjectName(QStringLiteral("firmwareUpdateDialog"));
    // The run must be acknowledged with the dialog's own button.
    setCloseOnEscape(false);
    QWidget* content = parts.content;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Page 0 holds the running and failure view, page 1 the done header; render switches between
    // them.
    m_upper = new QStackedWidget(content);
    m_stepsPage = new QWidget(m_upper);
    auto* steps = new QVBoxLayout(m_stepsPage);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(8);
    m_stepText = plainLabel(QString(), theme::uiFont(14), theme::muted, m_stepsPage);
    m_stepText->setObjectName(QStringLiteral("stepText"));
    steps->addWidget(m_stepText);
    m_stepBar = makeBar(m_stepsPage);
    m_stepBar->setObjectName(QStringLiteral("stepBar"));
    steps->addWidget(m_stepBar);
    // Together with the layout's 8 px spacing this leaves 24 px between the step rows and the
    // progress rows.
    steps->addSpacing(24 - 8);
    m_progressText = plainLabel(QString(), theme::uiFont(14), theme::muted, m_stepsPage);
    m_progressText->setObjectName(QStringLiteral("progressText"));
    steps->addWidget(m_progressText);
    m_progressBar = makeBar(m_stepsPage);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    steps->addWidget(m_progressBar);

    // Why the run failed and what to do about it; the failure text comes from outside
    // (the DFU utility, the network) and is shown as it is.
    m_failureBox = new QWidget(m_stepsPage);
    m_failureBox->setObjectName(QStringLiteral("failureBox"));
    auto* failure = new QVBoxLayout(m_failureBox);
    failure->setContentsMargins(0, 16, 0, 0);
    failure->setSpacing(8);
    auto* failureTitle = new QHBoxLayout;
    failureTitle->setSpacing(8);
    failureTitle->addWidget(theme::iconLabel(QStringLiteral("error_outline"), theme::error, 20,
                                             m_failureBox));
    failureTitle->addWidget(plainLabel(QStringLiteral("The update failed."),
                                       theme::uiFont(14, QFont::Medium), theme::text, m_failureBox),
                            1);
    failure->addLayout(failureTitle);
    // Selectable so the outside failure text can be copied out.
    m_failureMessage = plainLabel(QString(), theme::uiFont(14), theme::text, m_failureBox);
    m_failureMessage->setObjectName(QStringLiteral("failureMessage"));
    m_failureMessage->setWordWrap(true);
    m_failureMessage->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                              Qt::TextSelectableByKeyboard);
    failure->addWidget(m_failureMessage);
    m_failureHint = plainLabel(QString(), theme::uiFont(13), theme::muted, m_failureBox);
    m_failureHint->setObjectName(QStringLiteral("failureHint"));
    m_failureHint->setWordWrap(true);
    failure->addWidget(m_failureHint);
    // render shows the box only for a failed state.
    m_failureBox->hide();
    steps->addWidget(m_failureBox);
    m_upper->addWidget(m_stepsPage);

    m_doneHeader = new UpdateDoneHeader(m_upper);
    m_doneHeader->setObjectName(QStringLiteral("doneHeader"));
    m_upper->addWidget(m_doneHeader);
    // The stack takes the height of the page it shows, not of its tallest page.
    connect(m_upper, &QStackedWidget::currentChanged, this, [this](int index) {
        // Pages other than the current one get the Ignored policy so their size hints stop
        // counting; updateGeometry then makes the parent layout ask the stack again.
        for (int i = 0; i < m_upper->count(); ++i)
            m_upper->widget(i)->setSizePolicy(QSizePolicy::Preferred, i == index
                                                                           ? QSizePolicy::Preferred
                                                                           : QSizePolicy::Ignored);
        m_upper->updateGeometry();
    });
    column->addWidget(m_upper);
    column->addSpacing(24);

    // Fixed at 200 px high; a longer log scrolls inside the field and lines wrap at the widget
    // width.
    m_log = new QPlainTextEdit(content);
    m_log->setObjectName(QStringLiteral("logField"));
    m_log->setReadOnly(true);
    m_log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_log->setFixedHeight(200);
    m_log->setFont(theme::monoFont(13));
    m_log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_log->setAccessibleName(QStringLiteral("Update log"));
    // HexArgb keeps the colours' alpha, in the #AARRGGBB form the style sheet accepts.
    m_log->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: none; background-color: %1; color: %2; }")
            .arg(theme::background.name(QColor::HexArgb), theme::muted.name(QColor::HexArgb)));
    column->addWidget(m_log);
    column->addSpacing(8);

    auto* logRow = new QHBoxLayout;
    logRow->setSpacing(4);
    // Feedback line for the copy and save buttons; it keeps its last message until the next one.
    m_logStatus = plainLabel(QString(), theme::uiFont(12), theme::muted, content);
    m_logStatus->setObjectName(QStringLiteral("logStatus"));
    m_logStatus->setWordWrap(true);
    logRow->addWidget(m_logStatus, 1);
    m_copyLog = logButton(QStringLiteral("content_copy"), QStringLiteral("COPY LOG"), content);
    m_copyLog->setObjectName(QStringLiteral("copyLogButton"));
    m_copyLog->setToolTip(QStringLiteral("Copy the whole log to the clipboard"));
    logRow->addWidget(m_copyLog);
    m_saveLog = logButton(QStringLiteral("save_alt"), QStringLiteral("SAVE LOG"), content);
    m_saveLog->setObjectName(QStringLiteral("saveLogButton"));
    m_saveLog->setToolTip(QStringLiteral("Save the log to a file"));
    logRow->addWidget(m_saveLog);
    column->addLayout(logRow);

    // The way on after a failed backup sits beside the dialog's own button, left of it.
    m_goOnWithoutBackup = parts.bar->addButton(QStringLiteral("GO ON WITHOUT BACKUP"),
                                               theme::ButtonKind::text,
                                               QStringLiteral("play_arrow"));
    m_goOnWithoutBackup->setObjectName(QStringLiteral("goOnWithoutBackupButton"));
    m_goOnWithoutBackup->setToolTip(
        QStringLiteral("Update the pad anyway. Its curves and alias may be reset by the new "
                       "firmware and cannot be restored from a backup."));
    // render shows it only after a failed backup that the holder says may be skipped.
    m_goOnWithoutBackup->hide();
    m_button = parts.bar->addButton(QStringLiteral("ABORT"), theme::ButtonKind::danger);
    m_button->setObjectName(QStringLiteral("dialogButton"));
    // The one button only accepts the dialog; runUpdateInDialog then closes the holder.
    connect(m_button, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_copyLog, &QPushButton::clicked, this, [this] {
        // Copies the whole text of the field, not just a selection.
        QApplication::clipboard()->setText(m_log->toPlainText());
        m_logStatus->setText(QStringLiteral("Log copied."));
    });
    connect(m_saveLog, &QPushButton::clicked, this, &FirmwareUpdateDialog::onSaveLog);
    connect(m_goOnWithoutBackup, &QPushButton::clicked, this, [this] {
        // Checked again at click time, since the holder's state may have changed after the last
        // render.
        if (m_cubit && m_cubit->canGoOnWithoutBackup())
            UpdateRunWatch::instance().goOnWithoutBackup(m_cubit);
    });

    // Each state change of the holder re-renders; the direct call draws the state it has before
    // any change arrives.
    if (m_cubit) {
        observe(m_cubit.get(), this, [this] { render(m_cubit->state()); });
        render(m_cubit->state());
    } else {
        // Without a holder the idle look is shown: "Step -/-", "-" and busy bars.
        render(firmware::UpdateIdle{});
    }
}

void FirmwareUpdateDialog::render(const firmware::UpdateState& state) {
    // progressOf gives the progress part of the state or null; only when it is non-null are the
    // bars' values and the log updated.
    const bool done = std::holds_alternative<UpdateDone>(state);
    const auto* failed = std::get_if<UpdateFailed>(&state);
    const UpdateInProgress* running = firmware::progressOf(state);

    m_title->setText(done ? QStringLiteral("Update done") : QStringLiteral("Updating firmware..."));
    m_doneIcon->setVisible(done);
    // Also what the window system (and whoever watches it) sees of the dialog.
    setWindowTitle(m_title->text());
    // Switching the page fires currentChanged, whose handler sizes the stack to the page shown.
    m_upper->setCurrentWidget(done ? static_cast<QWidget*>(m_doneHeader) : m_stepsPage);

    if (running && !done) {
        // E.g. step 2 of 4 reads "Step 2/4" and fills the step bar to 0.5, 500 of 1000; a
        // totalSteps of 0 gives an empty bar instead of a division by zero.
        m_stepText->setText(QStringLiteral("Step %1/%2").arg(running->step).arg(running->totalSteps));
        showFraction(m_stepBar, running->totalSteps > 0
                                    ? double(running->step) / running->totalSteps
                                    : 0.0);
        m_progressText->setText(running->stepName);
        // A negative progress is shown as a busy bar, a value from 0 to 1 as a filled fraction.
        if (running->progress < 0)
            showIndeterminate(m_progressBar);
        else
            showFraction(m_progressBar, running->progress);
    } else if (!done) {
        m_stepText->setText(QStringLiteral("Step -/-"));
        m_progressText->setText(QStringLiteral("-"));
        // A failed run freezes both bars at empty; any other state without progress, such as idle,
        // shows them busy.
        if (failed) {
            showStopped(m_stepBar);
            showStopped(m_progressBar);
        } else {
            showIndeterminate(m_stepBar);
            showIndeterminate(m_progressBar);
        }
    }

    m_failureBox->setVisible(failed != nullptr);
    // Picks the hint and decides the extra button; false whenever the run has not failed.
    const bool backupFailed = failed && failed->backupFailed;
    if (failed) {
        m_failureMessage->setText(failed->message);
        // Three hints: a failed backup, which leaves the pad unchanged; any other failure of a
        // pad; any other failure of a device that was in DFU mode already.
        if (backupFailed)
            m_failureHint->setText(
                QStringLiteral("The pad is unchanged. Check that the pad is connected and that "
                               "the data folder can be written, then try again, or go on "
                               "without a backup."));
        else
            m_failureHint->setText(
                m_forPad ? QStringLiteral("Disconnect and reconnect the pad, then try again. If "
                                          "it stays in DFU mode, it is listed as a DFU device "
                                          "for another try.")
                         : QStringLiteral("The device stays in DFU mode: reload the device list "
                                          "and try again."));
    }
    // Also needs the holder's own consent, the same check the click handler repeats.
    m_goOnWithoutBackup->setVisible(backupFailed && m_cubit && m_cubit->canGoOnWithoutBackup());

    // A failed run keeps the log it had: it is what tells where the run stopped.
    if (running)
        showLog(running->log);

    // Only a finished run turns the button into BACK with the primary look; a failed run keeps
    // ABORT with the danger look.
    const bool over = done;
    m_button->setText(over ? QStringLiteral("BACK") : QStringLiteral("ABORT"));
    theme::setButtonKind(m_button, over ? theme::ButtonKind::primary : theme::ButtonKind::danger);
    m_button->setIcon(theme::materialIcon(over ? QStringLiteral("arrow_back")
                                               : QStringLiteral("close")));
    // Closing cannot stop a write under way, and a half-written pad is worse than a wait.
    m_button->setToolTip(over ? QString()
                              : QStringLiteral("Close this window. An update already under way "
                                               "goes on in the background."));
}

// Identical text is skipped, so a re-render without new output leaves the field, its selection and
// its scroll position alone.
void FirmwareUpdateDialog::showLog(const QString& log) {
    if (log == m_shownLog)
        return;
    // A run only adds to its log: the new lines go at the end, so a long run costs the
    // same per line and a selection in the earlier lines stays.
    if (!m_shownLog.isEmpty() && log.startsWith(m_shownLog)) {
        // E.g. with "a\nb\n" shown and "a\nb\nc\n" arriving, only "c\n" is inserted at the end.
        QTextCursor end(m_log->document());
        end.movePosition(QTextCursor::End);
        end.insertText(log.mid(m_shownLog.size()));
    } else {
        // Any other change, such as a shorter log from a new run, replaces the whole text.
        m_log->setPlainText(log);
    }
    // Recorded after the field is updated, so the next call compares against what the field holds.
    m_shownLog = log;
    // The newest line stays in view.
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}

// Writes the field's plain text as UTF-8 through replaceFile; a FileWriteException becomes the
// returned message, and any other exception passes on to the caller.
std::optional<QString> FirmwareUpdateDialog::saveLogTo(const QString& path) const {
    try {
        replaceFile(path, m_log->toPlainText().toUtf8());
    } catch (const FileWriteException& error) {
        return error.message();
    }
    return std::nullopt;
}

void FirmwareUpdateDialog::onSaveLog() {
    // open() shows the chooser window-modal and returns at once, and WA_DeleteOnClose frees it
    // when it closes.
    auto* chooser = new QFileDialog(this, QStringLiteral("Save the update log"), QString(),
                                    QStringLiteral("Log files (*.log *.txt);;All files (*)"));
    chooser->setAcceptMode(QFileDialog::AcceptSave);
    // A typed name without a suffix gets ".log"; the name offered is firmware-update.log.
    chooser->setDefaultSuffix(QStringLiteral("log"));
    chooser->selectFile(QStringLiteral("firmware-update.log"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    // Runs only when a file was accepted; cancelling leaves the status line as it was.
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (const auto error = saveLogTo(path))
            m_logStatus->setText(QStringLiteral("The log was not saved. ") + *error);
        else
            m_logStatus->setText(QStringLiteral("Log saved to ") + path);
    });
    chooser->open();
}

// Coroutine: everything up to co_await runs at once, the rest only after the dialog has closed.
QCoro::Task<> runUpdateInDialog(QWidget* opener, firmware::UpdateRequest request) {
    // A pad reached over the protocol gets the pad failure hints; any DFU device gets the DFU
    // hint.
    const bool forPad = std::holds_alternative<firmware::VantrelleUpdatableDevice>(request.device);
    auto cubit = std::make_shared<firmware::UpdateCubit>(
        std::move(request.device), request.mode, std::move(request.file),
        std::move(request.onlineVersion), std::move(request.settings));
    // The holder is passed in directly, so the dialog does not need to find one above opener.
    auto* dialog = new FirmwareUpdateDialog(cubit, forPad, opener);
    // Closed with the opener's holders if the screen goes first.
    Provider::on(dialog).provide(cubit);
    UpdateRunWatch& watch = UpdateRunWatch::instance();
    // The watch is told the dialog is open before the run starts, and told it is closed right
    // after the dialog closes.
    watch.setDialogOpen(true);
    watch.start(cubit);
    // Waits for the dialog to close; its result is always true.
    co_await openDialog(dialog, &FirmwareUpdateDialog::result);
    watch.setDialogOpen(false);
    // The run goes on without being shown.
    if (!cubit->isClosed())
        cubit->close();
}

} // namespace vantrelle::console
