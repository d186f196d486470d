// Exchanges per second of the command engine over loopback TCP, beside a raw blocking
// write/read loop against the same answering peer, and the engine's CPU time per exchange.
#include "devices/comms/tcp/tcp_comm_port.h"
#include "devices/protocol/packet.h"
#include "devices/protocol/protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <arpa/inet.h>
#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vantrelle::devices;

namespace {
// CPU time of the whole process, every thread included, so work the engine does off the main
// thread is counted too.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Both fields stay 0 when a loop gives up with {}, so a failed round prints zero figures rather
// than stopping.
struct Figures {
    double perSecond = 0;
    double cpuMicrosPerExchange = 0;
};

// The baseline is a blocking socket with no event loop: each frame is written and its whole answer
// read before the next is sent.
Figures rawLoop(quint16 port, int exchanges) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return {};
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Encoded once before the clock starts, so only the exchanges themselves are timed.
    const QByteArray frame = encodeCommand(Command(0x87, QByteArray(1, '\x01'))).bytes();
    char answer[kFrameSize];
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = cpuSeconds();
    for (int i = 0; i < exchanges; ++i) {
        if (::write(fd, frame.constData(), kFrameSize) != kFrameSize)
            return {};
        // TCP may hand the 32-byte answer over in pieces, so reading goes on until the frame is
        // whole.
        for (int got = 0; got < kFrameSize;) {
            const ssize_t n = ::read(fd, answer + got, kFrameSize - got);
            if (n <= 0)
                return {};
            got += static_cast<int>(n);
        }
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    ::close(fd);
    // For example, 20000 exchanges in 2 s give 10000 a second, and 0.4 s of CPU gives 20 us an
    // exchange.
    return {exchanges / seconds, cpu / exchanges * 1e6};
}

QCoro::Task<Figures> engineLoop(quint16 port, int exchanges) {
    auto protocol =
        Protocol::create(std::make_shared<TcpCommPort>(QStringLiteral("127.0.0.1"), port));
    // If the port will not open, this round reports zeros.
    if (!co_await protocol->open())
        co_return Figures{};
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = cpuSeconds();
    // Each send is awaited before the next, so one exchange is in flight at a time, as in the raw
    // loop.
    for (int i = 0; i < exchanges; ++i)
        co_await protocol->send(Command(0x87, QByteArray(1, '\x01')));
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    co_await protocol->close();
    co_return Figures{exchanges / seconds, cpu / exchanges * 1e6};
}

// Each round runs the raw loop and then the engine, one after the other; the peer serves one
// connection at a time, and rawLoop closes its socket before the engine connects.
QCoro::Task<> run(quint16 port, int exchanges, int rounds) {
    std::printf("%-8s %16s %16s %8s %20s %20s\n", "round", "raw exch/s", "engine exch/s", "ratio",
                "raw CPU us/exch", "engine CPU us/exch");
    double rawSum = 0, engineSum = 0;
    for (int round = 1; round <= rounds; ++round) {
        const Figures raw = rawLoop(port, exchanges);
        const Figures engine = co_await engineLoop(port, exchanges);
        rawSum += raw.perSecond;
        engineSum += engine.perSecond;
        std::printf("%-8d %16.0f %16.0f %8.2f %20.1f %20.1f\n", round, raw.perSecond,
                    engine.perSecond, engine.perSecond / raw.perSecond, raw.cpuMicrosPerExchange,
                    engine.cpuMicrosPerExchange);
    }
    // A ratio of the summed rates, not the mean of the per-round ratios.
    std::printf("mean ratio (engine / raw exchange rate): %.2f\n", engineSum / rawSum);
    // Ends app.exec() in main, which then kills the peer.
    QCoreApplication::quit();
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int exchanges = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

    QProcess peer;
    peer.start(QStringLiteral(ANSWER_PEER_PATH), QStringList());
    // Waits for the line on which the peer prints its port.
    if (!peer.waitForReadyRead(5000)) // a benchmark driver, not program code
        return 1;
    const quint16 port = static_cast<quint16>(peer.readLine().trimmed().toUInt());

    // Deferred until app.exec() is running, since the engine's awaited sends need the event loop.
    QTimer::singleShot(0, [=] { run(port, exchanges, rounds); });
    const int rc = app.exec();
    peer.kill();
    peer.waitForFinished();
    return rc;
}
