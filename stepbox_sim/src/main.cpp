// stepbox-sim: a virtual Stepbox on a TCP port, for the console's demo mode, scripted
// tests and benchmarks. It prints the address it got on stdout, then serves until SIGINT
// or SIGTERM. Lines on standard input change the fault knobs while it runs ("latency 40",
// "busy-rate 0.2", ...): read from a terminal it is in the foreground of, or from any
// input with --read-stdin; the end of that input then ends the program too. Started in
// the background of a script, it leaves standard input alone and keeps serving.

#include "sim/pad_server.h"
#include "vantrelle/core/stop_signal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <functional>
#include <unistd.h>

using vantrelle::sim::Faults;
using vantrelle::sim::FirmwareVersion;
using vantrelle::sim::PadConfig;
using vantrelle::sim::PadServer;

namespace {

void printError(const QString& text) {
    QTextStream(stderr) << "stepbox-sim: " << text << Qt::endl;
}

std::optional<qint64> parseInteger(const QString& text, qint64 min, qint64 max) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 0);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<double> parseRate(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !(value >= 0.0 && value <= 1.0))
        return std::nullopt;
    return value;
}

std::optional<FirmwareVersion> parseFirmware(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    const auto major = parseInteger(parts[0], 0, 255);
    const auto minor = parseInteger(parts[1], 0, 255);
    const auto patch = parseInteger(parts[2], 0, 65535);
    if (!major || !minor || !patch)
        return std::nullopt;
    return FirmwareVersion{static_cast<quint8>(*major), static_cast<quint8>(*minor),
                           static_cast<quint16>(*patch)};
}

struct Endpoint {
    QHostAddress address;
    quint16 port = 0;
};

// "127.0.0.1:0", "[::1]:5555" or "localhost:5555".
std::optional<Endpoint> parseEndpoint(const QString& text) {
    const auto colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const auto port = parseInteger(text.mid(colon + 1), 0, 65535);
    QHostAddress address = host == QStringLiteral("localhost")
                               ? QHostAddress(QHostAddress::LocalHost)
                               : QHostAddress(host);
    if (!port || address.isNull())
        return std::nullopt;
    return Endpoint{address, static_cast<quint16>(*port)};
}

// The knobs that can be given on the command line and changed on standard input alike.
struct Knob {
    QString name;
    QString valueName;
    QString description;
    std::function<bool(Faults&, const QString&)> apply;
};

Knob rateKnob(QString name, const QString& chanceOf, double Faults::*rate) {
    return {std::move(name), QStringLiteral("rate"), QStringLiteral("Chance (0 to 1) ") + chanceOf,
            [rate](Faults& f, const QString& v) {
                const auto r = parseRate(v);
                if (r)
                    f.*rate = *r;
                return r.has_value();
            }};
}

std::vector<Knob> faultKnobs() {
    return {
        {QStringLiteral("latency"), QStringLiteral("ms"),
         QStringLiteral("Delay every answer by this many milliseconds."),
         [](Faults& f, const QString& v) {
             const auto ms = parseInteger(v, 0, 600000);
             if (ms)
                 f.latency = std::chrono::milliseconds(*ms);
             return ms.has_value();
         }},
        rateKnob(QStringLiteral("drop-rate"), QStringLiteral("that an answer is lost."),
                 &Faults::dropRate),
        rateKnob(QStringLiteral("corrupt-rate"),
                 QStringLiteral("that an answer carries a broken checksum."), &Faults::corruptRate),
        rateKnob(QStringLiteral("busy-rate"), QStringLiteral("that a command is refused as busy."),
                 &Faults::busyRate),
        {QStringLiteral("disconnect-after"), QStringLiteral("n"),
         QStringLiteral("Drop each connection after answering its n-th command (0: never)."),
         [](Faults& f, const QString& v) {
             const auto n = parseInteger(v, 0, std::numeric_limits<int>::max());
             if (n)
                 f.disconnectAfter = static_cast<int>(*n);
             return n.has_value();
         }},
    };
}

