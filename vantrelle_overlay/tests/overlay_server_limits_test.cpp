// The overlay's server against clients that do not behave: huge or endless requests,
// connections that send nothing, viewers that stop reading or answering. Every client
// here is a raw socket on 127.0.0.1, so that it can do what a browser never would.

#include "overlay_test_support.h"

#include <QWebSocket>

namespace vantrelle::overlay::testing {
namespace {

using vantrelle::testing::TimeMark;

// The most a flooding client sends before giving up on an answer: far beyond anything the
// server may keep, and still quick to send over loopback.
constexpr qint64 kFloodLimit = 128 * 1024 * 1024;

class OverlayLimitsTest : public ::testing::Test {
protected:
    void start(const OverlayTimeouts& timeouts = {}) {
        service.emplace(timeouts);
        ASSERT_TRUE(service->start(*ListenAddress::parse(QStringLiteral("127.0.0.1:0"))))
            << service->errorString().toStdString();
        port = service->address().port;
    }
    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(port); }

    std::optional<OverlayService> service;
    quint16 port = 0;
};

// What a client saw that sent `head` and then `filler` without end (a body, a header line,
// a request line), as fast as the server took it, until the server closed the connection.
struct Refusal {
    int status = 0;
    bool closed = false;
    qint64 sent = 0;
};

Refusal sendWithoutEnd(quint16 port, const QByteArray& head, char filler) {
    QTcpSocket socket;
    if (!connectLocal(socket, port))
        return {};
    socket.write(head);
    Refusal seen{0, false, head.size()};
    const QByteArray chunk(64 * 1024, filler);
    QByteArray received;
    spinUntil([&] {
        received += socket.readAll();
        if (socket.state() != QAbstractSocket::ConnectedState)
            return true;
        if (seen.sent < kFloodLimit && socket.bytesToWrite() < chunk.size()) {
            socket.write(chunk);
            seen.sent += chunk.size();
        }
        return false;
    });
    received += socket.readAll();
    seen.closed = socket.state() != QAbstractSocket::ConnectedState;
    if (received.startsWith("HTTP/1.1 "))
        seen.status = received.mid(9, 3).toInt();
    return seen;
}

TEST_F(OverlayLimitsTest, RefusesBodiesAndOverlongHeadsBeforeReadingThem) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QByteArray name = host();
    struct Case {
        const char* what;
        QByteArray head;
        char filler;
        int status;
    };
    const Case cases[] = {
        {"a body of 256 MiB", "POST /overlay HTTP/1.1\r\nHost: " + name +
                                  "\r\nContent-Length: 268435456\r\n\r\n",
         'x', 413},
        {"a page request with a body", "GET /overlay HTTP/1.1\r\nHost: " + name +
                                           "\r\nContent-Length: 100000000\r\n\r\n",
         'x', 413},
        {"a body of unknown length", "POST /ws HTTP/1.1\r\nHost: " + name +
                                         "\r\nTransfer-Encoding: chunked\r\n\r\n",
         'x', 413},
        {"a header line without end", "GET /overlay HTTP/1.1\r\nHost: " + name + "\r\nX-Pad: ",
         'a', 431},
        {"a request line without end", "GET /overlay?", 'a', 431},
    };
    for (const Case& c : cases) {
        const Refusal seen = sendWithoutEnd(port, c.head, c.filler);
        EXPECT_EQ(seen.status, c.status) << c.what << " (" << seen.sent << " bytes sent)";
        EXPECT_TRUE(seen.closed) << c.what;
    }
    // The same requests without their excess are still served.
    const auto page = httpGet(port, "/overlay", name);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

TEST_F(OverlayLimitsTest, ClosesRequestsThatDoNotArriveInTime) {
    OverlayTimeouts quick;
    quick.request = std::chrono::milliseconds(200);
    ASSERT_NO_FATAL_FAILURE(start(quick));
    const QByteArray beginnings[] = {
        "",
        "GET /overlay HTTP/1.1\r\n",
        "GET /overlay HTTP/1.1\r\nHost: " + host() + "\r\n",
    };
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (const QByteArray& beginning : beginnings) {
        clients.push_back(std::make_unique<QTcpSocket>());
        ASSERT_TRUE(connectLocal(*clients.back(), port));
        clients.back()->write(beginning);
    }
    for (std::size_t i = 0; i < clients.size(); ++i)
        EXPECT_TRUE(spinUntil([&] {
            return clients[i]->state() == QAbstractSocket::UnconnectedState;
        })) << "still open after sending \"" << beginnings[i].constData() << '"';
}

TEST_F(OverlayLimitsTest, KeepsAnsweringWhileManyConnectionsSendNothing) {
    OverlayTimeouts patient;
    patient.request = std::chrono::minutes(1); // only the number of connections closes any
    ASSERT_NO_FATAL_FAILURE(start(patient));
    constexpr int extra = 8;
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < kMaxOpenRequests + extra; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        ASSERT_TRUE(connectLocal(*idle.back(), port)) << i;
    }
    const auto closed = [&](std::size_t i) {
        return idle[i]->state() == QAbstractSocket::UnconnectedState;
    };
    // The ones that have waited longest make room for the newer ones.
    ASSERT_TRUE(spinUntil([&] {
        for (std::size_t i = 0; i < extra; ++i)
            if (!closed(i))
                return false;
        return true;
    }));
    for (std::size_t i = extra; i < idle.size(); ++i)
        EXPECT_FALSE(closed(i)) << i;

