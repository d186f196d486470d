/*
 * Drives the firmware screen through FirmwareScreen, using virtual pads, scripted DFU devices and
 * canned catalogues, and checks what the user sees. It covers the device selector's empty, loading
 * and listed states, the info cards for pads and DFU devices, the online and local update choices,
 * and an update run that goes on after its dialog closes. Most checks poll with spinUntil because
 * device listing and version fetching finish later on the event loop. The helpers at the top look
 * up the current device area on every call, because a reload replaces that area.
 */
#include "console/common/elements/expandable_card.h"
#include "console/device_list/elements/busy_indicator.h"
#include "console/firmware/dialogs/firmware_update_dialog.h"
#include "console/firmware/elements/device_info_cards.h"
#include "console/firmware/elements/device_updater_card.h"
#include "firmware_screen_support.h"
#include "firmware_update/state/choice_cubits.h"
#include "firmware_update/state/online_versions_cubit.h"
#include "firmware_update/state/online_version_select_cubit.h"
#include "vantrelle/core/detached.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryFile>

using namespace std::chrono_literals;
using namespace vantrelle::console;
using namespace vantrelle::console::testing;
using vantrelle::devices::DeviceType;
using vantrelle::firmware::UpdateMode;
using vantrelle::testing::spinFor;
using vantrelle::testing::spinUntil;

namespace {
// Dereferences the current device area, so call it only while one is shown, for example after
// loaded() has returned true.
DeviceUpdaterCard* updater(const FirmwareScreen& screen) {
    return screen.view()->deviceContent()->updaterCard();
}

// Goes through the current updater card, so it follows the area after a reload instead of keeping
// a stale pointer.
DeviceUpdaterOnlineContent* online(const FirmwareScreen& screen) {
    return updater(screen)->onlineContent();
}

// Polls because the online pane and its version dropdown appear only some time after the device
// area is built.
bool versionsShown(const FirmwareScreen& screen) {
    return spinUntil([&] { return online(screen) && online(screen)->versionDropdown(); });
}

// Collects the item texts in order, so a whole dropdown can be compared in one check.
QStringList entries(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}
} // namespace

TEST(FirmwareView, WithNothingAttachedSaysNoDeviceDetectedAndShowsNoCard) {
    // No pads and no DFU devices, so the listing is empty.
    FirmwareScreen screen(0);
    ASSERT_TRUE(spinUntil([&] {
        return screen.view() &&
               screen.selector()->emptyLabel()->text() == QStringLiteral("No device detected.");
    }));
    UpdatableDeviceSelector* selector = screen.selector();
    EXPECT_TRUE(selector->emptyLabel()->isVisible());
    // Inside the field, never above it.
    EXPECT_EQ(selector->emptyLabel()->parentWidget(), selector->dropdown());
    EXPECT_EQ(selector->dropdown()->size(), QSize(300, 48));
    EXPECT_EQ(selector->dropdown()->count(), 0);
    EXPECT_TRUE(selector->reloadButton()->isVisible());
    // With no device there is no device area and neither card.
    EXPECT_FALSE(screen.view()->deviceContent());
    EXPECT_FALSE(screen.view()->findChild<VantrelleDeviceInfoCard*>());
    EXPECT_FALSE(screen.view()->findChild<DeviceUpdaterCard*>());
}

TEST(FirmwareView, ReloadEmptiesTheListForAQuarterSecondAndStartsTheDeviceAreaAnew) {
    // One pad plus a catalogue, so the online pane has something to fetch again after the reload.
    FirmwareScreen screen(1, {}, {release(1, 9, 0, true)});
    ASSERT_TRUE(screen.loaded());
    EXPECT_EQ(screen.selector()->dropdown()->itemText(0), QStringLiteral("Stepbox / Virtual Stepbox"));
    // Choices the reload must forget.
    QPointer<DeviceSelectedContent> before = screen.view()->deviceContent();
    updater(screen)->localButton()->click();
    ASSERT_TRUE(updater(screen)->localContent());
    updater(screen)->localContent()->fileCubit().select(QStringLiteral("/tmp/app.bin"));

    UpdatableDeviceSelector* selector = screen.selector();
    QElapsedTimer clock;
    clock.start();
    // The checks that follow run right after the click without spinning, so the list is emptied
    // and the loading state shown while the click is handled.
    QTest::mouseClick(selector->reloadButton(), Qt::LeftButton);
    EXPECT_EQ(selector->emptyLabel()->text(), QStringLiteral("Loading..."));
    EXPECT_TRUE(selector->emptyLabel()->isVisible());
    EXPECT_EQ(selector->dropdown()->count(), 0);
    EXPECT_FALSE(selector->reloadButton()->isVisible());
    EXPECT_TRUE(selector->busyMark()->isVisible());
    EXPECT_TRUE(selector->busyMark()->isSpinning());
    EXPECT_FALSE(screen.view()->deviceContent());

    ASSERT_TRUE(spinUntil([&] { return selector->dropdown()->count() > 0; }));
    // The list comes back no sooner than 250 ms after the click.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_FALSE(selector->emptyLabel()->isVisible());
    EXPECT_TRUE(selector->reloadButton()->isVisible());
    ASSERT_TRUE(screen.view()->deviceContent());
    ASSERT_TRUE(spinUntil([&] { return !before; })); // the old area is gone for good
    // Mode is back to its default, online version, although local file was chosen before the
    // reload.
    EXPECT_EQ(updater(screen)->modeCubit().state(), UpdateMode::onlineVersion);
    EXPECT_TRUE(updater(screen)->onlineButton()->isChecked());
    EXPECT_TRUE(versionsShown(screen)); // fetched again
}