// Reads knob lines from standard input and ends the program at its end.
class StdinWatcher : public QObject {
public:
    StdinWatcher(PadServer* server, std::vector<Knob> knobs)
        : m_server(server), m_knobs(std::move(knobs)),
          m_notifier(STDIN_FILENO, QSocketNotifier::Read, this) {
        connect(&m_notifier, &QSocketNotifier::activated, this, &StdinWatcher::readSome);
    }

private:
    void readSome() {
        char chunk[512];
        const auto got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (got <= 0) {
            m_notifier.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        m_pending.append(chunk, got);
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end)).trimmed();
            m_pending.remove(0, end + 1);
            if (std::exchange(m_skippingLongLine, false))
                continue;
            if (!line.isEmpty())
                applyLine(line);
        }
        // A knob line is a few words; anything this long is not one, and is dropped up to
        // its line break instead of being kept in memory.
        if (m_pending.size() > kMaxLineBytes) {
            if (!m_skippingLongLine)
                printError(QStringLiteral("ignored a line longer than %1 bytes").arg(kMaxLineBytes));
            m_skippingLongLine = true;
            m_pending.clear();
        }
    }

    static constexpr qsizetype kMaxLineBytes = 4096;

    void applyLine(const QString& line) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() == 2) {
            if (words[0] == QStringLiteral("seed")) {
                if (const auto seed = parseInteger(words[1], 0, 0xFFFFFFFF)) {
                    m_server->setSeed(static_cast<quint32>(*seed));
                    return;
                }
            }
            for (const Knob& knob : m_knobs) {
                Faults faults = m_server->faults();
                if (knob.name == words[0] && knob.apply(faults, words[1])) {
                    m_server->setFaults(faults);
                    return;
                }
            }
        }
        printError(QStringLiteral("ignored the line \"%1\"").arg(line));
    }

    PadServer* m_server;
    std::vector<Knob> m_knobs;
    QSocketNotifier m_notifier;
    QByteArray m_pending;
    bool m_skippingLongLine = false;
};

