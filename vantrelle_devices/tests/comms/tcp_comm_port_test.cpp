/*
 * Tests TcpCommPort and TcpCommPortFinder against a real QTcpServer on the loopback address,
 * listening on a port the system picks, with a fresh TcpCommPort aimed at it. acceptPeer runs the
 * event loop until the port's connection is pending and returns the server-side socket, which
 * plays the pad. The tests cover ids and endpoint parsing, byte exchange, how a peer leaving or a
 * local close ends a pending read, an idle port noticing a lost peer, and opens that fail at once
 * or time out against a listener whose queue is full.
 */
#include "devices/comms/comm_port_exceptions.h"
#include "devices/comms/tcp/tcp_comm_port.h"
#include "devices/comms/tcp/tcp_comm_port_finder.h"
#include "local_ports.h"
#include "run_task.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace vantrelle::devices;
using vantrelle::testing::runTask;
using vantrelle::testing::spinUntil;

namespace {
class TcpCommPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        // The port is built but not opened; each test opens it when it needs to.
        port = std::make_shared<TcpCommPort>(QStringLiteral("127.0.0.1"), server.serverPort());
    }

    QTcpSocket* acceptPeer() {
        // EXPECT rather than ASSERT because the helper returns a pointer; if no connection
        // arrives, nextPendingConnection gives nullptr, which callers check.
        EXPECT_TRUE(spinUntil([&] { return server.hasPendingConnections(); }));
        return server.nextPendingConnection();
    }

    QTcpServer server;
    std::shared_ptr<TcpCommPort> port;
};
} // namespace

TEST_F(TcpCommPortTest, IdentifierAndEndpointParsing) {
    EXPECT_EQ(port->id(), QStringLiteral("tcp:127.0.0.1:%1").arg(server.serverPort()));
    // Rejected forms: no port, port 0, a port above 65535 and an empty host; an IPv6 host loses
    // its brackets, so "[::1]:80" gives host "::1" and port 80.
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
    // The id puts brackets back around an IPv6 host.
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
    // 40 bytes arrive: 32 are read, then the other 8, and a third read finds nothing and times
    // out.
    EXPECT_EQ(runTask(port->read(32, 100ms)), QByteArray(32, 'a'));
    EXPECT_EQ(runTask(port->read(8, 100ms)), QByteArray(8, 'a'));
    EXPECT_THROW(runTask(port->read(1, 50ms)), CommPortTimeoutException);
}

TEST_F(TcpCommPortTest, PeerGoingAwayClosesThePortAndEndsAPendingReadEarly) {
    ASSERT_TRUE(runTask(port->open()));
    QTcpSocket* peer = acceptPeer();
    // The peer closes 20 ms into a 10 s read, which must end at once with a read error and leave
    // the port closed, so a later write fails as not open.
    QTimer::singleShot(20ms, peer, [peer] { peer->close(); });
    // Half the read's own limit: only a loop held up for seconds would pass it first.
    const vantrelle::testing::TimeMark halfTheLimit(5s);
    EXPECT_THROW(runTask(port->read(32, 10s)), CommPortReadException);
    EXPECT_FALSE(halfTheLimit.passed());
    EXPECT_FALSE(port->isOpen());
    EXPECT_THROW(runTask(port->write(QByteArray(32, 'x'))), CommPortNotOpenException);
}

TEST_F(TcpCommPortTest, ClosingThePortEndsAPendingReadEarly) {
    ASSERT_TRUE(runTask(port->open()));
    ASSERT_NE(acceptPeer(), nullptr);
    bool closed = false;
    // The close runs from a timer while the read is pending, through a nested runTask; closed
    // records whether it succeeded.
    QTimer::singleShot(20ms, [&] { closed = runTask(port->close()); });
    const vantrelle::testing::TimeMark halfTheLimit(5s);
    EXPECT_THROW(runTask(port->read(32, 10s)), CommPortReadException);
    EXPECT_FALSE(halfTheLimit.passed());
    EXPECT_TRUE(closed);
    EXPECT_FALSE(port->isOpen());
}

TEST_F(TcpCommPortTest, IdlePortNoticesThePeerLeaving) {
    // Both an orderly disconnect and an abort must be noticed.
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "orderly close");
        // A fresh port each round, since the last round leaves its port closed.
        port = std::make_shared<TcpCommPort>(QStringLiteral("127.0.0.1"), server.serverPort());
        ASSERT_TRUE(runTask(port->open()));
        QTcpSocket* peer = acceptPeer();
        ASSERT_NE(peer, nullptr);
        if (reset)
            peer->abort();
        else
            peer->disconnectFromHost();
        // Nobody reads or writes: the port still has to report the pad gone.
        EXPECT_TRUE(spinUntil([&] { return !port->isOpen(); }));
    }
}

TEST_F(TcpCommPortTest, OpenFailsWhenNobodyListens) {
    const vantrelle::testing::ClosedLocalPort closed;
    auto lonely = std::make_shared<TcpCommPort>(QStringLiteral("127.0.0.1"), closed.port());
    // Nobody listens on that port, so open returns false, the port stays closed, and closing it
    // still succeeds.
    EXPECT_FALSE(runTask(lonely->open()));
    EXPECT_FALSE(lonely->isOpen());
    EXPECT_TRUE(runTask(lonely->close()));
}

// A host that never answers: its listener's queue is full and it accepts nobody, so the
// kernel drops our connection request without a reply, as for a machine switched off.
// Opening gives up after its own limit instead of waiting for the system's minutes.
TEST_F(TcpCommPortTest, OpenGivesUpOnAHostThatNeverAnswers) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    const quint16 port = ntohs(address.sin_port);
    // The first connection fills the queue of a backlog of 0; it is never accepted.
    QTcpSocket filler;
    filler.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(spinUntil([&] { return filler.state() == QAbstractSocket::ConnectedState; }));

    auto unanswered = std::make_shared<TcpCommPort>(QStringLiteral("127.0.0.1"), port);
    QElapsedTimer clock;
    clock.start();
    // The 60 s given to runTask is only an outer bound; open must fail on its own, no sooner than
    // connectTimeout.
    EXPECT_FALSE(runTask(unanswered->open(), 60s));
    EXPECT_GE(clock.elapsed(), TcpCommPort::connectTimeout.count());
    EXPECT_FALSE(unanswered->isOpen());
    // After a failed open, reading throws not-open rather than trying the connection again.
    EXPECT_THROW(runTask(unanswered->read(1, 10ms)), CommPortNotOpenException);
    EXPECT_TRUE(runTask(unanswered->close()));
    ::close(listener);
}

TEST(TcpCommPortFinder, GivesNewClosedPortsOnEveryScan) {
    TcpCommPortFinder finder({{QStringLiteral("127.0.0.1"), 5555}, {QStringLiteral("::1"), 6000}});
    const auto first = runTask(finder.findConnectedPorts());
    const auto second = runTask(finder.findConnectedPorts());
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]->id(), QStringLiteral("tcp:127.0.0.1:5555"));
    EXPECT_EQ(first[1]->id(), QStringLiteral("tcp:[::1]:6000"));
    // Every scan builds new port objects, closed and in endpoint order.
    EXPECT_NE(first[0], second[0]);
    EXPECT_FALSE(first[0]->isOpen());
}