TEST(FirmwareView, FirmwareVersionIsMarkedAgainstTheNewestReleaseOfItsType) {
    // The virtual pad runs 1.2.12.
    const struct {
        QList<vantrelle::devices::OnlineVersion> versions;
        QString status; // empty: no mark
        QColor color;
    } cases[] = {
        {{release(1, 2, 12, true), release(1, 0, 0, false)}, "upToDate", QColor(0x00, 0xFF, 0x00)},
        {{release(1, 5, 0, true), release(1, 2, 12, false)}, "updateAvailable",
         QColor(0xFF, 0xB8, 0x0D)},
        {{release(9, 0, 0, true, DeviceType::unknown)}, QString(), QColor()},
        {{}, QString(), QColor()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        // A new screen per case, so no catalogue state carries over between cases.
        FirmwareScreen screen(1, {}, c.versions);
        ASSERT_TRUE(screen.loaded());
        auto* card = screen.view()->findChild<VantrelleDeviceInfoCard*>();
        ASSERT_TRUE(card);
        // Waits for a successful load even in the no-mark cases, so a missing mark is checked
        // after the catalogue arrives, not before.
        ASSERT_TRUE(spinUntil([&] {
            return std::holds_alternative<vantrelle::firmware::OnlineVersionsLoadSuccess>(
                screen.view()->deviceContent()->versionsCubit().state());
        }));
        // A short extra spin lets the card react to the loaded state before its icon is read.
        spinFor(20ms);
        EXPECT_EQ(card->versionText()->text(), QStringLiteral("v1.2.12"));
        EXPECT_EQ(card->statusIcon()->isVisible(), !c.status.isEmpty());
        if (!c.status.isEmpty()) {
            EXPECT_EQ(card->statusIcon()->property("status").toString(), c.status);
            EXPECT_EQ(card->statusIcon()->property("color").value<QColor>(), c.color);
        }
        auto* frame = card->findChild<ExpandableCard*>();
        // Equal minimum and maximum heights keep the card frame at a fixed 260 pixels.
        EXPECT_EQ(frame->minimumHeight(), 260);
        EXPECT_EQ(frame->maximumHeight(), 260);
        EXPECT_EQ(frame->maximumWidth(), 680);
    }
}

TEST(FirmwareView, AFailedCatalogueSaysSoAndLeavesTheVersionUnmarked) {
    FirmwareScreen screen(1);
    // The catalogue of this fixture fails.
    screen.app.reset();
    screen.app.emplace(vantrelle::devices::testing::loopbackDeviceManager(
                           {screen.servers[0]->serverPort()}),
                       std::make_shared<CannedRepository>(QList<vantrelle::devices::OnlineVersion>{},
                                                          true));
    screen.app->router().go(QStringLiteral("/firmware"));
    ASSERT_TRUE(screen.loaded());
    ASSERT_TRUE(spinUntil([&] { return online(screen)->errorView()->isVisible(); }));
    auto* error = online(screen)->errorView()->findChild<QLabel*>();
    EXPECT_EQ(error->text(), QStringLiteral("Failed to load online versions."));
    // The error view offers no reload button in the online pane.
    EXPECT_FALSE(online(screen)->reloadButton());
    EXPECT_FALSE(screen.view()->findChild<VantrelleDeviceInfoCard*>()->statusIcon()->isVisible());
}

TEST(FirmwareView, LatestReleaseIsPreselectedAndAMissingTypeLeavesNothingToUpdate) {
    {
        FirmwareScreen screen(1, {}, {release(1, 9, 0, true), release(1, 2, 0, false)});
        ASSERT_TRUE(screen.loaded());
        ASSERT_TRUE(versionsShown(screen));
        QComboBox* versions = online(screen)->versionDropdown();
        // The latest release comes first, marked as such, and is preselected.
        EXPECT_EQ(entries(versions), QStringList({"v1.9.0 (Latest)", "v1.2.0"}));
        EXPECT_EQ(versions->currentIndex(), 0);
        EXPECT_TRUE(online(screen)->updateButton()->isEnabled());
        // A pad's model is known: no model chooser.
        EXPECT_FALSE(online(screen)->modelDropdown()->isVisibleTo(screen.view()));
        // The select cubit follows the dropdown at once, so no spin is needed before reading it.
        versions->setCurrentIndex(1);
        EXPECT_EQ(online(screen)->selectCubit()->state().version, release(1, 2, 0, false));
    }
    {
        // The only release is of unknown type, so nothing matches the pad: the list is empty and
        // update is disabled.
        FirmwareScreen screen(1, {}, {release(2, 0, 0, true, DeviceType::unknown)});
        ASSERT_TRUE(screen.loaded());
        ASSERT_TRUE(versionsShown(screen));
        EXPECT_EQ(online(screen)->versionDropdown()->count(), 0);
        EXPECT_FALSE(online(screen)->updateButton()->isEnabled());
    }
}

TEST(FirmwareView, ADeviceInDfuModeGetsItsPropertiesAndTheModelChooserWhileTheChoicesStay) {
    // The selector lists the pad first and the DFU device second.
    FirmwareScreen screen(1, {dfuDevice()}, {release(1, 9, 0, true), release(1, 2, 0, false)});
    ASSERT_TRUE(screen.loaded());
    // loaded() returns as soon as the first entry appears, so this waits for both.
    ASSERT_TRUE(spinUntil([&] { return screen.selector()->dropdown()->count() == 2; }));
    EXPECT_EQ(screen.selector()->dropdown()->itemText(1), QStringLiteral("DFU Device [0483:df11] ALT: 0"));
    ASSERT_TRUE(versionsShown(screen));
    DeviceUpdaterOnlineContent* content = online(screen);
    // Picks the older release for the pad before switching, to show that the choice survives
    // switching.
    online(screen)->versionDropdown()->setCurrentIndex(1);

    screen.selector()->dropdown()->setCurrentIndex(1);
    auto* card = screen.view()->findChild<DfuDeviceInfoCard*>();
    ASSERT_TRUE(card);
    spinFor(20ms);
    EXPECT_FALSE(screen.view()->findChild<VantrelleDeviceInfoCard*>());
    // Vendor and product IDs appear as four hex digits without a prefix. The serial appears
    // exactly as given, tags included.
    const std::pair<QString, QString> expected[] = {
        {"VENDOR ID", "0483"}, {"PRODUCT ID", "df11"}, {"CONFIGURATION", "1"},
        {"ALT SETTING", "0"},  {"INTERFACE", "0"},     {"SERIAL", "<b>3574364C3034</b>"},
    };
    for (const auto& [caption, value] : expected)
        EXPECT_EQ(card->valueOf(caption), value) << caption.toStdString();
    // The serial label is plain text, so its tags are not rendered as markup.
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("SERIAL"))->textFormat(), Qt::PlainText);
    EXPECT_EQ(card->rowCount(), 1);
    // At its natural width the card fits all six values in one row; at 300 pixels they wrap into
    // three rows.
    card->resize(300, card->height());
    EXPECT_EQ(card->rowCount(), 3);

    // The same holders: the version picked for the pad stays.
    EXPECT_EQ(online(screen), content);
    EXPECT_TRUE(online(screen)->modelDropdown()->isVisibleTo(screen.view()));
    // Both releases are of type stepbox, and the chooser offers only Stepbox.
    EXPECT_EQ(entries(online(screen)->modelDropdown()), QStringList({"Stepbox"}));
    EXPECT_EQ(online(screen)->versionDropdown()->currentText(), QStringLiteral("v1.2.0"));

    // Back to the pad, whose model is known, so the chooser hides again.
    screen.selector()->dropdown()->setCurrentIndex(0);
    EXPECT_FALSE(online(screen)->modelDropdown()->isVisibleTo(screen.view()));
}

