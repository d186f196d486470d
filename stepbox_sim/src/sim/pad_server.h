#pragma once

#include "sim/virtual_pad.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <chrono>
#include <optional>

namespace vantrelle::sim {

// Misbehaviour the server can add to a healthy pad, changeable while it runs. Rates are
// chances per command, from 0 (never) to 1 (always).
struct Faults {
    // Added before every answer leaves; answers keep their order.
    std::chrono::milliseconds latency{0};
    // The pad carries the command out, but its answer is lost.
    double dropRate = 0;
    // The pad carries the command out and answers with a broken checksum.
    double corruptRate = 0;
    // The pad refuses the command with NACK "Busy" and changes nothing.
    double busyRate = 0;
    // A connection is dropped right after the answer to its Nth command; 0 never drops.
    int disconnectAfter = 0;

    bool operator==(const Faults&) const = default;
};

// Serves one virtual pad over TCP to any number of connections at once, each a stream
// of 32-byte command frames. Everything runs on the thread's event loop; connections and
// their pending answers belong to the server and die with it.
class PadServer : public QTcpServer {
    Q_OBJECT
public:
    // Unseeded servers draw their faults from a random seed.
    explicit PadServer(PadConfig config = {}, std::optional<quint32> seed = std::nullopt,
                       QObject* parent = nullptr);
    ~PadServer() override;

    VirtualPad& pad() { return m_pad; }

    const Faults& faults() const { return m_faults; }
    void setFaults(Faults faults) { m_faults = faults; }
    // Restarts the fault draws, so that a run can be repeated from here.
    void setSeed(quint32 seed) { m_random.seed(seed); }

    int connectionCount() const;
    // Command frames received over all connections so far.
    qint64 commandsReceived() const { return m_commandsReceived; }
    // Answers that have left (or were dropped on purpose) over all connections so far.
    qint64 answersSent() const { return m_answersSent; }
    // Drops every open connection at once, like a pad pulled from its cable.
    void dropConnections();

    // The pause between the last answer to a connection and dropping it: the pad's USB
    // side needs a moment to push its final frame out before it detaches.
    static constexpr std::chrono::milliseconds detachDelay{30};

signals:
    void bootloaderJumpRequested();
    // Every command frame as it arrives, before any fault is drawn: its command byte.
    void commandReceived(quint8 command);

private:
    friend class PadConnection;
    bool draw(double rate);
    void accept();

    VirtualPad m_pad;
    Faults m_faults;
    QRandomGenerator m_random;
    qint64 m_commandsReceived = 0;
    qint64 m_answersSent = 0;
};

} // namespace vantrelle::sim
