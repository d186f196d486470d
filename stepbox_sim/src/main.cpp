// stepbox-sim: a virtual Stepbox on a TCP port, for the console's demo mode, scripted
// tests and benchmarks. It prints the address it got on stdout, then serves until SIGINT
// or SIGTERM. Lines on standard input change the knobs while it runs ("latency 40",
// "fault up.left stuck 2100", "step-rate 2", ...): read from a terminal it is in the
// foreground of, or from any
// input with --read-stdin; the end of that input then ends the program too. Started in
// the background of a script, it leaves standard input alone and keeps serving.

#include "sim/pad_server.h"
#include "sim/step_script.h"
#include "vantrelle/core/stop_signal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <functional>
#include <unistd.h>

using vantrelle::sim::applyForceRange;
using vantrelle::sim::applySensorFault;
using vantrelle::sim::applySensorFaultWords;
using vantrelle::sim::Faults;
using vantrelle::sim::FirmwareVersion;
using vantrelle::sim::ModelKnobs;
using vantrelle::sim::PadConfig;
using vantrelle::sim::PadServer;
using vantrelle::sim::StepScript;

namespace {

void printError(const QString& text) {
    QTextStream(stderr) << "stepbox-sim: " << text << Qt::endl;
}

// Parses with base 0, so "0x10" reads as 16 and "010" as 8 (octal), as well as plain decimal; the
// bounds are inclusive, and anything that is not a whole number or lies outside them gives
// nothing.
std::optional<qint64> parseInteger(const QString& text, qint64 min, qint64 max) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 0);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

// The test is written negated so that NaN, which fails both comparisons, is refused along with
// values outside 0 to 1.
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
    // Splits at the last colon so that an IPv6 host keeps its own colons: "[::1]:5555" gives host
    // "[::1]" and port "5555". A colon at index 0 (no host) or no colon at all is refused.
    const auto colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const auto port = parseInteger(text.mid(colon + 1), 0, 65535);
    // Only the word "localhost" is turned into the IPv4 loopback; any other name must already be
    // an address, because a QHostAddress built from an unparsable string is null and the endpoint
    // is then refused.
    QHostAddress address = host == QStringLiteral("localhost")
                               ? QHostAddress(QHostAddress::LocalHost)
                               : QHostAddress(host);
    if (!port || address.isNull())
        return std::nullopt;
    return Endpoint{address, static_cast<quint16>(*port)};
}

// What the knobs change: the server's misbehaviour and the pad's sensors and player.
struct KnobTargets {
    // The knobs write into these copies, so the values the server is using stay as they were until
    // a whole line or option has been accepted.
    Faults faults;
    ModelKnobs model;
};

// The knobs that can be given on the command line and changed on standard input alike.
// `apply` gives the reason a value is refused, or nothing.
struct Knob {
    QString name;
    QString valueName;
    QString description;
    // Returns the reason a value is refused, to be shown after "does not take", or nothing when
    // the value was stored in the targets.
    std::function<std::optional<QString>(KnobTargets&, const QString&)> apply;
};

// NaN is refused by the negated range test, just as in parseRate.
std::optional<double> parseReal(const QString& text, double min, double max) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !(value >= min && value <= max))
        return std::nullopt;
    return value;
}

// The member pointer picks which chance is set: "drop-rate 0.1" stores 0.1 in faults.dropRate, and
// a value outside 0 to 1 returns the refusal text.
Knob rateKnob(QString name, const QString& chanceOf, double Faults::*rate) {
    return {std::move(name), QStringLiteral("rate"), QStringLiteral("Chance (0 to 1) ") + chanceOf,
            [rate](KnobTargets& k, const QString& v) -> std::optional<QString> {
                const auto r = parseRate(v);
                if (!r)
                    return QStringLiteral("a chance from 0 to 1");
                k.faults.*rate = *r;
                return std::nullopt;
            }};
}

