/*
 * Checks FirmwareUpdateDialog on its own by feeding it update states through render() instead of
 * running an update. DialogHost provides an UpdateCubit on a window through Provider before
 * creating the dialog as that window's child. The cubit's run is never started, so the dialog
 * shows whichever state the test rendered last. The cases cover step and progress display, the log
 * field and its copy and save actions, the done header, the failure text for pad and DFU targets,
 * and how the dialog closes.
 */
#include "console/firmware/dialogs/firmware_update_dialog.h"
#include "firmware_screen_support.h"
#include "firmware_update/state/update_cubit.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

using namespace vantrelle::console;
using namespace vantrelle::console::testing;
using namespace vantrelle::firmware;
using vantrelle::testing::spinFor;
using vantrelle::testing::spinUntil;

namespace {
// Qt shows a busy bar, with no fill, when minimum and maximum are both 0.
bool indeterminate(const QProgressBar* bar) {
    return bar->minimum() == 0 && bar->maximum() == 0;
}

// Filled fraction, for example value 2 of maximum 5 gives 0.4; meant for a determinate bar.
double filled(const QProgressBar* bar) {
    return double(bar->value()) / bar->maximum();
}

// The dialog over an idle holder whose run is never started; states are shown directly.
struct DialogHost {
    // forPad is passed to the dialog and selects the failure hint: reconnecting the pad, or a
    // device left in DFU mode.
    explicit DialogHost(bool forPad = true) {
        window.resize(800, 600);
        window.show();
        // The path does not exist, which does not matter because the run is never started.
        cubit = std::make_shared<UpdateCubit>(DfuUpdatableDevice{dfuDevice()}, UpdateMode::localFile,
                                              QStringLiteral("/nonexistent.bin"), std::nullopt);
        Provider::on(&window).provide(cubit);
        dialog = new FirmwareUpdateDialog(forPad, &window);
        // QDialog::open() shows it window-modal and returns at once, unlike exec().
        dialog->open();
    }
    QWidget window;
    std::shared_ptr<UpdateCubit> cubit;
    FirmwareUpdateDialog* dialog;
};

// A log in the form a run writes, ending with a newline; tests compare the field with it exactly.
const QString kLog = QStringLiteral("Downloading firmware from https://x/fw.bin...\n"
                                    "Switching to DFU mode...\n"
                                    "Opening DFU capable USB device...\n");
} // namespace

TEST(FirmwareUpdateDialog, ShowsTheStepOfHowManyAndHowFarTheStepIs) {
    DialogHost host;
    FirmwareUpdateDialog* d = host.dialog;
    // Before the first report.
    EXPECT_EQ(d->titleText()->text(), QStringLiteral("Updating firmware..."));
    EXPECT_EQ(d->stepText()->text(), QStringLiteral("Step -/-"));
    EXPECT_EQ(d->progressText()->text(), QStringLiteral("-"));
    // Both bars are busy before any report.
    EXPECT_TRUE(indeterminate(d->stepBar()));
    EXPECT_TRUE(indeterminate(d->progressBar()));
    EXPECT_EQ(d->button()->text(), QStringLiteral("ABORT"));
    EXPECT_EQ(d->button()->property("kind").toString(), QStringLiteral("danger"));

    // A fraction of -1.0 keeps the progress bar busy; the step text reads the current step of the
    // total.
    d->render(UpdateInProgress{1, QStringLiteral("Switching to DFU mode"), -1.0, 5, kLog});
    EXPECT_EQ(d->stepText()->text(), QStringLiteral("Step 1/5"));
    EXPECT_EQ(d->progressText()->text(), QStringLiteral("Switching to DFU mode"));
    EXPECT_TRUE(indeterminate(d->progressBar()));

    d->render(UpdateInProgress{2, QStringLiteral("Initializing updater"), 0.0, 5, kLog});
    EXPECT_EQ(d->stepText()->text(), QStringLiteral("Step 2/5"));
    // The step bar fills to step over total: 2 of 5 gives 0.4.
    EXPECT_DOUBLE_EQ(filled(d->stepBar()), 0.4);
    EXPECT_EQ(d->progressText()->text(), QStringLiteral("Initializing updater"));

    d->render(UpdateInProgress{3, QStringLiteral("Erasing flash"), 0.5, 5, kLog});
    // A fraction of 0.5 fills the progress bar halfway.
    EXPECT_DOUBLE_EQ(filled(d->progressBar()), 0.5);
    EXPECT_FALSE(d->failureBox()->isVisible());
    EXPECT_FALSE(d->doneHeader()->isVisible());
    EXPECT_EQ(d->logField()->toPlainText(), kLog);
}