// A terminal we are in the foreground of: someone is there to type knobs. A shell's
// background job must not touch the terminal (reading it would stop us), and a script's
// background job often gets an input that ends at once (/dev/null).
bool stdinIsOurTerminal() {
    return ::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("stepbox-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(STEPBOX_SIM_VERSION));

    const std::vector<Knob> knobs = faultKnobs();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A virtual Stepbox served over TCP. Prints \"listening on HOST:PORT\" once it listens, "
        "and serves until SIGINT or SIGTERM. Lines such as \"latency 40\" or "
        "\"busy-rate 0.2\" typed on its terminal change a fault knob while it runs, and the "
        "end of that input (Ctrl-D) ends it; with --read-stdin, standard input is read so "
        "whatever it is."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption listenOption(
        QStringLiteral("listen"), QStringLiteral("Address to listen on (port 0: any free port)."),
        QStringLiteral("host:port"), QStringLiteral("127.0.0.1:0"));
    const QCommandLineOption serialOption(QStringLiteral("serial"),
                                          QStringLiteral("Serial number of the pad."),
                                          QStringLiteral("number"));
    const QCommandLineOption aliasOption(
        QStringLiteral("alias"), QStringLiteral("The pad's saved alias."), QStringLiteral("text"));
    const QCommandLineOption firmwareOption(QStringLiteral("firmware"),
                                            QStringLiteral("Firmware version the pad reports."),
                                            QStringLiteral("major.minor.patch"));
    const QCommandLineOption typeOption(
        QStringLiteral("type"),
        QStringLiteral("Device type byte (1: Stepbox; anything else: an unknown device)."),
        QStringLiteral("byte"));
    const QCommandLineOption seedOption(
        QStringLiteral("seed"), QStringLiteral("Seed of the fault draws, for repeatable runs."),
        QStringLiteral("number"));
    const QCommandLineOption ignoreStdinOption(
        QStringLiteral("ignore-stdin"),
        QStringLiteral("Do not read standard input, not even a terminal."));
    const QCommandLineOption readStdinOption(
        QStringLiteral("read-stdin"),
        QStringLiteral("Read knob lines from standard input also when it is not a terminal "
                       "(a pipe), and end at its end."));
    const QCommandLineOption logCommandsOption(
        QStringLiteral("log-commands"),
        QStringLiteral("Print a line \"command 0xNN\" for every command frame received."));
    parser.addOptions({listenOption, serialOption, aliasOption, firmwareOption, typeOption,
                       seedOption, ignoreStdinOption, readStdinOption, logCommandsOption});
    std::vector<QCommandLineOption> knobOptions;
    for (const Knob& knob : knobs) {
        knobOptions.emplace_back(knob.name, knob.description, knob.valueName);
        parser.addOption(knobOptions.back());
    }
    parser.process(app);

    const auto fail = [](const QString& text) {
        printError(text);
        return 2;
    };
    const auto endpoint = parseEndpoint(parser.value(listenOption));
    if (!endpoint)
        return fail(
            QStringLiteral("--listen wants HOST:PORT, got \"%1\"").arg(parser.value(listenOption)));

    PadConfig config;
    if (parser.isSet(serialOption)) {
        const auto serial = parseInteger(parser.value(serialOption), 0, 0xFFFFFFFF);
        if (!serial)
            return fail(QStringLiteral("--serial wants a number from 0 to 4294967295"));
        config.serialNumber = static_cast<quint32>(*serial);
    }
    if (parser.isSet(aliasOption))
        config.alias = parser.value(aliasOption);
    if (parser.isSet(firmwareOption)) {
        const auto firmware = parseFirmware(parser.value(firmwareOption));
        if (!firmware)
            return fail(QStringLiteral("--firmware wants MAJOR.MINOR.PATCH, such as 1.2.12"));
        config.firmware = *firmware;
    }
    if (parser.isSet(typeOption)) {
        const auto type = parseInteger(parser.value(typeOption), 0, 255);
        if (!type)
            return fail(QStringLiteral("--type wants a byte from 0 to 255"));
        config.deviceType = static_cast<quint8>(*type);
    }
    std::optional<quint32> seed;
    if (parser.isSet(seedOption)) {
        const auto value = parseInteger(parser.value(seedOption), 0, 0xFFFFFFFF);
        if (!value)
            return fail(QStringLiteral("--seed wants a number from 0 to 4294967295"));
        seed = static_cast<quint32>(*value);
    }
    Faults faults;
    for (std::size_t i = 0; i < knobs.size(); ++i) {
        if (parser.isSet(knobOptions[i]) && !knobs[i].apply(faults, parser.value(knobOptions[i])))
            return fail(QStringLiteral("--%1 does not take \"%2\"")
                            .arg(knobs[i].name, parser.value(knobOptions[i])));
    }

    PadServer server(config, seed);
    server.setFaults(faults);
    if (parser.isSet(logCommandsOption)) {
        // For tests that watch what a program sends, from outside it.
        QObject::connect(&server, &PadServer::commandReceived, [](quint8 command) {
            std::printf("command 0x%02X\n", command);
            std::fflush(stdout);
        });
    }
    if (!server.listen(endpoint->address, endpoint->port)) {
        printError(QStringLiteral("cannot listen on %1: %2")
                       .arg(parser.value(listenOption), server.errorString()));
        return 1;
    }

    vantrelle::StopSignal stopSignal;
    if (!stopSignal.install()) {
        printError(QStringLiteral("cannot install the signal handlers"));
        return 1;
    }
    QObject::connect(&stopSignal, &vantrelle::StopSignal::stopRequested, &app,
                     &QCoreApplication::quit);
    std::unique_ptr<StdinWatcher> stdinWatcher;
    const bool readStdin = parser.isSet(readStdinOption) || stdinIsOurTerminal();
    if (!parser.isSet(ignoreStdinOption) && readStdin)
        stdinWatcher = std::make_unique<StdinWatcher>(&server, knobs);

    QObject::connect(&server, &PadServer::bootloaderJumpRequested, &app, [] {
        printError(QStringLiteral("jump to the bootloader requested; dropping the connection"));
    });

    const QHostAddress address = server.serverAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    std::printf("listening on %s:%u\n", qPrintable(host),
                static_cast<unsigned>(server.serverPort()));
    std::fflush(stdout);

    return app.exec();
}
