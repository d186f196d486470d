/*
 * Tests the overlay service end to end over real loopback sockets: its HTTP page server, its
 * WebSocket feed of pad readings, and its checks on Host, Origin and the number of viewers. Each
 * fixture test starts an OverlayService on a free loopback port and gives it the device of a
 * PinnedPad. It then drives either a Viewer or the raw requests of the support header, which can
 * send any Host or Origin. The pad's clock stands still, so a test picks which arrows are down by
 * setting pad.now and then waits for the matching frame. Every wait goes through spinUntil, so
 * answers arrive while the event loop runs rather than at once.
 */
#include "overlay_test_support.h"

#include <QWebSocket>

namespace vantrelle::overlay::testing {
namespace {

using vantrelle::testing::TimeMark;

// A viewer of the overlay: every frame it received, decoded.
class Viewer {
public:
    // The origin goes to QWebSocket, which sends it in the handshake as the Origin header.
    explicit Viewer(quint16 port, const QString& origin = {}) : m_socket(origin) {
        // The socket is also the context object, so the handler goes away with it and never
        // touches a destroyed Viewer.
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket,
                         [this](const QString& text) {
                             // Text that is not a JSON object decodes to an empty object, so a bad
                             // frame is still counted but matches no expected frame.
                             frames.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
                         });
        // open() only starts the handshake; callers must call waitConnected before relying on the
        // connection.
        m_socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
    }
    bool waitConnected() {
        return spinUntil([&] { return m_socket.state() == QAbstractSocket::ConnectedState; });
    }
    bool waitFor(const QJsonObject& frame) {
        // Only the latest frame counts, compared as a whole object, so a match that was already
        // overtaken by a newer frame does not satisfy the wait.
        return spinUntil([&] { return !frames.empty() && frames.back() == frame; });
    }
    QWebSocket& socket() { return m_socket; }

    std::vector<QJsonObject> frames;

private:
    QWebSocket m_socket;
};

class OverlayServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system choose a free port; address() then reports the real one, which
        // every request must use.
        ASSERT_TRUE(service.start(*ListenAddress::parse(QStringLiteral("127.0.0.1:0"))))
            << service.errorString().toStdString();
        port = service.address().port;
        service.setDevice(pad.device);
    }
    // The exact host:port the server listens on, which the Host checks accept.
    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(port); }

    // The in-process pad answers from the test's own loop, which a loaded machine running
    // the sanitizers can hold up for longer than the product's reply limit.
    devices::testing::ScopedReplyLimit generous;
    PinnedPad pad;
    OverlayService service;
    quint16 port = 0;
};

TEST_F(OverlayServerTest, ServesThePageAndItsFilesUnderItsOwnNames) {
    const auto page = httpGet(port, "/overlay", host());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_TRUE(page->headers.contains("content-type: text/html")) << page->headers.constData();
    EXPECT_TRUE(page->headers.contains("content-security-policy: default-src 'none'"));
    EXPECT_TRUE(page->body.contains("<div id=\"pad\"")) << page->body.constData();

    // The name localhost with the right port is accepted as well as the numeric address.
    const auto script = httpGet(port, "/overlay.js", "localhost:" + QByteArray::number(port));
    ASSERT_TRUE(script);
    EXPECT_EQ(script->status, 200);
    EXPECT_TRUE(script->headers.contains("content-type: text/javascript"));
    EXPECT_TRUE(script->body.contains("new WebSocket("));

    const auto style = httpGet(port, "/overlay.css", host());
    ASSERT_TRUE(style);
    EXPECT_EQ(style->status, 200);
    EXPECT_TRUE(style->body.contains("background: transparent"));

    // A path outside the served files gets 404, and a method other than GET on a served path gets
    // 405.
    const auto missing = httpGet(port, "/state.json", host());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    const auto post = httpGet(port, "/overlay", host(), "POST");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 405);
}

