/*
 * Tests three things. placeWindow chooses where the main window opens from an optional saved
 * placement, the screens present, a fallback screen, and default and minimum sizes. The placement
 * has a JSON record form that must round-trip. showWindowWhereItWas shows a real widget and keeps
 * the store's record up to date. The on-screen fixture needs two offscreen screens, and uses
 * spinUntil to wait for the asynchronous show and for record updates.
 */
#include "console/app/window_placement.h"
#include "console/common/persisted_store.h"
#include "run_task.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

using namespace vantrelle::console;
using vantrelle::testing::spinUntil;

namespace {

// Two screens side by side: Left spans x 0..1280, and Right starts at x 1280. Left is the fallback
// in the pure tests.
const ScreenArea kLeft{QStringLiteral("Left"), QRect(0, 0, 1280, 770)};
const ScreenArea kRight{QStringLiteral("Right"), QRect(1280, 0, 1920, 1050)};
const QSize kDefault(1000, 700);
const QSize kMinimum(800, 500);

WindowPlacement saved(const QString& screen, QRect geometry, bool maximized = false) {
    return WindowPlacement{screen, geometry, maximized};
}

} // namespace

// First run centres the default size on the fallback: (1280-1000)/2 = 140 and (770-700)/2 = 35. A
// window hanging off Right is moved until its far edges meet the screen's: 1280+1920-900 = 2300
// and 1050-600 = 450. A window larger than Left becomes the whole area. One smaller than kMinimum
// grows to it, keeping its corner. One whose screen is gone keeps its size and maximised flag,
// centred on Left: (1280-900)/2 = 190 and (770-600)/2 = 85.
TEST(WindowPlacement, WhereTheWindowOpens) {
    const struct {
        const char* name;
        std::optional<WindowPlacement> saved;
        WindowPlacement expected;
    } cases[] = {
        {"first run: default size, centred", std::nullopt,
         saved("Left", QRect(140, 35, 1000, 700))},
        {"back where it was, on the other screen", saved("Right", QRect(1500, 100, 900, 600)),
         saved("Right", QRect(1500, 100, 900, 600))},
        {"maximised stays maximised, with its normal frame",
         saved("Right", QRect(1500, 100, 900, 600), true),
         saved("Right", QRect(1500, 100, 900, 600), true)},
        {"hanging off the screen's edge: moved in", saved("Right", QRect(3000, 900, 900, 600)),
         saved("Right", QRect(2300, 450, 900, 600))},
        {"larger than the screen now: shrunk to it", saved("Left", QRect(-50, 0, 1600, 1000)),
         saved("Left", QRect(0, 0, 1280, 770))},
        {"smaller than allowed: the minimum", saved("Left", QRect(10, 10, 300, 200)),
         saved("Left", QRect(10, 10, 800, 500))},
        {"its screen is gone: its size, centred on the fallback",
         saved("HDMI-2", QRect(4000, 100, 900, 600), true),
         saved("Left", QRect(190, 85, 900, 600), true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowPlacement placed = placeWindow(c.saved, {kLeft, kRight}, kLeft, kDefault, kMinimum);
        EXPECT_EQ(placed.screen, c.expected.screen);
        EXPECT_EQ(placed.geometry, c.expected.geometry);
        EXPECT_EQ(placed.maximized, c.expected.maximized);
    }
}

// A record must round-trip unchanged. Every one of these altered records must be refused with
// nullopt: a missing key, a wrong type, a non-positive size, a fractional coordinate, a number
// beyond an int's range, a number for maximized, or a number for screen.
TEST(WindowPlacement, RecordsRoundTripAndForeignOnesAreRefused) {
    const WindowPlacement placement = saved("DP-1", QRect(-1920, 24, 1000, 700), true);
    EXPECT_EQ(windowPlacementFromJson(toJson(placement)), placement);

    // Each builder starts from a valid record and changes just one key, so each refusal is due to
    // that key alone.
    const auto without = [&](const char* key) {
        QJsonObject record = toJson(placement);
        record.remove(QLatin1String(key));
        return record;
    };
    const auto with = [&](const char* key, QJsonValue value) {
        QJsonObject record = toJson(placement);
        record.insert(QLatin1String(key), value);
        return record;
    };
    for (const QJsonObject& bad :
         {without("screen"), without("x"), without("height"), without("maximized"),
          with("width", QStringLiteral("1000")), with("width", 0), with("height", -5),
          with("x", 10.5), with("y", 1e12), with("x", -1e300), with("width", 3e9),
          with("maximized", 1), with("screen", 3)})
        EXPECT_EQ(windowPlacementFromJson(bad), std::nullopt);
}

class WindowPlacementOnScreens : public ::testing::Test {
protected:
    void SetUp() override {
        // The geometry below assumes a second screen to the right of the primary, so the test
        // stops unless exactly two screens exist.
        ASSERT_EQ(QGuiApplication::screens().size(), 2) << "needs the two offscreen screens";
        ASSERT_TRUE(dir.isValid());
        store = PersistedStore::open(dir.path());
    }

    std::unique_ptr<QWidget> openWindow() {
        auto window = std::make_unique<QWidget>();
        window->setWindowFlag(Qt::FramelessWindowHint);
        window->setMinimumSize(kMinimum);
        showWindowWhereItWas(*window, store, kDefault);
        // Showing is asynchronous, so the helper waits until the window is visible before a test
        // reads its geometry.
        EXPECT_TRUE(spinUntil([&] { return window->isVisible(); }));
        return window;
    }

    // The stored placement, or nullopt when there is no record or it does not decode.
    std::optional<WindowPlacement> stored() const {
        const auto record = store->read(QString::fromLatin1(kWindowPlacementKey));
        return record ? windowPlacementFromJson(*record) : std::nullopt;
    }

    QTemporaryDir dir;
    std::shared_ptr<PersistedStore> store;
};

// First open centres the default size on the primary screen. Moving the window to x 1600 puts it
// on Right, and the record follows. Reopening restores that geometry. A record naming a missing
// screen keeps the size but centres the window on the primary screen.
TEST_F(WindowPlacementOnScreens, ReopensWhereItWasClosedAndCentredWhenThatScreenIsGone) {
    {
        auto window = openWindow();
        const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(window->size(), kDefault);
        EXPECT_EQ(window->geometry().center(), primary.center());

        window->setGeometry(QRect(1600, 200, 1100, 750)); // dragged to the right screen
        // The record is updated some time after the move, so the test waits for it. On failure it
        // names the screen that was recorded.
        ASSERT_TRUE(spinUntil([&] {
            return stored() == saved("Right", QRect(1600, 200, 1100, 750));
        })) << (stored() ? stored()->screen.toStdString() : "nothing stored");
        window->close();
    }
    {
        auto window = openWindow();
        EXPECT_EQ(window->geometry(), QRect(1600, 200, 1100, 750));
        EXPECT_FALSE(window->isMaximized());
        window->close();
    }
    // The right screen was unplugged while the program was not running.
    store->write(QString::fromLatin1(kWindowPlacementKey),
                 toJson(saved("Gone", QRect(1600, 200, 1100, 750))));
    {
        auto window = openWindow();
        const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(window->size(), QSize(1100, 750));
        EXPECT_EQ(window->geometry().center(), primary.center());
    }
}

// While the window is maximised, the record keeps the last normal geometry and only sets
// maximized. So after the next open, showNormal returns the window to (100, 50, 900, 600).
TEST_F(WindowPlacementOnScreens, AMaximisedWindowKeepsItsNormalFrameForNextTime) {
    {
        auto window = openWindow();
        window->setGeometry(QRect(100, 50, 900, 600));
        ASSERT_TRUE(spinUntil([&] { return stored() == saved("Left", QRect(100, 50, 900, 600)); }));
        window->showMaximized();
        ASSERT_TRUE(spinUntil([&] { return stored() && stored()->maximized; }));
        EXPECT_EQ(stored()->geometry, QRect(100, 50, 900, 600));
        window->close();
    }
    auto window = openWindow();
    EXPECT_TRUE(window->isMaximized());
    window->showNormal();
    // The restore also happens asynchronously, and a failure prints the geometry actually reached.
    EXPECT_TRUE(spinUntil([&] { return window->geometry() == QRect(100, 50, 900, 600); }))
        << window->geometry().x() << "," << window->geometry().y() << " "
        << window->geometry().width() << "x" << window->geometry().height();
}
