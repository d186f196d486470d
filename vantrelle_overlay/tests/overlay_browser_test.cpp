// The overlay page in a real browser: headless Chromium loads it from the server, its
// script connects to the WebSocket, and a screenshot shows what a stream would show.
#include "overlay_test_support.h"

#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace vantrelle::overlay::testing {
namespace {

QString chromium() {
    const QString configured = QStringLiteral(VANTRELLE_CHROMIUM);
    return QFileInfo(configured).isExecutable() ? configured : QString();
}

// The page at `url` as Chromium draws it after `settleMs` of its own (virtual) time, on a
// see-through background; an empty image when the browser failed.
QImage screenshot(const QString& url, const QString& folder) {
    const QString file = folder + QStringLiteral("/shot.png");
    QProcess browser;
    browser.setProgram(chromium());
    browser.setArguments({
        QStringLiteral("--headless"),
        QStringLiteral("--no-sandbox"), // the suite runs as root in CI
        QStringLiteral("--disable-gpu"),
        QStringLiteral("--disable-quic"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"),
        QStringLiteral("--user-data-dir=") + folder + QStringLiteral("/profile"),
        QStringLiteral("--force-device-scale-factor=1"),
        QStringLiteral("--hide-scrollbars"),
        QStringLiteral("--default-background-color=00000000"),
        QStringLiteral("--window-size=400,400"),
        // The shot is taken once the page has had this long to connect and draw.
        QStringLiteral("--virtual-time-budget=5000"),
        QStringLiteral("--screenshot=") + file,
        url,
    });
    browser.setProcessChannelMode(QProcess::MergedChannels);
    browser.start();
    bool ended = false;
    QObject::connect(&browser, &QProcess::finished, &browser, [&] { ended = true; });
    QObject::connect(&browser, &QProcess::errorOccurred, &browser, [&] { ended = true; });
    // The server lives in this process: the loop keeps running while the browser works.
    if (!spinUntil([&] { return ended; }, std::chrono::seconds(120))) {
        browser.kill();
        ADD_FAILURE() << "chromium did not finish";
        return {};
    }
    if (!QFileInfo::exists(file))
        ADD_FAILURE() << "chromium wrote no screenshot: " << browser.readAll().toStdString();
    return QImage(file);
}

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
           std::abs(a.blue() - b.blue()) < 24 && std::abs(a.alpha() - b.alpha()) < 24;
}

TEST(OverlayPage, ShowsThePressedArrowLitInABrowser) {
    if (chromium().isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";
    devices::testing::ScopedReplyLimit generous;
    PinnedPad pad;
    OverlayService service;
    ASSERT_TRUE(service.start(*ListenAddress::parse(QStringLiteral("127.0.0.1:0"))));
    service.setDevice(pad.device);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    // Panels of 100 pixels, 8 apart and 8 from the edge; lit red, idle blue, opaque.
    const QString url =
        service.pageUrl() + QStringLiteral("?size=100&on=ff0000&off=0000ff&bar=00ff00");
    const auto panelPoint = [](int column, int row) {
        // High up in the panel, clear of the glyph, the force bar and the rounded corners.
        return QPoint(8 + column * 108 + 50, 8 + row * 108 + 10);
    };
    const QPoint left = panelPoint(0, 1), down = panelPoint(1, 2), up = panelPoint(1, 0),
                 right = panelPoint(2, 1);
    const QColor lit(255, 0, 0), idle(0, 0, 255);

    pad.now = pad.findInstant({sim::Arrow::left});
    const QImage pressed = screenshot(url, folder.path());
    ASSERT_FALSE(pressed.isNull());
    EXPECT_TRUE(near(pressed.pixelColor(left), lit)) << pressed.pixelColor(left).name().toStdString();
    for (const QPoint& other : {down, up, right})
        EXPECT_TRUE(near(pressed.pixelColor(other), idle))
            << other.x() << ',' << other.y() << ' ' << pressed.pixelColor(other).name().toStdString();
    // The page itself is see-through: a corner of the window shows nothing at all.
    EXPECT_EQ(pressed.pixelColor(390, 390).alpha(), 0);

    pad.now = pad.findInstant({});
    const QImage released = screenshot(url, folder.path());
    ASSERT_FALSE(released.isNull());
    for (const QPoint& panel : {left, down, up, right})
        EXPECT_TRUE(near(released.pixelColor(panel), idle))
            << panel.x() << ',' << panel.y() << ' ' << released.pixelColor(panel).name().toStdString();

    // Without a pad the page says it is waiting (its arrows dimmed, nothing lit).
    service.setDevice(nullptr);
    const QImage waiting = screenshot(url, folder.path());
    ASSERT_FALSE(waiting.isNull());
    EXPECT_LT(waiting.pixelColor(left).alpha(), 200);
}

} // namespace
} // namespace vantrelle::overlay::testing
