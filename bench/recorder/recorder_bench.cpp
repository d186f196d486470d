// recorder_bench [SECONDS-PER-ROUND] [ROUNDS] [--long MINUTES]
//
// Readings per second of the recorder beside a bare loop of arrow-state commands (each
// awaited before the next, round the four arrows) over the same virtual pad: stepbox-sim in
// its own process over loopback TCP, and a pad served from this process (as the demo
// serves it). Rounds alternate bare and recorder so that both see the same machine. Also
// the CPU time per reading of this process. With --long, one recording of that many
// minutes over TCP, and the resident memory before and after.
#include "devices/comms/comm_port_manager.h"
#include "devices/comms/tcp/tcp_comm_port_finder.h"
#include "devices/device_manager.h"
#include "devices/protocol_device_finder.h"
#include "devices/stepbox/recording/pad_recorder.h"
#include "sim/pad_server.h"
#include "vantrelle/core/detached.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <ctime>

using namespace vantrelle;
using namespace vantrelle::devices;

namespace {

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Reads the VmRSS line of /proc/self/status, where "VmRSS:   51200 kB" gives 51200; the result is
// -1 if the file cannot be opened or has no such line.
long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return -1;
}

struct Rate {
    double perSecond = 0;
    double cpuMicros = 0;
};

// Any failure comes back as a null pointer: a device that is not found, one that is not a
// StepboxDevice (the cast gives null), or one that does not open.
QCoro::Task<StepboxDevicePtr> openPad(std::shared_ptr<DeviceManager> manager, quint16 port) {
    auto device = std::dynamic_pointer_cast<StepboxDevice>(
        co_await manager->findDevice(QStringLiteral("tcp:127.0.0.1:%1").arg(port)));
    if (device && !co_await device->open())
        device.reset();
    co_return device;
}

// Cycles through the four arrows by exchanges % 4, each reading awaited before the next is asked
// for.
QCoro::Task<Rate> bareLoop(StepboxDevicePtr device, double seconds) {
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = cpuSeconds();
    qint64 exchanges = 0;
    // The clock is checked only before each exchange, so the last one may end past the given time;
    // the rate is taken over the measured elapsed time for that reason.
    while (clock.nsecsElapsed() < seconds * 1e9) {
        co_await device->getArrowState(kArrowDirections[exchanges % 4]);
        ++exchanges;
    }
    const double elapsed = clock.nsecsElapsed() / 1e9;
    co_return Rate{exchanges / elapsed, (cpuSeconds() - cpu0) / exchanges * 1e6};
}

// Runs a private event loop until the recorder ends; its length is the same time span as the bare
// loop's.
Rate record(StepboxDevicePtr device, double seconds) {
    PadRecorder recorder(device, QStringLiteral("bench"),
                         {.length = std::chrono::microseconds(qint64(seconds * 1e6))});
    QEventLoop loop;
    QObject::connect(&recorder, &PadRecorder::ended, &loop, &QEventLoop::quit);
    double cpu0 = 0;
    // The CPU clock starts at started, so work done before the recording begins is left out.
    QObject::connect(&recorder, &PadRecorder::started, [&] { cpu0 = cpuSeconds(); });
    recorder.start();
    loop.exec();
    const auto recording = recorder.recording();
    const double n = static_cast<double>(recording->readings.size());
    // The rate is taken over the recording's own duration, not the wall time of the whole call.
    return {n / (recording->durationUs / 1e6), (cpuSeconds() - cpu0) / n * 1e6};
}

// Drives a coroutine to its end from plain code: the wrapper stores the result and quits the loop.
Rate awaitRate(QCoro::Task<Rate> task) {
    std::optional<Rate> result;
    QEventLoop loop;
    auto wrapper = [&]() -> QCoro::Task<> {
        result = co_await std::move(task);
        loop.quit();
    };
    // The task is kept in a variable so that it stays alive while the loop runs.
    auto running = wrapper();
    // When the task finishes during wrapper(), quit() ran before exec() and would not stop it, so
    // exec() is skipped.
    if (!result)
        loop.exec();
    return *result;
}

// Bare and recorder runs take turns on the same device, so both see the same load on the machine.
void compare(const char* where, const StepboxDevicePtr& device, double seconds, int rounds) {
    std::printf("-- %s\n%-6s %14s %14s %7s %16s %16s\n", where, "round", "bare exch/s",
                "recorder rd/s", "ratio", "bare CPU us", "recorder CPU us");
    double bareSum = 0, recorderSum = 0;
    for (int round = 1; round <= rounds; ++round) {
        const Rate bare = awaitRate(bareLoop(device, seconds));
        const Rate recorded = record(device, seconds);
        bareSum += bare.perSecond;
        recorderSum += recorded.perSecond;
        std::printf("%-6d %14.0f %14.0f %7.3f %16.1f %16.1f\n", round, bare.perSecond,
                    recorded.perSecond, recorded.perSecond / bare.perSecond, bare.cpuMicros,
                    recorded.cpuMicros);
    }
    std::printf("mean ratio (recorder / bare loop): %.3f\n", recorderSum / bareSum);
}

