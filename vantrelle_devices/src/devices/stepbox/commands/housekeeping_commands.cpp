#include "devices/stepbox/commands/housekeeping_commands.h"

#include "devices/protocol/packet.h"
#include "devices/utils/bytes.h"

#include <QStringDecoder>

namespace vantrelle::devices {
namespace {
QByteArray bitField(const std::vector<PendingChange>& changes) {
    return ByteWriter().u8(pendingChangesToBits(changes)).take();
}

bool isUtf8ContinuationByte(char byte) {
    return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80;
}
} // namespace

QByteArray SetAliasCommand::buildPayload(const QString& alias) {
    // UTF-8 and a terminating zero. What does not fit in the frame is cut, but only
    // between characters: a pad must never store half a character it cannot show back.
    QByteArray bytes = alias.toUtf8();
    if (bytes.size() < kFramePayloadSize)
        return bytes + '\0';
    qsizetype cut = kFramePayloadSize;
    if (bytes.size() > cut) {
        while (cut > 0 && isUtf8ContinuationByte(bytes.at(cut)))
            --cut;
    }
    bytes.truncate(cut);
    if (bytes.size() < kFramePayloadSize)
        bytes += '\0';
    return bytes;
}

QByteArray SavePendingChangesCommand::buildPayload(const std::vector<PendingChange>& changes) {
    return bitField(changes);
}

QByteArray DiscardPendingChangesCommand::buildPayload(const std::vector<PendingChange>& changes) {
    return bitField(changes);
}

GetAliasResponse GetAliasResponse::decode(const QByteArray& payload) {
    const qsizetype end = payload.indexOf('\0');
    const QByteArray text = end < 0 ? payload : payload.left(end);
    // Byte for byte: Qt would drop a leading byte-order mark unless told to keep it.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString alias = utf8.decode(text);
    if (utf8.hasError())
        throw FormatException(QStringLiteral("Invalid UTF-8 in the device alias"));
    return {std::move(alias)};
}

GetPowerStatsResponse GetPowerStatsResponse::decode(const QByteArray& payload) {
    const ByteReader in(payload);
    return {PowerStats{in.u16(0), in.u16(2), in.u16(4), in.u16(6), in.u16(8), in.u16(10),
                       in.u16(12), in.u16(14), in.u16(16)}};
}

GetPendingChangesResponse GetPendingChangesResponse::decode(const QByteArray& payload) {
    return {pendingChangesFromBits(ByteReader(payload).u8(0))};
}

} // namespace vantrelle::devices
