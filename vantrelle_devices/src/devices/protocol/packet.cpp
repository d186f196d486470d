/*
 * Builds and checks the 32-byte link frames: makeFrame writes the type byte, the body cut or
 * zero-padded to 30 bytes, and last a CRC-8 of the first 31 bytes; encodeCommand fills it from a
 * command, and PacketBase checks received frames against their final byte.
 */
#include "devices/protocol/packet.h"

#include "devices/protocol/crc.h"
#include "devices/utils/extensions.h"

namespace vantrelle::devices {

std::uint8_t PacketBase::crc() const {
    return m_bytes.isEmpty() ? 0 : static_cast<std::uint8_t>(m_bytes.back());
}

bool PacketBase::isCrcValid() const {
    if (m_bytes.isEmpty())
        return false;
    return crc() == crc8(QByteArrayView(m_bytes).first(m_bytes.size() - 1));
}

QString PacketBase::toString() const {
    QString text = QStringLiteral("Packet[\n");
    for (int i = 0; i < size(); ++i)
        text += QStringLiteral("%1: %2,\n").arg(i).arg(toHexString((*this)[i]));
    text += QLatin1Char(']');
    return text;
}

PacketBase makeFrame(std::uint8_t type, QByteArrayView body) {
    QByteArray frame(kFrameSize, '\0');
    frame[0] = static_cast<char>(type);
    // A 40-byte body keeps its first 30 bytes; a 5-byte one leaves bytes 6..30 at the zeros the
    // constructor wrote.
    const auto n = std::min<qsizetype>(body.size(), kFramePayloadSize);
    std::copy_n(body.data(), n, frame.data() + 1);
    frame[kFrameSize - 1] = static_cast<char>(crc8(QByteArrayView(frame).first(kFrameSize - 1)));
    return PacketBase(std::move(frame));
}

PacketBase encodeCommand(const Command& command) {
    return makeFrame(static_cast<std::uint8_t>(command.commandId() & 0xFF),
                     command.payload() ? QByteArrayView(*command.payload()) : QByteArrayView());
}

} // namespace vantrelle::devices