// A number of the pad's model from `min` to `max`, in `unit`.
template <typename T>
Knob modelKnob(QString name, QString valueName, QString description, T ModelKnobs::*field,
               double min, double max, QString unit) {
    // The refusal text is built once, when the knob is made; for the noise knob it reads "counts
    // from 0 to 500".
    const QString wanted = QStringLiteral("%1 from %2 to %3").arg(unit).arg(min).arg(max);
    return {std::move(name), std::move(valueName), std::move(description),
            [=](KnobTargets& k, const QString& v) -> std::optional<QString> {
                const auto value = parseReal(v, min, max);
                if (!value)
                    return wanted;
                // For an integral T the cast drops the fraction, so a value such as 2.7 would be
                // stored as 2.
                k.model.*field = static_cast<T>(*value);
                return std::nullopt;
            }};
}

// The order of this list is also the order of the command-line options built in main, which finds
// each knob's values by the same index.
std::vector<Knob> allKnobs() {
    return {
        {QStringLiteral("latency"), QStringLiteral("ms"),
         QStringLiteral("Delay every answer by this many milliseconds."),
         [](KnobTargets& k, const QString& v) -> std::optional<QString> {
             // Ten minutes at most; the value is taken in whole milliseconds.
             const auto ms = parseInteger(v, 0, 600000);
             if (!ms)
                 return QStringLiteral("milliseconds from 0 to 600000");
             k.faults.latency = std::chrono::milliseconds(*ms);
             return std::nullopt;
         }},
        rateKnob(QStringLiteral("drop-rate"), QStringLiteral("that an answer is lost."),
                 &Faults::dropRate),
        rateKnob(QStringLiteral("corrupt-rate"),
                 QStringLiteral("that an answer carries a broken checksum."), &Faults::corruptRate),
        rateKnob(QStringLiteral("busy-rate"), QStringLiteral("that a command is refused as busy."),
                 &Faults::busyRate),
        {QStringLiteral("disconnect-after"), QStringLiteral("n"),
         QStringLiteral("Drop each connection after answering its n-th command (0: never)."),
         [](KnobTargets& k, const QString& v) -> std::optional<QString> {
             // Zero is allowed and stands for never, per the description; the upper bound keeps
             // the later cast to int exact.
             const auto n = parseInteger(v, 0, std::numeric_limits<int>::max());
             if (!n)
                 return QStringLiteral("a count from 0");
             k.faults.disconnectAfter = static_cast<int>(*n);
             return std::nullopt;
         }},
        modelKnob(QStringLiteral("step-rate"), QStringLiteral("steps"),
                  QStringLiteral("Steps a second of the dancing player, 0 to 10 (a jump counts "
                                 "two; 0: nobody on the pad; default 4)."),
                  &ModelKnobs::stepRate, 0, ModelKnobs::kMaxStepRate,
                  QStringLiteral("steps a second")),
        {QStringLiteral("force-range"), QStringLiteral("min-max"),
         QStringLiteral("Peak force of the player's steps, within 0..1 (default 0.6-0.95); "
                        "its light taps stay under 0.25."),
         [](KnobTargets& k, const QString& v) { return applyForceRange(k.model, v); }},
        modelKnob(QStringLiteral("vibration"), QStringLiteral("share"),
                  QStringLiteral("Share of a step's force that rings on the two panels beside "
                                 "it, 0 to 1 (default 0.06)."),
                  &ModelKnobs::vibration, 0, 1, QStringLiteral("a share")),
        modelKnob(QStringLiteral("noise"), QStringLiteral("counts"),
                  QStringLiteral("Standard deviation of every sensor's noise, in counts of "
                                 "4095 (default 2)."),
                  &ModelKnobs::noise, 0, 500, QStringLiteral("counts")),
        modelKnob(QStringLiteral("drift-per-hour"), QStringLiteral("counts"),
                  QStringLiteral("Most a sensor's baseline drifts in an hour, each its own way "
                                 "(default 12)."),
                  &ModelKnobs::driftPerHour, 0, 100000, QStringLiteral("counts")),
        {QStringLiteral("sensor-fault"), QStringLiteral("fault"),
         QStringLiteral("A faulty sensor, ARROW.SIDE=KIND: dead (reads its baseline whatever "
                        "the load), stuck:COUNTS (always that reading), noisy:FACTOR (that "
                        "many times the noise), drifting:COUNTS (its baseline moves that much "
                        "an hour), intermittent (loses contact for short random spells), "
                        "weak:SHARE (feels that share of its load) or none; or ARROW=swapped "
                        "(its two wires exchanged) or ARROW=none. Repeatable."),
         [](KnobTargets& k, const QString& v) { return applySensorFault(k.model, v); }},
    };
}

