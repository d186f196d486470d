/*
 * Runs one device's command exchanges: send queues a command with a completer and starts
 * processQueue if it is idle; processQueue takes items one by one, and processCommand flushes the
 * port, writes the encoded frame and reads the answer through receivePacket, following EACK
 * answers into readEack. Each item's completer gets the Ack or the exception, while send waits on
 * it only until its deadline. The default reply limit lives in one process-wide optional, filled
 * from the environment on first use unless setDefaultReplyLimit set it first.
 */
#include "devices/protocol/protocol.h"

#include "devices/protocol/exceptions.h"
#include "vantrelle/core/detached.h"

#include <QtGlobal>
#include <optional>

namespace vantrelle::devices {
namespace {
std::optional<std::chrono::milliseconds>& defaultLimitOverride() {
    static std::optional<std::chrono::milliseconds> limit;
    return limit;
}

std::chrono::milliseconds replyLimitFromEnvironment() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VANTRELLE_REPLY_LIMIT_MS", &ok);
    // Values below commandTimeout, above 60000 or not numeric fall back to commandTimeout: 50
    // gives 100 ms, 2500 gives 2500 ms.
    return ok && ms >= Protocol::commandTimeout.count() && ms <= 60000
               ? std::chrono::milliseconds(ms)
               : Protocol::commandTimeout;
}

QString sizeMessage(qsizetype received) {
    return QStringLiteral("Invalid response packet size. \n          Expected %1 bytes. \n"
                          "          Received %2 bytes.")
        .arg(kFrameSize)
        .arg(received);
}
} // namespace

std::shared_ptr<Protocol> Protocol::create(CommPortPtr port) {
    return create(std::move(port), defaultReplyLimit());
}

std::shared_ptr<Protocol> Protocol::create(CommPortPtr port, std::chrono::milliseconds replyLimit) {
    return std::shared_ptr<Protocol>(new Protocol(std::move(port), replyLimit));
}

std::chrono::milliseconds Protocol::defaultReplyLimit() {
    auto& limit = defaultLimitOverride();
    if (!limit)
        limit = replyLimitFromEnvironment();
    return *limit;
}

void Protocol::setDefaultReplyLimit(std::chrono::milliseconds limit) {
    defaultLimitOverride() = limit;
}

QCoro::Task<bool> Protocol::open() {
    auto port = m_port;
    co_return co_await port->open();
}

QCoro::Task<bool> Protocol::close() {
    auto port = m_port;
    co_return co_await port->close();
}

bool Protocol::isOpen() const {
    return m_port->isOpen();
}

QString Protocol::id() const {
    return m_port->id();
}

QCoro::Task<Ack> Protocol::send(Command command) {
    // The deadline is fixed before queueing, so time spent waiting behind other commands counts
    // against this command's limit.
    const auto deadline = std::chrono::steady_clock::now() + m_replyLimit;
    if (static_cast<int>(m_queue.size()) >= maxQueueSize)
        throw CommandQueueFullException();
    auto self = shared_from_this();
    auto completer = std::make_shared<Completer<Ack>>();
    m_queue.push_back(CommandQueueItem{std::move(command), completer});
    // m_isProcessing stays true for the whole run of processQueue, so only one loop drains the
    // queue; a command queued while it runs is picked up by that same loop.
    if (!m_isProcessing)
        startDetached(processQueue(), QStringLiteral("Command queue of ") + id());
    const auto limit = m_replyLimit;
    co_return co_await completer->waitUntil(deadline, [limit] {
        return std::make_exception_ptr(TimeoutException(
            QStringLiteral("No answer to the command within %1 ms.").arg(limit.count())));
    });
}

QCoro::Task<> Protocol::processQueue() {
    auto self = shared_from_this();
    m_isProcessing = true;
    while (!m_queue.empty()) {
        // The item leaves the queue before its exchange, so queueSize and the limit of ten count
        // only commands still waiting, not the one in flight.
        CommandQueueItem item = std::move(m_queue.front());
        m_queue.pop_front();
        try {
            item.completer->complete(co_await processCommand(item.command));
        } catch (...) {
            // Whatever went wrong belongs to this command only; the next one starts afresh.
            item.completer->fail(std::current_exception());
        }
    }
    m_isProcessing = false;
}

QCoro::Task<Ack> Protocol::processCommand(const Command& command) {
    const PacketBase frame = encodeCommand(command);
    // Drops leftovers of an earlier exchange, such as a late answer to a timed-out command.
    co_await m_port->flush();
    const int written = co_await m_port->write(frame.bytes());
    if (written != kFrameSize)
        throw GenericException(QStringLiteral("Failed to send command packet."));

    PacketBase answer = co_await receivePacket();
    // The first byte picks the answer kind; a NACK carries its error code in byte 1 and bytes
    // 2..30 as its payload.
    switch (answer[0]) {
    case kAckType:
        co_return Ack(answer.body());
    case kEackType:
        co_return co_await readEack(std::move(answer));
    case kNackType:
        throw NackException(Nack(NackErrorCode(answer[1]), answer.bytes().mid(2, 29)));
    default:
        throw GenericException(QStringLiteral("Unknown response type."));
    }
}

QCoro::Task<PacketBase> Protocol::receivePacket() {
    QByteArray bytes = co_await m_port->read(kFrameSize, m_replyLimit);
    if (bytes.size() != kFrameSize)
        throw GenericException(sizeMessage(bytes.size()));
    PacketBase packet(std::move(bytes));
    if (!packet.isCrcValid())
        throw InvalidChecksum();
    co_return packet;
}

QCoro::Task<Ack> Protocol::readEack(PacketBase first) {
    // The frame count stays in the payload: decoders read from offset 0 whether the answer
    // came in one frame or several.
    const int frames = first[1];
    QByteArray payload = first.body();
    payload.reserve(kFramePayloadSize * std::max(frames, 1));
    // A first frame whose byte 1 says 3 makes the loop read frames whose first bytes must be 1 and
    // 2, giving 90 payload bytes; a count of 0 or 1 reads nothing more.
    for (int sequence = 1; sequence < frames; ++sequence) {
        const PacketBase next = co_await receivePacket();
        if (next[0] != sequence)
            throw GenericException(QStringLiteral("Invalid EACK frame sequence number."));
        payload += next.body();
    }
    co_return Ack(std::move(payload));
}

} // namespace vantrelle::devices
