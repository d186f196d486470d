#pragma once

#include "devices/comms/comm_port.h"
#include "devices/models/connection_method.h"
#include "devices/protocol/command.h"
#include "devices/protocol/packet.h"
#include "devices/protocol/response.h"
#include "vantrelle/core/completer.h"

#include <deque>

namespace vantrelle::devices {

// The command engine of one device: queues commands and runs their exchanges strictly
// one at a time (flush, write one frame, read the answer frame or frames).
//
// Owned through std::shared_ptr (use create()); every coroutine holds the engine, so
// dropping the last outside reference while commands are pending is safe: they finish,
// then the engine and its port go away.
class Protocol : public std::enable_shared_from_this<Protocol> {
public:
    // The reply limit the product always uses: a `send` fails this long after the call,
    // and each answer frame is waited for this long.
    static constexpr std::chrono::milliseconds commandTimeout{100};
    static constexpr int maxQueueSize = 10;

    // An engine with the default reply limit (commandTimeout unless a test changed it).
    static std::shared_ptr<Protocol> create(CommPortPtr port);
    static std::shared_ptr<Protocol> create(CommPortPtr port, std::chrono::milliseconds replyLimit);

    // Tests that run the real programs on a loaded machine lengthen the limit of every
    // engine the process creates: in-process through setDefaultReplyLimit(), in a child
    // process through the environment variable VANTRELLE_REPLY_LIMIT_MS (read once, at
    // the first engine; only values from 100 to 60000 count). Nothing in the product sets
    // either.
    static std::chrono::milliseconds defaultReplyLimit();
    static void setDefaultReplyLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds replyLimit() const { return m_replyLimit; }

    const CommPortPtr& port() const { return m_port; }
    QCoro::Task<bool> open();
    // Commands still queued are not cancelled; they fail on the closed port.
    QCoro::Task<bool> close();
    bool isOpen() const;
    QString id() const;
    ConnectionMethod connectionMethod() const { return ConnectionMethod::usb; }

    // The command's Ack, or its failure. Fails with CommandQueueFullException at once when
    // ten commands already wait, and with TimeoutException one reply limit (100 ms) after
    // the call if no result came by then; the exchange itself still runs, and its result
    // is dropped. An answer that arrives only after the next command's frame was written
    // is taken as that command's answer: frames carry no sequence number to tell them
    // apart, and the flush before each write removes only what arrived before it.
    QCoro::Task<Ack> send(Command command);

    bool isProcessing() const { return m_isProcessing; }
    int queueSize() const { return static_cast<int>(m_queue.size()); }

private:
    Protocol(CommPortPtr port, std::chrono::milliseconds replyLimit)
        : m_port(std::move(port)), m_replyLimit(replyLimit) {}

    struct CommandQueueItem {
        Command command;
        std::shared_ptr<Completer<Ack>> completer;
    };

    QCoro::Task<> processQueue();
    QCoro::Task<Ack> processCommand(const Command& command);
    QCoro::Task<PacketBase> receivePacket();
    QCoro::Task<Ack> readEack(PacketBase first);

    const CommPortPtr m_port;
    const std::chrono::milliseconds m_replyLimit;
    std::deque<CommandQueueItem> m_queue;
    bool m_isProcessing = false;
};

using ProtocolPtr = std::shared_ptr<Protocol>;

} // namespace vantrelle::devices
