/*
 * Drives the stepbox general page against a virtual pad through OpenedPadApp: the card layout's
 * width breakpoint, the alias dialog's validation, renaming, cancelling and the focus return, a
 * pad-supplied alias shown literally, and the firmware card's comparison with a canned latest
 * version and its fetch failure. Each test opens the pad first, reaches widgets through the
 * GeneralView page's accessors, and waits with spinUntil, because the pad's replies reach the
 * widgets asynchronously.
 */
#include "console/common/elements/breakpoint_box.h"
#include "console/device/stepbox/dialogs/device_alias_change_dialog.h"
#include "console/device/stepbox/state/device_latest_firmware_cubit.h"
#include "console/device/stepbox/view/general_view.h"
#include "device_view_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace std::chrono_literals;
using namespace vantrelle::console;
using namespace vantrelle::console::testing;
using vantrelle::devices::DeviceType;
using vantrelle::devices::OnlineVersion;
using vantrelle::testing::spinUntil;

namespace {
// Yields null when the frame's current page is not a GeneralView, so callers rely on open() having
// reached the general page first.
GeneralView* general(const OpenedPadApp& pad) {
    return qobject_cast<GeneralView*>(pad.frame()->page());
}

// Only the three version numbers vary between firmware cases; the card compares them with the
// virtual pad's own version.
OnlineVersion latest(int major, int minor, int patch) {
    return OnlineVersion(major, minor, patch, DeviceType::stepbox,
                         QStringLiteral("https://example.invalid/fw.bin"), true, 1024,
                         QStringLiteral("00"));
}

// Returns null if the edit button never becomes enabled and visible within spinUntil's wait, or if
// the click opens no visible alias dialog; callers assert on the result.
DeviceAliasChangeDialog* openAliasDialog(OpenedPadApp& pad) {
    QPushButton* edit = general(pad)->infoCard()->editButton();
    if (!spinUntil([&] { return edit->isEnabled() && edit->isVisible(); }))
        return nullptr;
    click(edit);
    return visibleTopLevel<DeviceAliasChangeDialog>();
}
} // namespace

// 799 and 800 straddle the breakpoint: below 800 the two cards stack and the box is 616 px tall,
// from 800 up they sit side by side at 300 px.
TEST(GeneralView, TheCardsStackBelowEightHundredAndSitSideBySideFromIt) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open());
    auto* cards = general(pad)->findChild<BreakpointBox*>(QStringLiteral("generalCards"));
    ASSERT_TRUE(cards);
    cards->resize(799, cards->height());
    EXPECT_FALSE(general(pad)->isWide());
    EXPECT_EQ(cards->height(), 616);
    cards->resize(800, cards->height());
    EXPECT_TRUE(general(pad)->isWide());
    EXPECT_EQ(cards->height(), 300);
}

// validate returns the error text, or nullopt when accepted. A lone high surrogate (0xD800) has no
// UTF-8 encoding, so it is refused; fifteen é are 30 UTF-8 bytes, exactly the limit, so they pass.
TEST(GeneralView, AliasValidationRefusesEmptyAndUnencodableText) {
    const struct {
        QString text;
        std::optional<QString> error;
    } cases[] = {
        {QString(), QStringLiteral("Alias cannot be empty")},
        {QString(QChar(0xD800)) + u'x', QStringLiteral("Alias contains invalid characters")},
        {QStringLiteral("  Stage left "), std::nullopt}, // spaces are part of the alias
        {QString(15, QChar(0xE9)), std::nullopt},
    };
    // The streamed text names the failing case in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(DeviceAliasChangeDialog::validate(c.text), c.error) << c.text.toStdString();
}

TEST(GeneralView, RenamingThePadShowsTheNewNameInTheCardAndTheBar) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open());
    auto* dialog = openAliasDialog(pad);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("Virtual Stepbox"));

    // Empty: refused, and the dialog stays.
    dialog->field()->clear();
    click(dialog->changeButton());
    EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("Alias cannot be empty"));
    EXPECT_TRUE(dialog->isVisible());

    // Thirty bytes fill the field; a thirty-first is refused, whatever the letters.
    typeText(dialog->field(), QString(14, QChar(0xE9)) + QStringLiteral("ab"));
    // Fourteen é at two UTF-8 bytes each make 28, plus "ab" makes 30, so the counter shows bytes,
    // not characters (16).
    EXPECT_EQ(dialog->counter()->text(), QStringLiteral("30/30"));
    typeText(dialog->field(), QStringLiteral("c"));
    EXPECT_EQ(dialog->field()->text().toUtf8().size(), 30);
    // The alias is read back from the field rather than rebuilt, so later comparisons use exactly
    // what the field kept.
    const QString alias = dialog->field()->text();

    click(dialog->changeButton());
    // The pad stores its alias as bytes, hence the comparison through toUtf8.
    ASSERT_TRUE(spinUntil([&] { return pad.server.pad().alias() == alias.toUtf8(); }));
    // In the bar's line the alias is a bidirectional isolate (FSI ... PDI).
    const QString inBar = QStringLiteral("/ \u2068") + alias + QStringLiteral("\u2069");
    ASSERT_TRUE(spinUntil([&] { return pad.menuBar()->aliasLabel()->text() == inBar; }));
    EXPECT_EQ(general(pad)->infoCard()->aliasText()->text(), alias);
    // The button may already be visible; otherwise wait for it, showing the rename left a change
    // the frame can undo.
    EXPECT_TRUE(pad.menuBar()->undoButton()->isVisible() ||
                spinUntil([&] { return pad.menuBar()->undoButton()->isVisible(); }));
}

