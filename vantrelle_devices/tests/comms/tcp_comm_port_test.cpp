#include "comms/comm_port_exceptions.h"
#include "comms/tcp/tcp_comm_port.h"
#include "comms/tcp/tcp_comm_port_finder.h"
#include "run_task.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vantrelle::devices;
using vantrelle::testing::runTask;
using vantrelle::testing::spinUntil;

namespace {
class TcpCommPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        port = std::make_shared<TcpCommPort>(QStringLiteral("127.0.0.1"), server.serverPort());
    }

    QTcpSocket* acceptPeer() {
        EXPECT_TRUE(spinUntil([&] { return server.hasPendingConnections(); }));
        return server.nextPendingConnection();
    }

    QTcpServer server;
    std::shared_ptr<TcpCommPort> port;
};
} // namespace

TEST_F(TcpCommPortTest, IdentifierAndEndpointParsing) {
    EXPECT_EQ(port->id(), QStringLiteral("tcp:127.0.0.1:%1").arg(server.serverPort()));
    const struct {
        QString text;
        bool valid;
        QString host;
        quint16 port;
    } cases[] = {
        {"127.0.0.1:5555", true, "127.0.0.1", 5555},
        {"pad.local:1", true, "pad.local", 1},
        {"[::1]:80", true, "::1", 80},
        {"127.0.0.1", false, {}, 0},
        {"host:0", false, {}, 0},
        {"host:70000", false, {}, 0},
        {":5555", false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto endpoint = TcpCommPortFinder::parseEndpoint(c.text);
        ASSERT_EQ(endpoint.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(endpoint->host, c.host);
            EXPECT_EQ(endpoint->port, c.port);
        }
    }
    EXPECT_EQ(TcpCommPort(QStringLiteral("::1"), 80).id(), QStringLiteral("tcp:[::1]:80"));
}

TEST_F(TcpCommPortTest, ExchangesBytesWithThePeer) {
    ASSERT_TRUE(runTask(port->open()));
    QTcpSocket* peer = acceptPeer();
    ASSERT_NE(peer, nullptr);

    EXPECT_EQ(runTask(port->write(QByteArray("hello"))), 5);
    ASSERT_TRUE(spinUntil([&] { return peer->bytesAvailable() == 5; }));
    EXPECT_EQ(peer->readAll(), QByteArray("hello"));

    peer->write(QByteArray(40, 'a'));
    EXPECT_EQ(runTask(port->read(32, 100ms)), QByteArray(32, 'a'));
    EXPECT_EQ(runTask(port->read(8, 100ms)), QByteArray(8, 'a'));
    EXPECT_THROW(runTask(port->read(1, 50ms)), CommPortTimeoutException);
}

TEST_F(TcpCommPortTest, PeerGoingAwayClosesThePortAndEndsAPendingReadEarly) {
    ASSERT_TRUE(runTask(port->open()));
    QTcpSocket* peer = acceptPeer();
    QTimer::singleShot(20ms, peer, [peer] { peer->close(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(runTask(port->read(32, std::chrono::milliseconds(5000))), CommPortReadException);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_FALSE(port->isOpen());
    EXPECT_THROW(runTask(port->write(QByteArray(32, 'x'))), CommPortNotOpenException);
}

TEST_F(TcpCommPortTest, IdlePortNoticesThePeerLeaving) {
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "orderly close");
        port = std::make_shared<TcpCommPort>(QStringLiteral("127.0.0.1"), server.serverPort());
        ASSERT_TRUE(runTask(port->open()));
        QTcpSocket* peer = acceptPeer();
        ASSERT_NE(peer, nullptr);
        if (reset)
            peer->abort();
        else
            peer->disconnectFromHost();
        // Nobody reads or writes: the port still has to report the pad gone.
        EXPECT_TRUE(spinUntil([&] { return !port->isOpen(); }, 2s));
    }
}

TEST_F(TcpCommPortTest, OpenFailsWhenNobodyListens) {
    const quint16 unused = server.serverPort();
    server.close();
    auto lonely = std::make_shared<TcpCommPort>(QStringLiteral("127.0.0.1"), unused);
    EXPECT_FALSE(runTask(lonely->open()));
    EXPECT_FALSE(lonely->isOpen());
    EXPECT_TRUE(runTask(lonely->close()));
}

TEST(TcpCommPortFinder, GivesNewClosedPortsOnEveryScan) {
    TcpCommPortFinder finder({{QStringLiteral("127.0.0.1"), 5555}, {QStringLiteral("::1"), 6000}});
    const auto first = runTask(finder.findConnectedPorts());
    const auto second = runTask(finder.findConnectedPorts());
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]->id(), QStringLiteral("tcp:127.0.0.1:5555"));
    EXPECT_EQ(first[1]->id(), QStringLiteral("tcp:[::1]:6000"));
    EXPECT_NE(first[0], second[0]);
    EXPECT_FALSE(first[0]->isOpen());
}
