// The general page's settings card against the virtual pad: import with its preview, the
// refusals, and the preset library (saving, and the backup of an update put back).
#include "console/device/stepbox/dialogs/preset_name_dialog.h"
#include "console/device/stepbox/dialogs/settings_preview_dialog.h"
#include "console/device/stepbox/elements/pad_settings_card.h"
#include "console/device/stepbox/state/pad_settings_cubit.h"
#include "console/device/stepbox/view/general_view.h"
#include "device_view_support.h"
#include "devices/stepbox/backup/preset_library.h"
#include "vantrelle/core/detached.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <functional>
#include <gmock/gmock.h>

using namespace std::chrono_literals;
using namespace vantrelle::console;
using namespace vantrelle::console::testing;
using vantrelle::devices::PresetLibrary;
using vantrelle::sim::Arrow;
using vantrelle::testing::runTask;
using vantrelle::testing::spinUntil;

namespace {

// Each test keeps its presets in a folder of its own.
class PadSettingsCardTest : public ::testing::Test {
protected:
    // XDG_DATA_HOME points at this test's temporary folder so the shared data directory, with the
    // presets and backups in it, starts empty; the old value is kept for TearDown.
    void SetUp() override {
        m_previous = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    }
    // Restores the variable saved in SetUp.
    void TearDown() override { qputenv("XDG_DATA_HOME", m_previous); }

    // Null while the frame's page is not the general view.
    PadSettingsCard* card(const OpenedPadApp& pad) {
        auto* page = qobject_cast<GeneralView*>(pad.frame()->page());
        return page ? page->settingsCard() : nullptr;
    }
    // Resolved after SetUp has set XDG_DATA_HOME, so it lands under this test's folder.
    QString libraryFolder() const { return PresetLibrary::sharedDataDirectory(); }

    // A settings file of the pad as it is now, with `edit` applied to its JSON.
    QString fileOf(OpenedPadApp& pad, const std::function<void(QJsonObject&)>& edit = {}) {
        // The counter names the files pad-1.json, pad-2.json and so on, so cases in one test never
        // overwrite each other's file.
        const QString path = m_files.filePath(QStringLiteral("pad-%1.json").arg(++m_fileCount));
        // The export is awaited, so the file is complete before it is read back.
        runTask(card(pad)->cubit().exportTo(path));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        // Closed before reopening for writing; Truncate drops the old content so a shorter JSON
        // leaves no stale tail.
        file.close();
        if (edit) {
            edit(object);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QJsonDocument(object).toJson());
        }
        // Without edit, the path holds the export unchanged.
        return path;
    }

    // Moves the left curve's second point on the pad and saves it there.
    void changeLeftCurve(OpenedPadApp& pad) {
        // Index 1 is the curve's second point; saving afterwards makes the moved point the pad's
        // stored state, so a later import has something to revert.
        runTask(pad.device()->moveArrowThresholdPoint(vantrelle::devices::ArrowDirection::left,
                                                      {-0.3, 0.2}, 1));
        runTask(pad.device()->savePendingChanges(
            {vantrelle::devices::PendingChange::sensorProfile}));
    }

    // Restores send a burst of commands beside the frame's polls, on a loaded machine.
    const vantrelle::devices::testing::ScopedReplyLimit m_generous;
    // Holds the redirected data folder; m_files below holds the settings files written by fileOf.
    QTemporaryDir m_data;
    QTemporaryDir m_files;
    QByteArray m_previous;
    int m_fileCount = 0;
};

// QJsonObject values are copies, so each nested level is read, changed and written back in turn;
// editing curves[arrow] alone would leave file untouched.
void setPoints(QJsonObject& file, const char* arrow, QJsonArray points) {
    QJsonObject curves = file["curves"].toObject();
    QJsonObject curve = curves[arrow].toObject();
    curve["points"] = points;
    curves[arrow] = curve;
    file["curves"] = curves;
}

} // namespace

