/*
 * Tests the packet layer. It checks CRC-32 and CRC-8 against worked values and against a plain
 * bitwise CRC-32/MPEG-2. It also covers the fixed 32-byte command frame, checksum checks over
 * whole frames, NACK error texts and the text forms of packets and records. Two local helpers
 * build byte arrays from int lists and compute the reference CRC.
 */
#include "devices/protocol/command.h"
#include "devices/protocol/crc.h"
#include "devices/protocol/nack.h"
#include "devices/protocol/packet.h"
#include "devices/protocol/response.h"
#include "devices/utils/extensions.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace vantrelle::devices;

namespace {
// Each int is cast to char, so values from 128 to 255 keep their byte pattern; bytes({0x87}) holds
// the single byte 0x87.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray result;
    for (int v : values)
        result.append(static_cast<char>(v));
    return result;
}

// Plain CRC-32/MPEG-2, bit by bit, MSB first, no reflection, no final XOR.
std::uint32_t mpeg2(const QByteArray& data) {
    // The register starts as all ones. Each byte is XORed into the top eight bits and then shifted
    // out bit by bit, applying 0x04C11DB7 whenever the top bit was set.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : data) {
        crc ^= static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 24;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}
} // namespace

TEST(Crc, WorkedValues) {
    const struct {
        QByteArray input;
        std::uint32_t crc32;
        std::uint8_t crc8;
    } cases[] = {
        {QByteArray(), 0xFFFFFFFFu, 0xFF},
        {QByteArray("abc"), 0x9C518B2Cu, 0x2C},
        {QByteArray("123456789"), 0x1556F485u, 0x85},
        {QByteArray(31, '\0'), 0xCF8F1457u, 0x57},
        {bytes({0x10}) + QByteArray(30, '\0'), 0xED70DE07u, 0x07},
        {bytes({0x87, 0x01}) + QByteArray(29, '\0'), 0xFCB39F1Bu, 0x1B},
    };
    // In every row crc8 equals the low byte of crc32; for "abc", 0x9C518B2C gives 0x2C. The row of
    // 31 zero bytes gives 0x57, the checksum the identify frame below expects.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toHex().toStdString());
        EXPECT_EQ(crc32(c.input), c.crc32);
        EXPECT_EQ(crc32Bitwise(c.input), c.crc32);
        EXPECT_EQ(crc8(c.input), c.crc8);
    }
}

TEST(Crc, TableEqualsTheBitwiseRegisterAndWordWidenedMpeg2) {
    // The fixed seed makes the 500 rounds reproducible. Lengths run from 0 to 69 bytes, so the
    // empty input is covered too.
    QRandomGenerator random(1234);
    for (int round = 0; round < 500; ++round) {
        QByteArray input(random.bounded(0, 70), '\0');
        for (auto& b : input)
            b = static_cast<char>(random.bounded(256));
        // Every byte becomes a four-byte word with three leading zeros, so crc32 must equal MPEG-2
        // run over big-endian 32-bit words that each hold one byte.
        QByteArray widened;
        for (char b : input)
            widened += QByteArray(3, '\0') + b;
        ASSERT_EQ(crc32(input), crc32Bitwise(input)) << input.toHex().toStdString();
        ASSERT_EQ(crc32(input), mpeg2(widened)) << input.toHex().toStdString();
    }
}

TEST(EncodeCommand, FramesIdPayloadAndChecksum) {
    const struct {
        const char* what;
        Command command;
        QByteArray expected;
    } cases[] = {
        {"identify", Command(0x00), QByteArray(31, '\0') + bytes({0x57})},
        {"alias query", Command(0x10), bytes({0x10}) + QByteArray(30, '\0') + bytes({0x07})},
        {"arrow state, down", Command(0x87, bytes({0x02})),
         bytes({0x87, 0x02}) + QByteArray(29, '\0') + bytes({0x1B})},
        {"id above 255 keeps its low byte", Command(0x110),
         bytes({0x10}) + QByteArray(30, '\0') + bytes({0x07})},
        {"empty payload", Command(0x10, QByteArray()),
         bytes({0x10}) + QByteArray(30, '\0') + bytes({0x07})},
    };
    // Every frame is 32 bytes: the low byte of the command id, the payload padded with zeros to 30
    // bytes, then crc8 of those 31. So id 0x110 encodes like 0x10.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encodeCommand(c.command).bytes(), c.expected);
    }

    // A 31-byte payload holding 1 to 31 checks truncation. The frame keeps only the first 30 bytes
    // and stays 32 bytes long with a valid checksum.
    QByteArray thirty(30, '\0'), thirtyOne(31, '\0');
    for (int i = 0; i < 31; ++i)
        thirtyOne[i] = static_cast<char>(i + 1);
    thirty = thirtyOne.left(30);
    const PacketBase full = encodeCommand(Command(0x11, thirty));
    const PacketBase cut = encodeCommand(Command(0x11, thirtyOne));
    EXPECT_EQ(full.bytes().mid(1, 30), thirty);
    EXPECT_EQ(cut.bytes(), full.bytes()); // the 31st byte is silently dropped
    EXPECT_EQ(cut.size(), 32);
    EXPECT_TRUE(cut.isCrcValid());
}