// Reads knob lines from standard input and ends the program at its end.
class StdinWatcher : public QObject {
public:
    // The notifier watches descriptor 0 for readability and is owned by this watcher, so it stops
    // when the watcher is destroyed.
    StdinWatcher(PadServer* server, std::vector<Knob> knobs)
        : m_server(server), m_knobs(std::move(knobs)),
          m_notifier(STDIN_FILENO, QSocketNotifier::Read, this) {
        connect(&m_notifier, &QSocketNotifier::activated, this, &StdinWatcher::readSome);
    }

private:
    // One read of up to 512 bytes per activation; an unfinished line waits in m_pending until its
    // line break arrives in a later chunk.
    void readSome() {
        char chunk[512];
        const auto got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // Interrupted or nothing ready yet: not the end of input, so wait for the next activation.
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        // End of input or a real read error ends the program; the notifier is disabled first
        // because at end of file it would keep reporting the descriptor as readable.
        if (got <= 0) {
            m_notifier.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        m_pending.append(chunk, got);
        qsizetype end;
        // Each complete line is taken off the front of the buffer; trimmed() also removes a
        // trailing carriage return from CRLF input.
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end)).trimmed();
            m_pending.remove(0, end + 1);
            // After a long line was dropped, the text before the next line break is that line's
            // tail, so it is skipped once and the flag is cleared.
            if (std::exchange(m_skippingLongLine, false))
                continue;
            if (!line.isEmpty())
                applyLine(line);
        }
        // A knob line is a few words; anything this long is not one, and is dropped up to
        // its line break instead of being kept in memory.
        if (m_pending.size() > kMaxLineBytes) {
            // The error is printed once per long line, not for every chunk of it that arrives.
            if (!m_skippingLongLine)
                printError(
                    QStringLiteral("ignored a line longer than %1 bytes").arg(kMaxLineBytes));
            m_skippingLongLine = true;
            m_pending.clear();
        }
    }

    static constexpr qsizetype kMaxLineBytes = 4096;

    void applyLine(const QString& line) {
        // The caller passes only non-empty trimmed lines, so there is at least one word for
        // takeFirst.
        QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString command = words.takeFirst();
        // Starts from copies of what the server uses now; a refused line therefore changes
        // nothing.
        KnobTargets targets{m_server->faults(), m_server->pad().model().knobs()};
        // Stays the answer unless a branch below replaces it, so a word that matches no knob is
        // reported as unknown.
        std::optional<QString> problem = QStringLiteral("no knob is called \"%1\"").arg(command);
        // A seed is set on both the server and the model copy; the error text is set first and
        // reset only when the value parses, so "seed" with no or two values is refused.
        if (command == QStringLiteral("seed")) {
            const auto seed =
                words.size() == 1 ? parseInteger(words[0], 0, 0xFFFFFFFF) : std::nullopt;
            problem = QStringLiteral("a seed from 0 to 4294967295");
            if (seed) {
                m_server->setSeed(static_cast<quint32>(*seed));
                targets.model.seed = static_cast<quint32>(*seed);
                problem.reset();
            }
        } else if (command == QStringLiteral("fault")) {
            problem = applySensorFaultWords(targets.model, words);
        } else {
            // Every knob whose name matches is applied to the same targets; a wrong number of
            // values is refused without calling the knob.
            for (const Knob& knob : m_knobs) {
                if (knob.name == command)
                    problem = words.size() == 1 ? knob.apply(targets, words[0])
                                                : QStringLiteral("it takes one value");
            }
        }
        if (problem) {
            printError(QStringLiteral("ignored the line \"%1\": %2").arg(line, *problem));
            return;
        }
        // The faults are always handed back, while the model knobs go to the pad only when the
        // line changed them.
        m_server->setFaults(targets.faults);
        if (targets.model != m_server->pad().model().knobs())
            m_server->pad().setKnobs(targets.model);
    }

    // Not owned: main keeps the server alive for as long as this watcher runs.
    PadServer* m_server;
    std::vector<Knob> m_knobs;
    QSocketNotifier m_notifier;
    // Bytes of the unfinished line; cleared once they pass kMaxLineBytes.
    QByteArray m_pending;
    bool m_skippingLongLine = false;
};

