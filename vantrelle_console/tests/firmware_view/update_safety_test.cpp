// What keeps a pad from being left half-written: the stop before a switch without a backup
// and the user's way on from there, the log that stays after a failure, and the question
// asked when the window is closed while a pad is being written.
#include "console/app/view/app_view.h"
#include "console/firmware/dialogs/firmware_update_dialog.h"
#include "console/firmware/state/update_run_watch.h"
#include "firmware_screen_support.h"
#include "firmware_update/run/update_run.h"
#include "firmware_update/state/update_cubit.h"

#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace vantrelle;
using namespace vantrelle::console;
using namespace vantrelle::console::testing;
using namespace vantrelle::firmware;
using namespace std::chrono_literals;
using vantrelle::testing::runTask;
using vantrelle::testing::spinUntil;

namespace {

QString writeImage(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("fw.bin"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, '\x5a'));
    return path;
}

// A pad over TCP that turns into a scripted DFU device when told to jump.
struct PadAndBootloader {
    PadAndBootloader() : platform(std::make_shared<ListedDfuPlatform>()) {
        dfulink::DfuPlatform::setInstance(platform);
        EXPECT_TRUE(pad.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&pad, &sim::PadServer::bootloaderJumpRequested, &pad,
                         [this] { platform->listed = {dfuDevice(gate)}; });
    }
    ~PadAndBootloader() { dfulink::DfuPlatform::setInstance(nullptr); }

    VantrelleUpdatableDevice device() {
        const auto manager = devices::testing::loopbackDeviceManager({pad.serverPort()});
        auto found = std::dynamic_pointer_cast<devices::StepboxDevice>(
            runTask(manager->findDevice(QStringLiteral("tcp:127.0.0.1:%1").arg(pad.serverPort()))));
        EXPECT_TRUE(found);
        return runTask(VantrelleUpdatableDevice::fromDevice(found));
    }

    std::shared_ptr<ListedDfuPlatform> platform;
    std::shared_ptr<ScriptedDfuDevice::Gate> gate = std::make_shared<ScriptedDfuDevice::Gate>();
    sim::PadServer pad{sim::PadConfig{}, 1u};
};

} // namespace

TEST(UpdateSafety, AFailedBackupStopsTheRunAndTheUserMayGoOnWithoutOne) {
    PadAndBootloader target;
    QTemporaryDir data;
    // A file where the backups folder should go: no backup can be written.
    QFile blocker(data.filePath(QStringLiteral("backups")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    UpdateSettings settings;
    settings.downloadDirectory = data.path();
    auto cubit = std::make_shared<UpdateCubit>(target.device(), UpdateMode::localFile,
                                               writeImage(data), std::nullopt, settings);
    QWidget window;
    window.resize(1000, 700);
    window.show();
    auto* dialog = new FirmwareUpdateDialog(cubit, true, &window);
    dialog->open();
    UpdateRunWatch::instance().start(cubit);

    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<UpdateFailed>(cubit->state()); }, 10s));
    EXPECT_TRUE(dialog->failureBox()->isVisible());
    EXPECT_TRUE(dialog->failureMessage()->text().startsWith(
        QStringLiteral("SettingsBackupException: The pad's settings could not be backed up.")))
        << dialog->failureMessage()->text().toStdString();
    EXPECT_TRUE(dialog->failureHint()->text().contains(QStringLiteral("The pad is unchanged")));
    // The log of the run stays: it tells where the run stopped.
    EXPECT_EQ(dialog->logField()->toPlainText(), QStringLiteral("Switching to DFU mode...\n"));
    ASSERT_TRUE(dialog->goOnWithoutBackupButton()->isVisible());
    EXPECT_TRUE(spinUntil([&] { return target.pad.connectionCount() == 0; }));
    EXPECT_TRUE(target.platform->listed.isEmpty()); // never jumped

    QTest::mouseClick(dialog->goOnWithoutBackupButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<UpdateDone>(cubit->state()); }, 15s));
    EXPECT_TRUE(dialog->doneHeader()->isVisible());
    EXPECT_TRUE(dialog->logField()->toPlainText().startsWith(
        QStringLiteral("Switching to DFU mode...\nGoing on without a backup of the pad's settings.\n")));
    EXPECT_EQ(target.gate->downloads, 1);
    EXPECT_FALSE(dialog->goOnWithoutBackupButton()->isVisible());
    ASSERT_TRUE(spinUntil([] { return !UpdateRunWatch::instance().isRunning(); }));
}

