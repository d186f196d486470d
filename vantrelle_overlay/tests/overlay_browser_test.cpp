// The overlay page in a real browser: headless Chromium loads it from the server, its
// script connects to the WebSocket, and a screenshot shows what a stream would show.
#include "overlay_test_support.h"

#include <QColor>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QWebSocket>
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

// Headless Chromium driven over its DevTools protocol: the test loads a page, waits for
// what the page itself says (its state, its transitions finished, a frame drawn) and only
// then takes the screenshot, so a loaded machine makes the test slower, never wrong.
class HeadlessBrowser {
public:
    explicit HeadlessBrowser(const QString& folder) : folder_(folder) {
        process_.setProgram(chromium());
        process_.setArguments({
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
            QStringLiteral("--window-size=400,400"),
            QStringLiteral("--remote-debugging-address=127.0.0.1"),
            QStringLiteral("--remote-debugging-port=0"),
            QStringLiteral("about:blank"),
        });
        process_.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, &socket_,
                         [this](const QString& text) {
                             const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
                             if (message.contains(QStringLiteral("id")))
                                 replies_.insert(message.value(QStringLiteral("id")).toInt(), message);
                         });
    }
    ~HeadlessBrowser() {
        socket_.abort();
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    // Starts the browser and attaches to a page of its own; false (with a failure added)
    // when it cannot.
    bool start() {
        process_.start();
        if (!process_.waitForStarted(30000)) {
            ADD_FAILURE() << "chromium did not start";
            return false;
        }
        // The browser writes its port and path here once it listens.
        const QString portFile = folder_ + QStringLiteral("/profile/DevToolsActivePort");
        QStringList lines;
        const bool listening = spinUntil(
            [&] {
                QFile file(portFile);
                if (!file.open(QIODevice::ReadOnly))
                    return process_.state() == QProcess::NotRunning;
                lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
                return lines.size() >= 2 || process_.state() == QProcess::NotRunning;
            },
            120s);
        if (!listening || lines.size() < 2) {
            ADD_FAILURE() << "chromium offered no DevTools endpoint: " << process_.readAll().toStdString();
            return false;
        }
        socket_.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(lines[0], lines[1])));
        if (!spinUntil([&] { return socket_.state() == QAbstractSocket::ConnectedState; }, 60s)) {
            ADD_FAILURE() << "could not reach chromium's DevTools endpoint";
            return false;
        }
        const auto target = call(QStringLiteral("Target.createTarget"),
                                 {{QStringLiteral("url"), QStringLiteral("about:blank")}});
        if (!target)
            return false;
        const auto attached = call(QStringLiteral("Target.attachToTarget"),
                                   {{QStringLiteral("targetId"), target->value(QStringLiteral("targetId"))},
                                    {QStringLiteral("flatten"), true}});
        if (!attached)
            return false;
        session_ = attached->value(QStringLiteral("sessionId")).toString();
        // A see-through page, as streaming software shows it, in a fixed viewport.
        return call(QStringLiteral("Emulation.setDefaultBackgroundColorOverride"),
                    {{QStringLiteral("color"),
                      QJsonObject{{QStringLiteral("r"), 0}, {QStringLiteral("g"), 0},
                                  {QStringLiteral("b"), 0}, {QStringLiteral("a"), 0}}}}) &&
               call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                    {{QStringLiteral("width"), 400}, {QStringLiteral("height"), 400},
                     {QStringLiteral("deviceScaleFactor"), 1}, {QStringLiteral("mobile"), false}});
    }

    bool open(const QString& url) {
        return call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}}).has_value();
    }

    // Waits until `expression` is true in the page, then for its transitions to end and two
    // frames to be drawn.
    bool waitFor(const QString& expression) {
        const bool reached = spinUntil(
            [&] { return evaluate(expression).toBool(); }, 60s);
        if (!reached) {
            ADD_FAILURE() << "the page never reached: " << expression.toStdString();
            return false;
        }
        const QString settled = QStringLiteral(
            "new Promise(done => { const wait = () => document.getAnimations().length === 0"
            " ? requestAnimationFrame(() => requestAnimationFrame(() => done(true)))"
            " : setTimeout(wait, 10); wait(); })");
        return spinUntil([&] { return evaluate(settled).toBool(); }, 60s);
    }

    QImage screenshot() {
        const auto shot = call(QStringLiteral("Page.captureScreenshot"),
                               {{QStringLiteral("format"), QStringLiteral("png")}});
        if (!shot)
            return {};
        return QImage::fromData(
            QByteArray::fromBase64(shot->value(QStringLiteral("data")).toString().toLatin1()), "PNG");
    }