TEST(PacketBase, ChecksumCoversTheTypeByte) {
    QByteArray ack = bytes({0x41}) + QByteArray(30, '\0');
    // crc8 runs over all 31 bytes, including the type byte 0x41, and becomes byte 31.
    ack += static_cast<char>(crc8(ack));
    EXPECT_EQ(static_cast<std::uint8_t>(ack.back()), 0xB2);
    EXPECT_TRUE(PacketBase(ack).isCrcValid());

    QByteArray nack = ack;
    nack[0] = 0x4E; // a NACK of these bytes would need 0xE1
    EXPECT_FALSE(PacketBase(nack).isCrcValid());

    QByteArray badCrc = ack;
    badCrc[31] = static_cast<char>(0xB3);
    EXPECT_FALSE(PacketBase(badCrc).isCrcValid());

    // One byte of checksum cannot catch everything: 0xFA collides with 0x41 here.
    QByteArray collision = ack;
    collision[0] = static_cast<char>(0xFA);
    EXPECT_TRUE(PacketBase(collision).isCrcValid());
}

TEST(NackErrorCode, Descriptions) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0x00, "Invalid checksum"},       {0x01, "Bad command"},
        {0x02, "Unknown command"},        {0x03, "Not implemented"},
        {0x04, "Not supported"},          {0x05, "Busy"},
        {0x06, "Generic error"},          {0x07, "Out of range"},
        {0x08, "Unknown error code: 8"},  {0x2a, "Unknown error code: 2a"},
        {0xff, "Unknown error code: ff"},
    };
    // Codes 0 to 7 have fixed texts. Any other code prints as lowercase hex with no prefix or
    // padding, so 0x2a gives "2a".
    for (const auto& c : cases)
        EXPECT_EQ(NackErrorCode(c.code).decription(), QString::fromLatin1(c.text)) << c.code;
    EXPECT_EQ(NackErrorCode(5), NackErrorCode(5));
    EXPECT_FALSE(NackErrorCode(5) == NackErrorCode(6));
}

TEST(TextForms, RecordsRenderThemselves) {
    // Digits are lowercase after 0x, with no zero padding.
    EXPECT_EQ(toHexString(0), QStringLiteral("0x0"));
    EXPECT_EQ(toHexString(10), QStringLiteral("0xa"));
    EXPECT_EQ(toHexString(255), QStringLiteral("0xff"));

    // An empty body still yields a full 32-byte frame. Its last byte, 0xb2, is the same ACK
    // checksum as in the checksum test.
    const QString packet = makeFrame(0x41, QByteArray()).toString();
    EXPECT_TRUE(packet.startsWith(QStringLiteral("Packet[\n0: 0x41,\n1: 0x0,\n")));
    EXPECT_TRUE(packet.endsWith(QStringLiteral("31: 0xb2,\n]")));

    EXPECT_EQ(Command(16, bytes({80, 97, 100, 0})).toString(),
              QStringLiteral("Command { commandId: 16, payload: [80, 97, 100, 0] }"));
    // An empty Command payload prints as null, while an empty Ack payload prints as [].
    EXPECT_EQ(Command(0).toString(), QStringLiteral("Command { commandId: 0, payload: null }"));
    EXPECT_EQ(Ack(bytes({1, 0, 255})).toString(), QStringLiteral("Ack { payload: [1, 0, 255] }"));
    EXPECT_EQ(Ack().toString(), QStringLiteral("Ack { payload: [] }"));
    EXPECT_EQ(Nack(NackErrorCode(5), bytes({7})).toString(),
              QStringLiteral("Nack { code: 5 desc: Busy, payload: [7] }"));
    EXPECT_EQ(NackErrorCode(5).toString(), QStringLiteral("NACK { code: 0x5 desc: Busy"));
}
