#pragma once

#include "loopback_devices.h"
#include "overlay/overlay_frame.h"
#include "overlay/overlay_service.h"
#include "run_task.h"
#include "sim/pad_server.h"
#include "sim/stepping_pattern.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>

namespace vantrelle::overlay::testing {

using namespace std::chrono_literals;
using vantrelle::testing::runTask;
using vantrelle::testing::spinUntil;

// A virtual pad whose clock stands still at `now` until a test moves it, opened through
// the device stack as the console opens it.
struct PinnedPad {
    PinnedPad() {
        server.pad().setClock([this] { return now; });
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        manager = devices::testing::loopbackDeviceManager({server.serverPort()});
        device = std::dynamic_pointer_cast<devices::StepboxDevice>(runTask(manager->findDevice(
            QStringLiteral("tcp:127.0.0.1:%1").arg(server.serverPort()))));
        EXPECT_TRUE(device);
        EXPECT_TRUE(runTask(device->open()));
    }
    ~PinnedPad() {
        if (device && device->isOpen())
            runTask(device->close());
    }

    // The frame the overlay should send for the pad as it is now.
    QJsonObject expectedFrame() {
        std::array<devices::ArrowState, 4> states{};
        for (sim::Arrow arrow : sim::kArrows) {
            const sim::ArrowReading r = server.pad().arrowReading(arrow);
            auto& s = states[sim::arrowIndex(arrow)];
            s.pressed = r.pressed;
            s.position = r.position;
            s.force = r.force;
        }
        return QJsonDocument::fromJson(arrowsFrame(states)).object();
    }

    // The first instant of the chart at which exactly the arrows in `pressed` are down.
    std::chrono::milliseconds findInstant(std::initializer_list<sim::Arrow> pressed) {
        const auto saved = now;
        for (auto t = 0ms; t < sim::SteppingPattern::loopLength() * 2; t += 1ms) {
            now = t;
            bool match = true;
            for (sim::Arrow arrow : sim::kArrows) {
                const bool wanted = std::find(pressed.begin(), pressed.end(), arrow) != pressed.end();
                match = match && server.pad().arrowReading(arrow).pressed == wanted;
            }
            if (match) {
                now = saved;
                return t;
            }
        }
        ADD_FAILURE() << "the chart never has that combination";
        now = saved;
        return 0ms;
    }

    std::chrono::milliseconds now{0};
    sim::PadServer server;
    std::shared_ptr<devices::DeviceManager> manager;
    devices::StepboxDevicePtr device;
};

// An answer of the server read from a raw socket, so that a test can send any Host.
struct HttpAnswer {
    int status = 0;
    QByteArray headers; // lower-cased
    QByteArray body;
};

// Connects to the server; false when nothing listens there.
inline bool connectLocal(QTcpSocket& socket, quint16 port) {
    socket.connectToHost(QHostAddress::LocalHost, port);
    spinUntil([&] {
        return socket.state() == QAbstractSocket::ConnectedState ||
               socket.state() == QAbstractSocket::UnconnectedState;
    });
    return socket.state() == QAbstractSocket::ConnectedState;
}

inline std::optional<HttpAnswer> rawRequest(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    if (!connectLocal(socket, port))
        return std::nullopt;
    socket.write(request);
    QByteArray received;
    HttpAnswer answer;
    const auto complete = [&] {
        received += socket.readAll();
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0)
            return socket.state() != QAbstractSocket::ConnectedState;
        answer.headers = received.left(end).toLower();
        const qsizetype lengthAt = answer.headers.indexOf("content-length:");
        const int length = lengthAt < 0 ? 0
                                        : answer.headers.mid(lengthAt + 15).split('\r').front()
                                              .trimmed().toInt();
        return received.size() >= end + 4 + length ||
               socket.state() != QAbstractSocket::ConnectedState;
    };
    if (!spinUntil(complete))
        return std::nullopt;
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    answer.status = received.mid(9, 3).toInt(); // "HTTP/1.1 200 OK"
    answer.body = received.mid(end + 4);
    return answer;
}

inline std::optional<HttpAnswer> httpGet(quint16 port, const QByteArray& path,
                                         const QByteArray& host, const QByteArray& method = "GET") {
    return rawRequest(port, method + ' ' + path + " HTTP/1.1\r\nHost: " + host +
                                "\r\nConnection: close\r\n\r\n");
}

// A WebSocket handshake as a browser sends it; `connection` is its Connection header, left
// out when empty.
inline QByteArray handshakeRequest(const QByteArray& host, const QByteArray& origin = {},
                                   const QByteArray& path = "/ws",
                                   const QByteArray& connection = "Upgrade") {
    QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: " + host +
                         "\r\nUpgrade: websocket\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                         "Sec-WebSocket-Version: 13\r\n";
    if (!connection.isEmpty())
        request += "Connection: " + connection + "\r\n";
    if (!origin.isEmpty())
        request += "Origin: " + origin + "\r\n";
    return request + "\r\n";
}

// What a raw WebSocket handshake gets back: the status, and the first bytes after the
// answer's headers (the first WebSocket frame once accepted).
struct UpgradeAnswer {
    int status = 0;
    QByteArray frames;
    bool closed = false; // the server closed the connection after its answer
};

// Sends `request` on a connected socket and waits for the first frame after a 101, or else
// for the server to close the connection after its answer.
inline UpgradeAnswer upgradeOn(QTcpSocket& socket, const QByteArray& request) {
    socket.write(request);
    QByteArray received;
    spinUntil([&] {
        received += socket.readAll();
        const qsizetype end = received.indexOf("\r\n\r\n");
        return (end >= 0 && received.startsWith("HTTP/1.1 101") && received.size() >= end + 6) ||
               socket.state() != QAbstractSocket::ConnectedState;
    });
    received += socket.readAll();
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0)
        return {};
    return {received.mid(9, 3).toInt(), received.mid(end + 4),
            socket.state() != QAbstractSocket::ConnectedState};
}

inline UpgradeAnswer rawUpgrade(quint16 port, const QByteArray& host, const QByteArray& origin,
                                const QByteArray& path = "/ws",
                                const QByteArray& connection = "Upgrade") {
    QTcpSocket socket;
    if (!connectLocal(socket, port))
        return {};
    return upgradeOn(socket, handshakeRequest(host, origin, path, connection));
}

} // namespace vantrelle::overlay::testing