TEST(FirmwareUpdateDialog, LogUsesTheMonospacedFontAndFollowsItsEnd) {
    DialogHost host;
    QPlainTextEdit* log = host.dialog->logField();
    EXPECT_EQ(log->height(), 200);
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(log->font().pixelSize(), 13);
    QString text;
    // Each render passes the whole log so far with one more line, 200 renders in all.
    for (int i = 0; i < 200; ++i) {
        text += QStringLiteral("Download [=====] %1%\n").arg(i);
        host.dialog->render(UpdateInProgress{4, QStringLiteral("Writing firmware"), i / 200.0, 5, text});
    }
    // Each render only added a line: the field holds the run's log to the last character.
    EXPECT_EQ(log->toPlainText(), text);
    QScrollBar* bar = log->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    // After the last render the view is scrolled to its end.
    EXPECT_EQ(bar->value(), bar->maximum());

    QTest::mouseClick(host.dialog->copyLogButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), log->toPlainText());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("update.log"));
    // saveLogTo yields false when the file is written and true when it is not, as with the missing
    // directory below.
    EXPECT_FALSE(host.dialog->saveLogTo(path));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), log->toPlainText());
    EXPECT_TRUE(host.dialog->saveLogTo(dir.filePath(QStringLiteral("missing/update.log"))));
}

TEST(FirmwareUpdateDialog, DoneShowsTheReconnectHeaderKeepsTheLogAndOffersBack) {
    DialogHost host;
    FirmwareUpdateDialog* d = host.dialog;
    // UpdateDone wraps the final progress state, and its log stays in the field.
    d->render(UpdateDone{{5, QStringLiteral("Update done"), 1.0, 5, kLog}});
    EXPECT_EQ(d->titleText()->text(), QStringLiteral("Update done"));
    EXPECT_TRUE(d->doneIcon()->isVisible());
    EXPECT_TRUE(d->doneHeader()->isVisible());
    EXPECT_FALSE(d->stepText()->isVisible());
    EXPECT_FALSE(d->progressBar()->isVisible());
    EXPECT_EQ(d->logField()->toPlainText(), kLog);
    EXPECT_EQ(d->button()->text(), QStringLiteral("BACK"));
    EXPECT_EQ(d->button()->property("kind").toString(), QStringLiteral("primary"));

    // The icon blinks once a second while the header is shown.
    EXPECT_TRUE(d->doneHeader()->isBlinking());
    EXPECT_TRUE(d->doneHeader()->showsBrightIcon());
    // Waits up to 3 s for the icon to dim and up to 3 s more for it to brighten again: one full
    // blink.
    ASSERT_TRUE(spinUntil([&] { return !d->doneHeader()->showsBrightIcon(); }, std::chrono::seconds(3)));
    ASSERT_TRUE(spinUntil([&] { return d->doneHeader()->showsBrightIcon(); }, std::chrono::seconds(3)));
    // Hiding the dialog stops the blinking.
    d->hide();
    EXPECT_FALSE(d->doneHeader()->isBlinking());
}

TEST(FirmwareUpdateDialog, AFailedRunStopsItsBarsAndSaysWhyAndWhatToDo) {
    const struct {
        bool forPad;
        QString hint;
    } cases[] = {{true, QStringLiteral("reconnect the pad")}, {false, QStringLiteral("stays in DFU mode")}};
    for (const auto& c : cases) {
        DialogHost host(c.forPad);
        FirmwareUpdateDialog* d = host.dialog;
        d->render(UpdateInProgress{3, QStringLiteral("Erasing flash"), 0.5, 5, kLog});
        // The reason contains tags, to check the message is shown as plain, selectable text.
        const QString reason = QStringLiteral("Failed to download firmware to device. Error: <b>LIBUSB</b>");
        d->render(UpdateFailed{reason});
        // A failure resets the title, step and progress texts to their initial values, while the
        // failure box shows the reason.
        EXPECT_EQ(d->titleText()->text(), QStringLiteral("Updating firmware..."));
        EXPECT_EQ(d->stepText()->text(), QStringLiteral("Step -/-"));
        EXPECT_EQ(d->progressText()->text(), QStringLiteral("-"));
        // Both bars leave busy mode, and the progress bar drops to 0 instead of staying at half.
        EXPECT_FALSE(indeterminate(d->stepBar()));
        EXPECT_FALSE(indeterminate(d->progressBar()));
        EXPECT_EQ(d->progressBar()->value(), 0);
        EXPECT_TRUE(d->failureBox()->isVisible());
        EXPECT_EQ(d->failureMessage()->text(), reason);
        EXPECT_EQ(d->failureMessage()->textFormat(), Qt::PlainText);
        EXPECT_TRUE(d->failureMessage()->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_TRUE(d->failureHint()->text().contains(c.hint, Qt::CaseInsensitive))
            << d->failureHint()->text().toStdString();
        // After a failure the button still reads ABORT.
        EXPECT_EQ(d->button()->text(), QStringLiteral("ABORT"));
    }
}

TEST(FirmwareUpdateDialog, EscapeDoesNotCloseItButItsButtonDoes) {
    DialogHost host;
    QTest::keyClick(host.dialog, Qt::Key_Escape);
    EXPECT_TRUE(host.dialog->isVisible());
    QTest::mouseClick(host.dialog->button(), Qt::LeftButton);
    // The button hides the dialog at once, with no event spin needed.
    EXPECT_FALSE(host.dialog->isVisible());
}