// A terminal we are in the foreground of: someone is there to type knobs. A shell's
// background job must not touch the terminal (reading it would stop us), and a script's
// background job often gets an input that ends at once (/dev/null).
bool stdinIsOurTerminal() {
    // Both must hold: a terminal, and its foreground process group is ours; a background job
    // reading it would be stopped by the shell.
    return ::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("stepbox-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(STEPBOX_SIM_VERSION));

    // Built once and used twice: for the command-line options here and for the watcher's line
    // commands, so both accept the same knobs.
    const std::vector<Knob> knobs = allKnobs();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A virtual Stepbox served over TCP. Prints \"listening on HOST:PORT\" once it "
        "listens, and serves until SIGINT or SIGTERM.\n"
        "\n"
        "Each arrow rests on two 12-bit force sensors (0 to 4095) that share a foot's load by "
        "where it stands: (1 - position) / 2 on the left one, (1 + position) / 2 on the right "
        "one. Each sensor has its own baseline and gain (a few counts and 3 % off the "
        "factory's), noise and slow drift, all drawn from --seed. A step's force rises over "
        "45 ms, holds and falls over 80 ms (200 ms in all), and rings on the two panels "
        "beside it (left and right each touch up and down) as a damped 30 Hz oscillation. "
        "Position, force and pressed are worked out from the two readings as the pad's "
        "firmware does (factory baselines and gain; the arrow's curve and hysteresis on every "
        "millisecond tick), so a faulty sensor shows in them as on a real pad.\n"
        "\n"
        "A dancing player steps on the pad (--step-rate, --force-range) unless --script "
        "plays a session from power-on and leaves the pad alone at its end. A script has one "
        "command a line, anything after # being a comment:\n"
        "  beat 300ms                         time from one step's start to the next (200ms..10s)\n"
        "  idle 10s                           nobody on the pad\n"
        "  step left at -0.8 0 0.8 force 0.6  a step at each position (\"steps\" too)\n"
        "  tap up at 0.3 force 0.2            a light step of 150 ms\n"
        "  stomp down x5                      force 1, five times\n"
        "  hold right at 0 force 0.7 for 3s   a foot that stays\n"
        "  jump left right                    two arrows at once\n"
        "  repeat                             the last line: start over\n"
        "Positions run from -1 to 1 (default 0), forces from 0 to 1 (default 0.7, tap 0.2, "
        "stomp 1). A step starts one beat after the one before it, or when that one is over "
        "if it lasts longer.\n"
        "\n"
        "Every option from --latency on is also a line on standard input (\"latency 40\", "
        "\"vibration 0.1\", \"sensor-fault up.left=stuck:2100\"), and so are \"fault up.left "
        "stuck 2100\", \"fault down swapped\", \"fault up.left none\", \"fault clear\" and "
        "\"seed 7\". Such lines typed on its terminal apply at once, and the end of that "
        "input (Ctrl-D) ends it; with --read-stdin, standard input is read so whatever it "
        "is."));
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
        QStringLiteral("seed"),
        QStringLiteral("Seed of the sensors, the dancing player and the fault draws, for "
                       "repeatable runs (default: 0 for the pad, fault draws at random)."),
        QStringLiteral("number"));
    const QCommandLineOption scriptOption(
        QStringLiteral("script"),
        QStringLiteral("Play this session instead of the dancing player (at most 256 KiB)."),
        QStringLiteral("file"));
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
                       seedOption, scriptOption, ignoreStdinOption, readStdinOption,
                       logCommandsOption});
    // Kept parallel to knobs, so that knobOptions[i] belongs to knobs[i] when values are read back
    // below.
    std::vector<QCommandLineOption> knobOptions;
    for (const Knob& knob : knobs) {
        knobOptions.emplace_back(knob.name, knob.description, knob.valueName);
        parser.addOption(knobOptions.back());
    }
    parser.process(app);

    // Bad arguments end with exit code 2; failures to listen or install the signal handlers end
    // with 1.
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
    // Left empty without --seed: the server then draws its faults at random, while the model below
    // uses seed 0.
    std::optional<quint32> seed;
    if (parser.isSet(seedOption)) {
        const auto value = parseInteger(parser.value(seedOption), 0, 0xFFFFFFFF);
        if (!value)
            return fail(QStringLiteral("--seed wants a number from 0 to 4294967295"));
        seed = static_cast<quint32>(*value);
    }
    KnobTargets targets;
    // Set before the knobs are applied, so a knob that reads the seed sees it.
    targets.model.seed = seed.value_or(0);
    for (std::size_t i = 0; i < knobs.size(); ++i) {
        // Every occurrence of an option is applied in order, so a later value of a single-valued
        // knob replaces an earlier one and repeated --sensor-fault options add up.
        for (const QString& value : parser.values(knobOptions[i])) {
            if (const auto problem = knobs[i].apply(targets, value))
                return fail(QStringLiteral("--%1 does not take \"%2\": %3")
                                .arg(knobs[i].name, value, *problem));
        }
    }
    std::shared_ptr<const StepScript> script;
    if (parser.isSet(scriptOption)) {
        try {
            script = std::make_shared<StepScript>(StepScript::readFile(parser.value(scriptOption)));
        } catch (const vantrelle::FormatException& e) {
            return fail(
                QStringLiteral("--script %1: %2").arg(parser.value(scriptOption), e.message()));
        }
    }

    // The faults, knobs and script are set after construction and before listening, so the first
    // connection already sees them.
    PadServer server(config, seed);
    server.setFaults(targets.faults);
    server.pad().setKnobs(targets.model);
    server.pad().setScript(std::move(script));
    if (parser.isSet(logCommandsOption)) {
        // For tests that watch what a program sends, from outside it.
        QObject::connect(&server, &PadServer::commandReceived, [](quint8 command) {
            std::printf("command 0x%02X\n", command);
            std::fflush(stdout);
        });
    }
    // Fails for example when the port is taken; errorString carries the reason.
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
    // --ignore-stdin wins over both --read-stdin and a foreground terminal.
    const bool readStdin = parser.isSet(readStdinOption) || stdinIsOurTerminal();
    if (!parser.isSet(ignoreStdinOption) && readStdin)
        stdinWatcher = std::make_unique<StdinWatcher>(&server, knobs);

    QObject::connect(&server, &PadServer::bootloaderJumpRequested, &app, [] {
        printError(QStringLiteral("jump to the bootloader requested; dropping the connection"));
    });

    // Read back after listening, so with port 0 the real port is printed; an IPv6 address is
    // bracketed, giving "[::1]:5555", which parseEndpoint reads again.
    const QHostAddress address = server.serverAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    std::printf("listening on %s:%u\n", qPrintable(host),
                static_cast<unsigned>(server.serverPort()));
    // Flushed at once because stdout on a pipe is block-buffered, and a script waiting for this
    // line would otherwise not see it until later.
    std::fflush(stdout);

    return app.exec();
}