TEST_F(PadSettingsCardTest, AnImportShowsWhatChangesAndLeavesItPendingForUndoAndSave) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open());
    // Taken before the curve change; the later import should bring the pad back to this curve.
    const auto factoryLeft = pad.server.pad().curve(Arrow::left);
    // Exported before changeLeftCurve, so the file differs from the pad only in the left curve and
    // the edited alias.
    const QString exported = fileOf(pad, [](QJsonObject& f) { f["alias"] = "Stage left"; });
    changeLeftCurve(pad);

    // Started detached rather than awaited with runTask, since the import stays open while its
    // preview dialog waits for APPLY.
    vantrelle::startDetached(card(pad)->importFile(exported), QStringLiteral("test import"));
    ASSERT_TRUE(spinUntil([] { return visibleTopLevel<SettingsPreviewDialog>() != nullptr; }));
    auto* preview = visibleTopLevel<SettingsPreviewDialog>();
    EXPECT_EQ(preview->curveLine(vantrelle::devices::ArrowDirection::left)->text(),
              QStringLiteral("1 point moved"));
    EXPECT_EQ(preview->curveLine(vantrelle::devices::ArrowDirection::up)->text(),
              QStringLiteral("unchanged"));
    ASSERT_TRUE(preview->aliasBox());
    EXPECT_TRUE(preview->aliasBox()->isChecked()); // this pad's own file
    EXPECT_EQ(pad.server.pad().pendingChanges(), 0); // nothing sent before APPLY

    click(preview->applyButton());
    ASSERT_TRUE(spinUntil([&] { return pad.server.pad().curve(Arrow::left) == factoryLeft; }));
    ASSERT_TRUE(spinUntil([&] { return pad.server.pad().alias() == "Stage left"; }));
    // The whole mask is compared, so any extra or missing pending change fails the check.
    EXPECT_EQ(pad.server.pad().pendingChanges(), 0x05);
    // The frame's UNDO takes it all back, as for any edit.
    ASSERT_TRUE(spinUntil([&] { return pad.menuBar()->undoButton()->isVisible(); }));
    click(pad.menuBar()->undoButton());
    ASSERT_TRUE(spinUntil([&] { return pad.server.pad().pendingChanges() == 0; }));
    // Undo returns to the moved and saved left curve, not to the factory curve the import applied.
    EXPECT_NE(pad.server.pad().curve(Arrow::left), factoryLeft);
    EXPECT_EQ(pad.server.pad().alias(), QByteArray("Virtual Stepbox"));
}