// Enter in the dialog after a rename from the keyboard: the focus comes back to the edit
// button, and the page does not jump to another button while the alias is read again.
TEST(GeneralView, RenamingKeepsTheFocusOnTheEditButton) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open());
    // Keyboard focus only lands in the active window, so the window is activated before focus is
    // set and checked.
    QWidget* window = general(pad)->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QPushButton* edit = general(pad)->infoCard()->editButton();
    ASSERT_TRUE(spinUntil([&] { return edit->isEnabled() && edit->isVisible(); }));
    edit->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(edit->hasFocus());

    click(edit);
    auto* dialog = visibleTopLevel<DeviceAliasChangeDialog>();
    ASSERT_TRUE(dialog);
    dialog->field()->setText(QStringLiteral("Stage right"));
    click(dialog->changeButton());
    ASSERT_TRUE(spinUntil([&] { return pad.server.pad().alias() == "Stage right"; }));
    ASSERT_TRUE(spinUntil([&] {
        return general(pad)->infoCard()->aliasText()->text() == QStringLiteral("Stage right");
    }));
    // The alias dialog was its own top-level window; the main window is activated again before the
    // focus is checked.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // On failure the message names whichever widget ended up with the focus.
    EXPECT_TRUE(spinUntil([&] { return edit->hasFocus(); }))
        << "focus is on " << (QApplication::focusWidget()
                                  ? QApplication::focusWidget()->objectName().toStdString()
                                  : std::string("nothing"));
}

TEST(GeneralView, CancellingTheAliasDialogSendsNothing) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open());
    auto* dialog = openAliasDialog(pad);
    ASSERT_TRUE(dialog);
    // Plain ASCII, so QTest::keyClicks suffices here instead of typeText.
    QTest::keyClicks(dialog->field(), QStringLiteral("zzz"));
    click(dialog->cancelButton());
    // Two polls after the cancel prove nothing was sent in between, since commands reach the pad
    // in order.
    ASSERT_TRUE(padPolled(pad.server));
    EXPECT_EQ(pad.server.pad().alias(), QByteArray("Virtual Stepbox"));
    EXPECT_EQ(pad.server.pad().pendingChanges(), 0);
    EXPECT_FALSE(visibleTopLevel<DeviceAliasChangeDialog>());
}

TEST(GeneralView, AliasFromThePadIsShownAsPlainText) {
    vantrelle::sim::PadConfig config;
    // Markup in the pad's alias must appear as literal text; both labels are checked for PlainText
    // so Qt's rich-text auto-detection cannot render it.
    config.alias = QStringLiteral("<b>x</b>");
    OpenedPadApp pad({}, config);
    ASSERT_TRUE(pad.open());
    QLabel* text = general(pad)->infoCard()->aliasText();
    ASSERT_TRUE(spinUntil([&] { return text->text() == QStringLiteral("<b>x</b>"); }));
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(pad.menuBar()->aliasLabel()->textFormat(), Qt::PlainText);
}

TEST(GeneralView, FirmwareCardMarksTheVersionAgainstTheLatestOne) {
    // The virtual pad runs 1.2.12.
    const struct {
        OnlineVersion latest;
        bool updateOffered;
    } cases[] = {{latest(1, 2, 12), false}, {latest(1, 3, 0), true},
                 // A pad ahead of the catalogue (a test build) is offered no downgrade.
                 {latest(1, 2, 9), false}};
    for (const auto& c : cases) {
        // A fresh app per case, whose canned repository answers with this case's latest version.
        OpenedPadApp pad({c.latest});
        ASSERT_TRUE(pad.open());
        DeviceFirmwareCard* card = general(pad)->firmwareCard();
        // While fetching, no status mark and no button.
        EXPECT_TRUE(std::holds_alternative<DeviceLatestFirmwareLoadInProgress>(card->cubit().state()));
        EXPECT_FALSE(card->currentStatusIcon()->isVisible());
        ASSERT_TRUE(spinUntil([&] { return card->currentStatusIcon()->isVisible(); }));
        // The latest line is the catalogue version prefixed with v, e.g. v1.3.0.
        EXPECT_EQ(card->latestText()->text(), u'v' + c.latest.toString());
        EXPECT_EQ(card->updateButton()->isVisible(), c.updateOffered);
        EXPECT_EQ(card->currentStatusIcon()->toolTip().contains(QStringLiteral("newer")),
                  c.updateOffered);
        // Only a case that offers the update clicks it, and the button leads to the firmware
        // route.
        if (c.updateOffered) {
            click(card->updateButton());
            EXPECT_EQ(pad.app.router().current().location, QStringLiteral("/firmware"));
        }
    }
}

TEST(GeneralView, AFailedFetchSaysSoAndRefreshTriesAgain) {
    // With no latest version given to the canned repository, the fetch ends in failure.
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open());
    DeviceFirmwareCard* card = general(pad)->firmwareCard();
    ASSERT_TRUE(spinUntil([&] { return card->latestText()->text() == QStringLiteral("Failed to fetch"); }));
    EXPECT_FALSE(card->currentStatusIcon()->isVisible());
    click(card->refreshButton());
    // The click puts the cubit back into loading at once, so the state is checked without waiting.
    EXPECT_TRUE(std::holds_alternative<DeviceLatestFirmwareLoadInProgress>(card->cubit().state()));
}
