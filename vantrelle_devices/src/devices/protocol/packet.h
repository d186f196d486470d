#pragma once

#include "devices/protocol/command.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace vantrelle::devices {

// Frame layout shared by both directions of the link.
inline constexpr int kFrameSize = 32;
inline constexpr int kFramePayloadSize = 30;

// Answer frame types.
inline constexpr std::uint8_t kAckType = 0x41;  // 'A'
inline constexpr std::uint8_t kEackType = 0x45; // 'E'
inline constexpr std::uint8_t kNackType = 0x4E; // 'N'

class Packet {
public:
    virtual ~Packet() = default;
    virtual std::uint8_t operator[](int index) const = 0;
    virtual int size() const = 0;
    virtual std::uint8_t crc() const = 0;
    virtual bool isCrcValid() const = 0;
};

class PacketBase : public Packet {
public:
    PacketBase() = default;
    explicit PacketBase(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    std::uint8_t operator[](int index) const override {
        return static_cast<std::uint8_t>(m_bytes.at(index));
    }
    int size() const override { return static_cast<int>(m_bytes.size()); }
    std::uint8_t crc() const override;
    bool isCrcValid() const override;
    const QByteArray& bytes() const { return m_bytes; }
    // Bytes 1..30: the payload part of an answer frame.
    QByteArray body() const { return m_bytes.mid(1, kFramePayloadSize); }

    // "Packet[\n0: 0x41,\n1: 0x0,\n...31: 0xb2,\n]"
    QString toString() const;

private:
    QByteArray m_bytes;
};

// The 32-byte frame of a command: id, up to 30 payload bytes (longer payloads are cut),
// zero padding, checksum.
PacketBase encodeCommand(const Command& command);

// An answer frame with the given type byte and body (cut or zero-padded to 30 bytes) and
// a correct checksum. The pad side of the link; tests and the virtual pad use it.
PacketBase makeFrame(std::uint8_t type, QByteArrayView body);

} // namespace vantrelle::devices