TEST_F(PadSettingsCardTest, ARefusedFileIsNamedWithItsReasonAndNothingIsSent) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open());
    const struct {
        const char* name;
        std::function<void(QJsonObject&)> spoil;
        const char* reason;
    } cases[] = {
        {"another type", [](QJsonObject& f) { f["deviceType"] = "unknown"; },
         "it holds the settings of a device of type unknown, and this pad is of type stepbox"},
        {"a newer format", [](QJsonObject& f) { f["formatVersion"] = 9; }, "format version 9"},
        {"beyond the bounds",
         [](QJsonObject& f) {
             // Seventeen points, one past the limit of 16 named in the reason, spaced 0.1 apart
             // from -0.8.
             QJsonArray points;
             for (int i = 0; i < 17; ++i)
                 points.append(QJsonObject{{"position", -0.8 + 0.1 * i}, {"force", 0.5}});
             setPoints(f, "down", points);
         },
         "the down curve has 17 points; the pad keeps at most 16"},
    };
    for (const auto& c : cases) {
        // Each spoiled file starts from a fresh export, so only the spoiled field makes it differ.
        const QString file = fileOf(pad, c.spoil);
        // Awaited with runTask: a refused file opens no dialog, so the import ends by itself.
        runTask(card(pad)->importFile(file));
        EXPECT_THAT(card(pad)->statusLine()->text().toStdString(),
                    ::testing::HasSubstr(c.reason))
            << c.name;
        EXPECT_FALSE(visibleTopLevel<SettingsPreviewDialog>()) << c.name;
    }
    QFile damaged(m_files.filePath(QStringLiteral("damaged.json")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // JSON cut off mid-object, so parsing fails before any field can be checked.
    damaged.write("{\"formatVersion\": 1, \"curves\"");
    damaged.close();
    runTask(card(pad)->importFile(damaged.fileName()));
    EXPECT_THAT(card(pad)->statusLine()->text().toStdString(),
                ::testing::StartsWith("damaged.json is refused: not a settings file"));
    // None of the four refusals left anything pending on the pad.
    EXPECT_EQ(pad.server.pad().pendingChanges(), 0);
}

TEST_F(PadSettingsCardTest, APresetIsSavedByNameAndTheBackupOfAnUpdateIsPutBackInTwoClicks) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open());
    const auto factoryLeft = pad.server.pad().curve(Arrow::left);
    // The backup an update run left, as it writes it.
    vantrelle::devices::PadSettings backup =
        runTask(vantrelle::devices::readPadSettings(pad.device()));
    // Setting updateTo marks this as an update's backup; the row title then shows the pad's
    // current version and this target.
    backup.updateTo = QStringLiteral("1.3.0");
    ASSERT_TRUE(QDir(libraryFolder()).mkpath(QStringLiteral("backups")));
    vantrelle::devices::writePadSettingsFile(
        QDir(libraryFolder()).filePath(QStringLiteral("backups/stepbox-12345678-20261217-034005.json")),
        backup);
    // The backup was written behind the card's back, so its list is reloaded to pick it up.
    runTask(card(pad)->cubit().reloadPresets());

    // The alias read, the name starts as the pad's.
    ASSERT_TRUE(spinUntil([&] { return pad.menuBar()->aliasLabel()->isVisible(); }));
    click(card(pad)->savePresetButton());
    ASSERT_TRUE(spinUntil([] { return visibleTopLevel<PresetNameDialog>() != nullptr; }));
    auto* naming = visibleTopLevel<PresetNameDialog>();
    EXPECT_EQ(naming->field()->text(), QStringLiteral("Virtual Stepbox"));
    naming->field()->setText(QStringLiteral("bad/name"));
    click(naming->confirmButton());
    // The slash is refused by the dialog itself and the dialog stays for another name.
    EXPECT_EQ(naming->errorLabel()->text(), QStringLiteral("A preset's name cannot hold \"/\""));
    naming->field()->setText(QStringLiteral("Factory"));
    click(naming->confirmButton());
    // Two rows appear once the new preset is saved beside the backup.
    ASSERT_TRUE(spinUntil([&] { return card(pad)->presetRows().size() == 2; }));
    EXPECT_TRUE(QFile::exists(QDir(libraryFolder()).filePath(QStringLiteral("presets/Factory.json"))));

    changeLeftCurve(pad);
    // Row 1 is taken as the backup; the title check below confirms it.
    QWidget* backupRow = card(pad)->presetRows().at(1);
    EXPECT_EQ(backupRow->findChild<QLabel*>(QStringLiteral("presetTitle"))->text(),
              QStringLiteral("\u2068Virtual Stepbox\u2069 (12345678), before 1.2.12 → 1.3.0, 2026-12-17 03:40"));
    click(backupRow->findChild<QPushButton*>(QStringLiteral("applyPresetButton")));
    ASSERT_TRUE(spinUntil([] { return visibleTopLevel<SettingsPreviewDialog>() != nullptr; }));
    click(visibleTopLevel<SettingsPreviewDialog>()->applyButton());
    ASSERT_TRUE(spinUntil([&] { return pad.server.pad().curve(Arrow::left) == factoryLeft; }));
    EXPECT_EQ(pad.server.pad().pendingChanges(), 0x04);
    // The pad holds the last point before its answer reaches the card.
    spinUntil([&] { return !card(pad)->statusLine()->text().startsWith(QStringLiteral("Applying")); });
    EXPECT_THAT(card(pad)->statusLine()->text().toStdString(),
                ::testing::HasSubstr("applied. The changes are pending"));
}