// Each name tried has either a foreign host, the wrong port or no port at all, and each one must
// get 421 with no page body.
TEST_F(OverlayServerTest, RefusesRequestsThatNameAnotherSite) {
    // A page of evil.example whose name now points at 127.0.0.1 still sends its own name.
    for (const QByteArray& name :
         {QByteArray("evil.example:") + QByteArray::number(port), QByteArray("127.0.0.1:1"),
          QByteArray("127.0.0.1")}) {
        const auto answer = httpGet(port, "/overlay", name);
        ASSERT_TRUE(answer) << name.constData();
        EXPECT_EQ(answer->status, 421) << name.constData();
        EXPECT_FALSE(answer->body.contains("<div")) << name.constData();
    }
    // An HTTP/1.0 request with no Host header at all is refused the same way.
    const auto noHost = rawRequest(port, "GET /overlay HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(noHost);
    EXPECT_EQ(noHost->status, 421);
}

TEST_F(OverlayServerTest, FramesFollowThePadsStepping) {
    Viewer viewer(port);
    ASSERT_TRUE(viewer.waitConnected());
    // A tap, nothing, the jump on left and right, a hold on up: each as the pad has it.
    for (const auto& pressed : std::vector<std::vector<sim::Arrow>>{
             {sim::Arrow::left}, {}, {sim::Arrow::left, sim::Arrow::right}, {sim::Arrow::up}}) {
        // findInstant takes an initializer_list, which cannot be built from a vector of varying
        // length, so the switch spells out each length used here; the default case takes the first
        // two arrows.
        std::chrono::milliseconds at = 0ms;
        switch (pressed.size()) {
        case 0: at = pad.findInstant({}); break;
        case 1: at = pad.findInstant({pressed[0]}); break;
        default: at = pad.findInstant({pressed[0], pressed[1]}); break;
        }
        // Moving the pinned clock changes what the pad reports, and the service's next read should
        // then push the new frame.
        pad.now = at;
        const QJsonObject expected = pad.expectedFrame();
        ASSERT_TRUE(viewer.waitFor(expected))
            << "at " << at.count() << " ms the last frame was "
            << QJsonDocument(viewer.frames.empty() ? QJsonObject() : viewer.frames.back())
                   .toJson(QJsonDocument::Compact)
                   .constData();
        // Cross-checks the expected frame itself: arrows.<name>.pressed must be true exactly for
        // the arrows in `pressed`, mapped to names through the device's direction table.
        for (const QString& arrow : {QStringLiteral("left"), QStringLiteral("down"),
                                     QStringLiteral("up"), QStringLiteral("right")}) {
            const bool down = expected[QStringLiteral("arrows")][arrow][QStringLiteral("pressed")]
                                  .toBool();
            const bool wanted = std::any_of(pressed.begin(), pressed.end(), [&](sim::Arrow a) {
                return devices::directionName(
                           devices::kArrowDirections[sim::arrowIndex(a)]) == arrow;
            });
            EXPECT_EQ(down, wanted) << arrow.toStdString() << " at " << at.count() << " ms";
        }
    }
}

TEST_F(OverlayServerTest, ReadsThePadOnlyWhileSomeoneWatches) {
    std::vector<quint8> commands;
    QObject::connect(&pad.server, &sim::PadServer::commandReceived, &pad.server,
                     [&](quint8 command) { commands.push_back(command); });
    // True when no command reaches the pad during four feed periods, long enough for several reads
    // if polling were still running.
    const auto idleFor = [&] {
        const qint64 before = pad.server.commandsReceived();
        TimeMark mark(4 * ArrowFeed::period);
        spinUntil([&] { return mark.passed(); });
        return pad.server.commandsReceived() == before;
    };
    EXPECT_TRUE(idleFor()) << "commands were sent with nobody watching";

    {
        Viewer viewer(port);
        ASSERT_TRUE(viewer.waitConnected());
        const qint64 start = pad.server.commandsReceived();
        // Once a viewer is connected, the pad must see at least 8 reads.
        ASSERT_TRUE(spinUntil([&] { return pad.server.commandsReceived() >= start + 8; }));
        // What a viewer says changes nothing: the overlay has no way to the pad but reads.
        viewer.socket().sendTextMessage(QStringLiteral("{\"setAlias\":\"pwned\"}"));
        viewer.socket().sendBinaryMessage(QByteArray(16, '\x11'));
        const qint64 more = pad.server.commandsReceived();
        // The reads go on after the text and binary messages, and the check at the end shows those
        // messages added no command of another kind.
        ASSERT_TRUE(spinUntil([&] { return pad.server.commandsReceived() >= more + 8; }));
    }
    ASSERT_TRUE(spinUntil([&] { return service.clientCount() == 0; }));
    // Waits for every command to be answered, so a read still in flight when the viewer left is
    // not taken for polling afterwards.
    ASSERT_TRUE(spinUntil([&] { return pad.server.answersSent() == pad.server.commandsReceived(); }));
    EXPECT_TRUE(idleFor()) << "the pad was still read after the last viewer left";
    ASSERT_FALSE(commands.empty());
    // Every command the pad received is the same one-byte value.
    EXPECT_TRUE(std::all_of(commands.begin(), commands.end(), [](quint8 c) { return c == 0x87; }));
    // Viewers coming and going does not close the device.
    EXPECT_EQ(pad.device->isOpen(), true);
}

TEST_F(OverlayServerTest, SaysSoWhenNoPadIsOpen) {
    Viewer viewer(port);
    ASSERT_TRUE(viewer.waitConnected());
    ASSERT_TRUE(spinUntil([&] {
        return !viewer.frames.empty() && viewer.frames.back()[QStringLiteral("open")] == true;
    }));
    // With no device set, the viewer gets a frame that is exactly {"open": false}, and a viewer
    // that joins later gets the same frame.
    service.setDevice(nullptr);
    EXPECT_TRUE(viewer.waitFor(QJsonObject{{QStringLiteral("open"), false}}));
    Viewer late(port);
    ASSERT_TRUE(late.waitConnected());
    EXPECT_TRUE(late.waitFor(QJsonObject{{QStringLiteral("open"), false}}));
}

TEST_F(OverlayServerTest, WebSocketsFromOtherSitesGetNothing) {
    const QByteArray own = host();
    const QByteArray ownOrigin = "http://" + own;
    const UpgradeAnswer accepted = rawUpgrade(port, own, ownOrigin);
    EXPECT_EQ(accepted.status, 101);
    ASSERT_GE(accepted.frames.size(), 2);
    // 0x81 is a final text frame, so accepted viewers are sent a reading straight away.
    EXPECT_EQ(quint8(accepted.frames[0]), 0x81); // a text frame: the first reading

    struct Case {
        QByteArray host, origin, path;
        int status;
    };
    // A foreign Host with no Origin, a foreign Origin, the literal "null" Origin, and a correct
    // handshake on a path other than /ws.
    const Case refused[] = {
        {"evil.example:" + QByteArray::number(port), "", "/ws", 403},
        {own, "http://evil.example", "/ws", 403},
        {own, "null", "/ws", 403},
        {own, ownOrigin, "/overlay", 404},
    };
    for (const Case& c : refused) {
        const UpgradeAnswer answer = rawUpgrade(port, c.host, c.origin, c.path);
        EXPECT_EQ(answer.status, c.status) << c.host.constData() << ' ' << c.origin.constData();
        // A refused handshake must not leak any reading.
        EXPECT_FALSE(answer.frames.contains("\"open\""));
    }
}

TEST_F(OverlayServerTest, ServesABoundedNumberOfViewers) {
    std::vector<std::unique_ptr<Viewer>> viewers;
    for (int i = 0; i < OverlayServer::maxClients; ++i) {
        viewers.push_back(std::make_unique<Viewer>(port));
        ASSERT_TRUE(viewers.back()->waitConnected());
    }
    ASSERT_TRUE(spinUntil([&] { return service.clientCount() == OverlayServer::maxClients; }));
    // The viewer limit is enforced at the handshake: one viewer past the limit gets 503 and the
    // client count stays the same.
    const UpgradeAnswer oneTooMany = rawUpgrade(port, host(), "");
    EXPECT_EQ(oneTooMany.status, 503);
    EXPECT_EQ(service.clientCount(), OverlayServer::maxClients);
    // Destroying a Viewer closes its socket, which frees a slot once the server notices.
    viewers.pop_back();
    ASSERT_TRUE(spinUntil([&] { return service.clientCount() == OverlayServer::maxClients - 1; }));
    Viewer next(port);
    EXPECT_TRUE(next.waitConnected());
}

TEST(OverlayService, ListensOnlyWhereAsked) {
    OverlayService first;
    ASSERT_TRUE(first.start(*ListenAddress::parse(QStringLiteral("127.0.0.1:0"))));
    EXPECT_TRUE(first.address().isLoopback());
    EXPECT_EQ(first.pageUrl(),
              QStringLiteral("http://127.0.0.1:%1/overlay").arg(first.address().port));
    // The port is taken: the second says why instead of serving nothing.
    OverlayService second;
    ListenAddress same = first.address();
    // A second service on an address already in use fails, and its error names that address.
    EXPECT_FALSE(second.start(same));
    EXPECT_FALSE(second.isListening());
    EXPECT_TRUE(second.errorString().contains(same.toString())) << second.errorString().toStdString();
    first.stop();
    EXPECT_FALSE(first.isListening());
    // After stop(), nothing accepts connections on that port, so httpGet returns no answer.
    EXPECT_FALSE(httpGet(same.port, "/overlay", "127.0.0.1:" + QByteArray::number(same.port)));
}

} // namespace
} // namespace vantrelle::overlay::testing
