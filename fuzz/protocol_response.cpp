// Answer frames and extended acknowledgements through the command engine: a port that
// hands the engine whatever bytes the input holds, one or two commands sent through
// Protocol, and the resulting Ack decoded by the command's own decoder.
//
// Input: a flags byte (bit 0: give every 32-byte frame a correct checksum, so that the
// fuzzer gets past the checksum test; bit 1: send a second command on the same bytes;
// bits 2-4: which command), then the bytes the pad "sends".
#include "devices/comms/comm_port.h"
#include "devices/comms/comm_port_exceptions.h"
#include "devices/get_identity_command.h"
#include "pad_decoders.h"
#include "devices/protocol/crc.h"
#include "devices/protocol/exceptions.h"
#include "devices/protocol/protocol.h"

using namespace vantrelle;
using namespace vantrelle::devices;

namespace {

// Never suspends: a read takes the next bytes of the input or times out at once when
// there are not enough, so one send runs to its end inside the call.
class InputPort : public CommPort {
public:
    explicit InputPort(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    QString id() const override { return QStringLiteral("fuzz"); }
    QString name() const override { return QStringLiteral("fuzz"); }
    bool isOpen() const override { return m_open; }
    QCoro::Task<bool> open() override {
        m_open = true;
        co_return true;
    }
    QCoro::Task<bool> close() override {
        m_open = false;
        co_return true;
    }
    QCoro::Task<> flush() override { co_return; }
    QCoro::Task<QByteArray> read(int length, std::chrono::milliseconds) override {
        if (!m_open)
            throw CommPortNotOpenException();
        if (m_bytes.size() - m_position < length) {
            m_position = m_bytes.size();
            throw CommPortTimeoutException(QStringLiteral("Timeout while reading from comm port"));
        }
        const QByteArray piece = m_bytes.mid(m_position, length);
        m_position += length;
        co_return piece;
    }
    QCoro::Task<int> write(QByteArray data) override {
        if (!m_open)
            throw CommPortNotOpenException();
        FUZZ_CHECK(data.size() == kFrameSize); // the engine only ever writes whole frames
        co_return static_cast<int>(data.size());
    }

private:
    QByteArray m_bytes;
    qsizetype m_position = 0;
    bool m_open = true;
};

struct Outcome {
    bool done = false;
    std::optional<Ack> ack;
};

QCoro::Task<> sendInto(ProtocolPtr protocol, Command command, Outcome* outcome) {
    try {
        outcome->ack = co_await protocol->send(std::move(command));
    } catch (const RecoverableError&) {
        // A timeout, a bad checksum, a NACK, a malformed EACK, an unknown answer type.
    }
    outcome->done = true;
}

// The commands whose answers carry something to decode, with their decoder's number.
struct Probe {
    int commandId;
    QByteArray payload;
    int decoder;
};
const Probe kProbes[] = {
    {GetIdentityCommand::id, {}, 0},
    {GetArrowStateCommand::id, QByteArray(1, '\x02'), 1},
    {GetArrowThresholdCurveCommand::id, QByteArray(1, '\x04'), 2},
    {GetPowerStatsCommand::id, {}, 3},
    {GetPendingChangesCommand::id, {}, 4},
    {GetAliasCommand::id, {}, 5},
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceDiagnostics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Choices choices(data, size);
    const uint8_t flags = choices.byte();
    QByteArray stream = choices.rest();
    if (flags & 1) {
        for (qsizetype at = 0; at + kFrameSize <= stream.size(); at += kFrameSize)
            stream[at + kFrameSize - 1] = static_cast<char>(
                crc8(QByteArrayView(stream).sliced(at, kFrameSize - 1)));
    }

    auto protocol = Protocol::create(std::make_shared<InputPort>(std::move(stream)));
    const int commands = (flags & 2) ? 2 : 1;
    for (int i = 0; i < commands; ++i) {
        const Probe& probe = kProbes[((flags >> 2) + i) % std::size(kProbes)];
        Outcome outcome;
        sendInto(protocol, Command(probe.commandId, probe.payload), &outcome);
        FUZZ_CHECK(outcome.done); // nothing in an exchange waits when the bytes are there
        FUZZ_CHECK(!protocol->isProcessing() && protocol->queueSize() == 0);
        if (!outcome.ack)
            continue;
        // An Ack's payload is the body of each of its frames, 30 bytes each.
        const QByteArray& payload = outcome.ack->payload();
        FUZZ_CHECK(!payload.isEmpty() && payload.size() % kFramePayloadSize == 0);
        fuzz::decode(probe.decoder, payload);
    }
    return 0;
}