TEST(UpdateSafety, TheLogOfAFailedRunStays) {
    QWidget window;
    window.show();
    auto cubit = std::make_shared<UpdateCubit>(DfuUpdatableDevice{dfuDevice()}, UpdateMode::localFile,
                                               QStringLiteral("/nonexistent.bin"), std::nullopt);
    auto* dialog = new FirmwareUpdateDialog(cubit, false, &window);
    dialog->open();
    const QString log = QStringLiteral("Opening DFU capable USB device...\nErase   [===   ]  30%\n");
    dialog->render(UpdateInProgress{2, QStringLiteral("Erasing flash"), 0.3, 4, log});
    dialog->render(UpdateFailed{QStringLiteral("Exception: Failed to download firmware to device.")});
    EXPECT_EQ(dialog->logField()->toPlainText(), log);
    EXPECT_TRUE(dialog->copyLogButton()->isEnabled());
    EXPECT_FALSE(dialog->goOnWithoutBackupButton()->isVisible());
}

// An update run of a local image, held in the middle of its write until the test opens
// the gate, beside the application's window.
struct WriteUnderWay {
    WriteUnderWay() {
        target.gate->open = false;
        cubit = std::make_shared<UpdateCubit>(DfuUpdatableDevice{dfuDevice(target.gate)},
                                              UpdateMode::localFile, writeImage(data), std::nullopt);
        UpdateRunWatch::instance().start(cubit);
    }
    PadAndBootloader target;
    ShellFixture app;
    QTemporaryDir data;
    std::shared_ptr<UpdateCubit> cubit;
};

TEST(UpdateSafety, ClosingTheWindowWhileAPadIsWrittenAsksAndKeepsRunningByDefault) {
    WriteUnderWay run;
    auto& [target, app, data, cubit] = run;
    ASSERT_TRUE(spinUntil([] { return isDeviceBeingWritten(); }, 10s));

    // Asked, not closed; Enter takes the default, which keeps the program running.
    EXPECT_FALSE(app.view->close());
    ASSERT_TRUE(spinUntil([&] { return app.view->closeQuestion() &&
                                       app.view->closeQuestion()->isVisible(); }));
    QMessageBox* question = app.view->closeQuestion();
    EXPECT_EQ(question->text(),
              QStringLiteral("A pad is being written. Closing now can leave it in DFU mode."));
    EXPECT_EQ(question->defaultButton()->text(), QStringLiteral("Keep running"));
    QTest::keyClick(question, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !app.view->closeQuestion(); }));
    EXPECT_TRUE(app.view->isVisible());

    // Escape keeps it running too; "Close anyway" closes.
    app.view->close();
    ASSERT_TRUE(spinUntil([&] { return app.view->closeQuestion() != nullptr; }));
    QTest::keyClick(app.view->closeQuestion(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !app.view->closeQuestion(); }));
    EXPECT_TRUE(app.view->isVisible());
    app.view->close();
    ASSERT_TRUE(spinUntil([&] { return app.view->closeQuestion() != nullptr; }));
    auto* closeAnyway = app.view->closeQuestion()->findChild<QPushButton*>(
        QStringLiteral("closeAnywayButton"));
    ASSERT_TRUE(closeAnyway);
    QTest::mouseClick(closeAnyway, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !app.view->isVisible(); }));
    EXPECT_TRUE(isDeviceBeingWritten()); // closing stopped nothing

    target.gate->open = true;
    ASSERT_TRUE(spinUntil([] { return !UpdateRunWatch::instance().isRunning(); }, 10s));
    EXPECT_TRUE(std::holds_alternative<UpdateDone>(cubit->state()));
}

TEST(UpdateSafety, AQuestionLeftOpenGoesWhenTheWriteEnds) {
    WriteUnderWay run;
    auto& [target, app, data, cubit] = run;
    ASSERT_TRUE(spinUntil([] { return isDeviceBeingWritten(); }, 10s));
    app.view->close();
    ASSERT_TRUE(spinUntil([&] { return app.view->closeQuestion() != nullptr; }));

    target.gate->open = true;
    ASSERT_TRUE(spinUntil([&] { return !app.view->closeQuestion(); }, 10s));
    EXPECT_TRUE(app.view->isVisible()) << "the question closed, not the window";
    ASSERT_TRUE(spinUntil([] { return !UpdateRunWatch::instance().isRunning(); }, 10s));
    EXPECT_TRUE(app.view->close()) << "nothing to ask any more";
}

TEST(UpdateSafety, ClosingTheWindowWithNoWriteUnderWayAsksNothing) {
    ShellFixture app;
    EXPECT_TRUE(app.view->close());
    EXPECT_FALSE(app.view->closeQuestion());
}