// A single TCP endpoint feeds a single protocol device finder, so the manager only ever finds the
// pad on that port.
std::shared_ptr<DeviceManager> managerFor(quint16 port) {
    auto ports = std::make_shared<CommPortManager>(std::vector<CommPortFinderPtr>{
        std::make_shared<TcpCommPortFinder>(
            std::vector<TcpCommPortFinder::Endpoint>{{QStringLiteral("127.0.0.1"), port}})});
    return std::make_shared<DeviceManager>(
        std::vector<DeviceFinderPtr>{std::make_shared<ProtocolDeviceFinder>(ports)});
}

// Follows the pattern of awaitRate, but uses a done flag because a null device is a valid result.
StepboxDevicePtr awaitPad(std::shared_ptr<DeviceManager> manager, quint16 port) {
    StepboxDevicePtr device;
    bool done = false;
    QEventLoop loop;
    auto wrapper = [&]() -> QCoro::Task<> {
        device = co_await openPad(manager, port);
        done = true;
        loop.quit();
    };
    auto running = wrapper();
    // Skipped when the pad opened without suspending, for the reason given in awaitRate.
    if (!done)
        loop.exec();
    return device;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // args[0] is the program, so --long at 1 means no seconds were given, and at 2 no rounds; for
    // example "recorder_bench --long 30" keeps 3 s and 3 rounds.
    const int longAt = static_cast<int>(args.indexOf(QStringLiteral("--long")));
    const double seconds = argc > 1 && longAt != 1 ? std::atof(argv[1]) : 3.0;
    const int rounds = argc > 2 && longAt != 1 && longAt != 2 ? std::atoi(argv[2]) : 3;

    QProcess sim;
    // The simulator listens on port 0, so the system picks a free port.
    sim.start(QStringLiteral(STEPBOX_SIM_PATH),
              {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
               QStringLiteral("--ignore-stdin")});
    if (!sim.waitForReadyRead(10000))
        return 1;
    // The simulator's first output line ends in ":port"; the number after the last colon is taken.
    const quint16 simPort = static_cast<quint16>(
        sim.readLine().trimmed().split(':').last().toUInt());
    auto simManager = managerFor(simPort);
    const StepboxDevicePtr overTcp = awaitPad(simManager, simPort);
    if (!overTcp)
        return 1;

    // indexOf gives -1 when --long is absent.
    if (longAt > 0) {
        // A missing or non-numeric value after --long gives 0 minutes.
        const double minutes = args.value(longAt + 1).toDouble();
        const long before = residentKiB();
        PadRecorder recorder(overTcp, QStringLiteral("bench"),
                             {.length = std::chrono::microseconds(qint64(minutes * 60e6))});
        QEventLoop loop;
        QObject::connect(&recorder, &PadRecorder::ended, &loop, &QEventLoop::quit);
        recorder.start();
        loop.exec();
        const auto recording = recorder.recording();
        std::printf("%.1f min: %zu readings (%.0f/s), kept in %.1f MiB; resident %ld -> %ld KiB "
                    "(+%.1f MiB); file %.1f MiB; ended early: %s\n",
                    minutes, recording->readings.size(),
                    recording->readings.size() / (recording->durationUs / 1e6),
                    recording->readings.capacityBytes() / 1048576.0, before, residentKiB(),
                    (residentKiB() - before) / 1024.0, recorder.fileBytes() / 1048576.0,
                    recording->end.endedEarly ? qPrintable(recording->end.reason) : "no");
    } else {
        compare("stepbox-sim over loopback TCP", overTcp, seconds, rounds);
        // Listens on a free local port and is served by this process's own event loop, so the
        // pad's work counts in this process's CPU figures.
        sim::PadServer inProcess;
        inProcess.listen(QHostAddress::LocalHost, 0);
        auto localManager = managerFor(inProcess.serverPort());
        const StepboxDevicePtr local = awaitPad(localManager, inProcess.serverPort());
        if (!local)
            return 1;
        compare("a pad served from this process (the demo's)", local, seconds, rounds);
    }
    // Only the separate simulator needs to be killed; the in-process server goes away with its
    // scope.
    sim.kill();
    sim.waitForFinished();
    return 0;
}