TEST(FirmwareView, LocalFileNeedsAFileBeforeUpdateIsOffered) {
    FirmwareScreen screen(1, {}, {release(1, 9, 0, true)});
    ASSERT_TRUE(screen.loaded());
    QTest::mouseClick(updater(screen)->localButton(), Qt::LeftButton);
    DeviceUpdaterLocalContent* local = updater(screen)->localContent();
    ASSERT_TRUE(local);
    EXPECT_EQ(updater(screen)->modeCubit().state(), UpdateMode::localFile);
    // Local mode starts with no file, so update is disabled until one is chosen.
    EXPECT_TRUE(local->pathField()->text().isEmpty());
    EXPECT_EQ(local->pathField()->placeholderText(), QStringLiteral("No file selected"));
    EXPECT_TRUE(local->pathField()->isReadOnly());
    EXPECT_FALSE(local->updateButton()->isEnabled());
    EXPECT_TRUE(local->infoIcon()->toolTip().contains("runs on the device"));

    // Selects through the cubit rather than the dialog; the field shows the path as written, tags
    // included.
    local->fileCubit().select(QStringLiteral("/tmp/<i>app</i>.hex"));
    EXPECT_EQ(local->pathField()->text(), QStringLiteral("/tmp/<i>app</i>.hex"));
    EXPECT_TRUE(local->updateButton()->isEnabled());

    // The browse dialog is opened, not run, and offers only images.
    QTest::mouseClick(local->browseButton(), Qt::LeftButton);
    // Found by object name among the local content's children; it is only shown, so the test keeps
    // control here.
    auto* chooser = local->findChild<QFileDialog*>(QStringLiteral("firmwareFileDialog"));
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(chooser->nameFilters(), QStringList({"Firmware files (*.bin *.hex)"}));
    // Rejecting the dialog keeps the earlier selection.
    chooser->reject();
    EXPECT_EQ(local->fileCubit().state(), QStringLiteral("/tmp/<i>app</i>.hex"));
}