    // A browser's request still gets its answer, and the next oldest idle one goes.
    const auto page = httpGet(port, "/overlay", host());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_TRUE(spinUntil([&] { return closed(extra); }));
}

TEST_F(OverlayLimitsTest, AnswersAHandshakeThatDoesNotAskForTheUpgrade) {
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        QByteArray connection;
        int status;
    };
    const Case cases[] = {
        {"", 400},
        {"keep-alive", 400},
        {"keep-alive, Upgrade", 101}, // as Firefox sends it
    };
    for (const Case& c : cases) {
        const UpgradeAnswer answer = rawUpgrade(port, host(), {}, "/ws", c.connection);
        EXPECT_EQ(answer.status, c.status) << '"' << c.connection.constData() << '"';
        if (c.status != 101) {
            EXPECT_TRUE(answer.closed) << '"' << c.connection.constData() << '"';
        }
    }
}

// `count` pings as a client sends them (masked, here with a key of zero), each with the
// largest payload a ping may carry, which its pong carries back.
QByteArray pingFrames(int count) {
    QByteArray frame;
    frame += char(0x89);       // FIN, ping
    frame += char(0x80 | 125); // masked, 125 bytes
    frame += QByteArray(4, '\0');
    frame += QByteArray(125, 'p');
    return frame.repeated(count);
}

TEST_F(OverlayLimitsTest, DropsAViewerThatSendsButDoesNotRead) {
    ASSERT_NO_FATAL_FAILURE(start());
    QTcpSocket client;
    ASSERT_TRUE(connectLocal(client, port));
    ASSERT_EQ(upgradeOn(client, handshakeRequest(host())).status, 101);
    ASSERT_TRUE(spinUntil([&] { return service->clientCount() == 1; }));
    // From here on the client takes nothing more from the connection: the pongs fill the
    // kernel's buffers, then pile up in the server unless it stops them.
    client.setReadBufferSize(1);
    const QByteArray pings = pingFrames(512);
    qint64 sent = 0;
    const bool dropped = spinUntil(
        [&] {
            if (service->clientCount() == 0)
                return true;
            if (client.state() == QAbstractSocket::ConnectedState && sent < kFloodLimit &&
                client.bytesToWrite() < pings.size()) {
                client.write(pings);
                sent += pings.size();
            }
            return false;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(dropped) << sent << " bytes of pings sent";
}

TEST_F(OverlayLimitsTest, DropsViewersThatStopAnsweringAndKeepsThoseWhoAnswer) {
    OverlayTimeouts quick;
    quick.ping = std::chrono::milliseconds(250);
    ASSERT_NO_FATAL_FAILURE(start(quick));

    // Every place taken by a viewer that never answers a ping.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < OverlayServer::maxClients; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        ASSERT_TRUE(connectLocal(*silent.back(), port));
        ASSERT_EQ(upgradeOn(*silent.back(), handshakeRequest(host())).status, 101) << i;
    }
    ASSERT_TRUE(spinUntil([&] {
        return service->clientCount() == 0 &&
               std::all_of(silent.begin(), silent.end(), [](const auto& s) {
                   return s->state() == QAbstractSocket::UnconnectedState;
               });
    })) << service->clientCount() << " silent viewers still served";

    // A viewer that answers (as browsers and Qt do by themselves) stays, ping after ping.
    QWebSocket viewer;
    viewer.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
    ASSERT_TRUE(spinUntil([&] { return viewer.state() == QAbstractSocket::ConnectedState; }));
    TimeMark mark(quick.ping * 12);
    spinUntil([&] { return mark.passed(); });
    EXPECT_EQ(viewer.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(service->clientCount(), 1);
}

} // namespace
} // namespace vantrelle::overlay::testing