private:
    QJsonValue evaluate(const QString& expression) {
        const auto result = call(QStringLiteral("Runtime.evaluate"),
                                 {{QStringLiteral("expression"), expression},
                                  {QStringLiteral("returnByValue"), true},
                                  {QStringLiteral("awaitPromise"), true}});
        if (!result)
            return {};
        return result->value(QStringLiteral("result")).toObject().value(QStringLiteral("value"));
    }

    // One DevTools command and its answer; the server in this process keeps running while
    // the answer is awaited.
    std::optional<QJsonObject> call(const QString& method, const QJsonObject& params) {
        const int id = ++lastId_;
        QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method},
                            {QStringLiteral("params"), params}};
        if (!session_.isEmpty())
            message.insert(QStringLiteral("sessionId"), session_);
        socket_.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
        if (!spinUntil([&] { return replies_.contains(id); }, 60s)) {
            ADD_FAILURE() << "chromium did not answer " << method.toStdString();
            return std::nullopt;
        }
        const QJsonObject reply = replies_.take(id);
        if (reply.contains(QStringLiteral("error"))) {
            ADD_FAILURE() << method.toStdString() << ": "
                          << QJsonDocument(reply.value(QStringLiteral("error")).toObject()).toJson().toStdString();
            return std::nullopt;
        }
        return reply.value(QStringLiteral("result")).toObject();
    }

    QString folder_;
    QProcess process_;
    QWebSocket socket_;
    QString session_;
    int lastId_ = 0;
    QHash<int, QJsonObject> replies_;
};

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

    HeadlessBrowser browser(folder.path());
    ASSERT_TRUE(browser.start());
    const QString state = QStringLiteral("document.getElementById('pad').dataset.state === '%1'");
    // A viewer is first sent the last frame the server had, then the pad's readings; the
    // clock stands still, so once the page shows a reading it keeps showing it.
    const QString pressedCount = state.arg(QStringLiteral("open")) +
                                 QStringLiteral(" && document.querySelectorAll('.pressed').length === %1");

    pad.now = pad.findInstant({sim::Arrow::left});
    ASSERT_TRUE(browser.open(url));
    ASSERT_TRUE(browser.waitFor(pressedCount.arg(1)));
    const QImage pressed = browser.screenshot();
    ASSERT_FALSE(pressed.isNull());
    EXPECT_TRUE(near(pressed.pixelColor(left), lit)) << pressed.pixelColor(left).name().toStdString();
    for (const QPoint& other : {down, up, right})
        EXPECT_TRUE(near(pressed.pixelColor(other), idle))
            << other.x() << ',' << other.y() << ' ' << pressed.pixelColor(other).name().toStdString();
    // The page itself is see-through: a corner of the window shows nothing at all.
    EXPECT_EQ(pressed.pixelColor(390, 390).alpha(), 0);

    // A fresh page, so nothing of the pressed one lingers.
    pad.now = pad.findInstant({});
    ASSERT_TRUE(browser.open(url));
    ASSERT_TRUE(browser.waitFor(pressedCount.arg(0)));
    const QImage released = browser.screenshot();
    ASSERT_FALSE(released.isNull());
    for (const QPoint& panel : {left, down, up, right})
        EXPECT_TRUE(near(released.pixelColor(panel), idle))
            << panel.x() << ',' << panel.y() << ' ' << released.pixelColor(panel).name().toStdString();

    // Without a pad the page says it is waiting (its arrows dimmed, nothing lit).
    service.setDevice(nullptr);
    ASSERT_TRUE(browser.open(url));
    ASSERT_TRUE(browser.waitFor(state.arg(QStringLiteral("waiting"))));
    const QImage waiting = browser.screenshot();
    ASSERT_FALSE(waiting.isNull());
    EXPECT_LT(waiting.pixelColor(left).alpha(), 200);
}

} // namespace
} // namespace vantrelle::overlay::testing