TEST(FirmwareView, AClosedDialogLeavesItsRunGoingAndHoldsBackUpdateUntilItEnds) {
    // A closed gate holds the download after its Erasing report until the test opens it.
    auto gate = std::make_shared<ScriptedDfuDevice::Gate>();
    gate->open = false;
    // With no pads, the DFU device is the only entry and is selected once the list loads.
    FirmwareScreen screen(0, {dfuDevice(gate)}, {release(1, 9, 0, true)});
    ASSERT_TRUE(screen.loaded());
    QTemporaryFile image;
    ASSERT_TRUE(image.open());
    // 256 bytes of filler; the scripted download never uses its path argument.
    image.write(QByteArray(256, '\x5a'));
    image.flush();
    updater(screen)->localButton()->click();
    DeviceUpdaterLocalContent* local = updater(screen)->localContent();
    local->fileCubit().select(image.fileName());
    QTest::mouseClick(local->updateButton(), Qt::LeftButton);

    FirmwareUpdateDialog* dialog = visibleTopLevel<FirmwareUpdateDialog>();
    ASSERT_TRUE(dialog);
    // Device step 1, Erasing at fraction 0.5, appears as Erasing flash and Step 2/4 with the
    // progress bar half full.
    ASSERT_TRUE(spinUntil([&] { return dialog->progressText()->text() == QStringLiteral("Erasing flash"); }));
    EXPECT_EQ(dialog->stepText()->text(), QStringLiteral("Step 2/4"));
    // Value times two equal to the maximum checks half full without depending on the bar's range.
    EXPECT_EQ(dialog->progressBar()->value() * 2, dialog->progressBar()->maximum());

    // Escape does not close it; its button does, and the run goes on.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    // The QPointer turns null only when the dialog is deleted, so this shows the button deletes
    // the dialog and does not just hide it.
    QPointer<FirmwareUpdateDialog> guard(dialog);
    QTest::mouseClick(dialog->button(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !guard; }));
    EXPECT_TRUE(screen.view()->backgroundRunNote()->isVisible());
    // While the held run continues, update stays disabled and no second download has started.
    EXPECT_FALSE(local->updateButton()->isEnabled());
    EXPECT_EQ(gate->downloads, 1);

    // Opening the gate lets the held download report its last step and finish; the note then hides
    // and update is offered again.
    gate->open = true;
    ASSERT_TRUE(spinUntil([&] { return !screen.view()->backgroundRunNote()->isVisible(); }));
    EXPECT_TRUE(local->updateButton()->isEnabled());
    // No detached task is left running once the run has ended.
    EXPECT_EQ(vantrelle::detachedTasksRunning(), 0);
}

TEST(FirmwareView, LeavingTheScreenDuringTheListDelayIsSafe) {
    FirmwareScreen screen(1, {}, {release(1, 9, 0, true)});
    ASSERT_TRUE(screen.loaded());
    QTest::mouseClick(screen.selector()->reloadButton(), Qt::LeftButton);
    // Leaves the screen while the reload's delay is pending, then spins 400 ms, past the 250 ms
    // delay, so the delayed refill fires with the screen already gone.
    screen.app->router().go(QStringLiteral("/settings"));
    spinFor(400ms);
    EXPECT_FALSE(screen.view());
}
