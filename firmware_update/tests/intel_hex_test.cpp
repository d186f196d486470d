#include "firmware_update/image/intel_hex.h"
#include "vantrelle/core/errors.h"

#include <gtest/gtest.h>

namespace vantrelle::firmware {
namespace {

// One record with its checksum; `checksumError` spoils it on purpose.
QByteArray record(quint8 type, quint16 address, const QByteArray& data, int checksumError = 0) {
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    quint8 sum = 0;
    for (char c : bytes)
        sum += quint8(c);
    bytes.append(char(quint8(0x100 - sum) + checksumError));
    return ':' + bytes.toHex().toUpper() + '\n';
}

QByteArray linearBase(quint16 upper) {
    return record(0x04, 0, QByteArray::fromHex(QByteArray::number(upper, 16).rightJustified(4, '0')));
}

const QByteArray kEnd = ":00000001FF\n";

QByteArray bytes(int count, int first) {
    QByteArray data;
    for (int i = 0; i < count; ++i)
        data.append(char(first + i));
    return data;
}

const IntelHexLimits kFlash{.lowestAddress = 0x08000000};

TEST(IntelHexTest, TwoSegmentsBecomeOneImageAtTheirOwnAddressWithTheGapErased) {
    const QByteArray text = linearBase(0x0800) + record(0x00, 0x4000, bytes(16, 0x00)) +
                            record(0x00, 0x4010, bytes(16, 0x10)) +
                            record(0x05, 0, QByteArray::fromHex("08004101")) + // entry: ignored
                            record(0x00, 0x4100, QByteArray::fromHex("DEADBEEF")) + kEnd;

    const IntelHexImage image = convertIntelHex(text, QStringLiteral("fw.hex"), kFlash);

    EXPECT_EQ(image.startAddress, 0x08004000u);
    const QByteArray expected = bytes(32, 0x00) + QByteArray(0x100 - 32, char(0xFF)) +
                                QByteArray::fromHex("DEADBEEF");
    EXPECT_EQ(image.data, expected);
}

TEST(IntelHexTest, ReadsWindowsLineEndsRecordsOutOfOrderAndLowerCaseDigits) {
    QByteArray text = linearBase(0x0800) + record(0x00, 0x0010, bytes(4, 0x50)) +
                      record(0x00, 0x0000, bytes(16, 0x40)) + kEnd;
    text.replace("\n", "\r\n");
    text = text.toLower();

    const IntelHexImage image = convertIntelHex(text, QStringLiteral("fw.hex"), kFlash);

    EXPECT_EQ(image.startAddress, 0x08000000u);
    EXPECT_EQ(image.data, bytes(16, 0x40) + bytes(4, 0x50));
}

TEST(IntelHexTest, RecordsOfEveryLengthAreRead) {
    QByteArray text = linearBase(0x0800);
    QByteArray expected;
    quint16 address = 0;
    for (int length : {1, 7, 8, 15, 16, 17, 32, 255}) {
        text += record(0x00, address, bytes(length, length));
        expected += bytes(length, length);
        address += length;
    }
    text += kEnd;

    const IntelHexImage image = convertIntelHex(text, QStringLiteral("fw.hex"), kFlash);

    EXPECT_EQ(image.startAddress, 0x08000000u);
    EXPECT_EQ(image.data, expected);
}

TEST(IntelHexTest, SegmentAddressesWrapWithinTheirSegment) {
    // Base 0x10000; the record starts 2 bytes before the segment's end and wraps to its start.
    const QByteArray text = record(0x02, 0, QByteArray::fromHex("1000")) +
                            record(0x00, 0xFFFE, bytes(4, 0x01)) + kEnd;

    const IntelHexImage image = convertIntelHex(text, QStringLiteral("fw.hex"), {});

    EXPECT_EQ(image.startAddress, 0x10000u);
    EXPECT_EQ(image.data.size(), 0x10000);
    EXPECT_EQ(image.data.left(2), bytes(2, 0x03));
    EXPECT_EQ(image.data.right(2), bytes(2, 0x01));
}

TEST(IntelHexTest, AFileWithoutDataGivesAnEmptyImage) {
    EXPECT_TRUE(convertIntelHex(kEnd, QStringLiteral("fw.hex"), kFlash).data.isEmpty());
    EXPECT_TRUE(convertIntelHex("", QStringLiteral("fw.hex"), kFlash).data.isEmpty());
}

TEST(IntelHexTest, AMalformedFileFailsNamingTheLineAndTheFault) {
    const QByteArray base = linearBase(0x0800);
    const QByteArray data = record(0x00, 0, bytes(16, 0));
    struct Case {
        const char* what;
        QByteArray text;
        QString message;
    };
    const Case cases[] = {
        {"bad record checksum", base + record(0x00, 0, bytes(16, 0), 1) + kEnd,
         "fw.hex line 2: the record's checksum is 0x79, its bytes need 0x78"},
        {"missing end-of-file record", base + data,
         "fw.hex line 2: the file ends without an end-of-file record (:00000001FF)"},
        {"data below flash", data + kEnd,
         "fw.hex line 1: data at 0x00000000 lies below the start of flash at 0x08000000"},
        {"a record after the end", base + kEnd + data,
         "fw.hex line 3: a record follows the end-of-file record of line 2"},
        {"not a hexadecimal digit", base + ":10000000G0\n" + kEnd,
         "fw.hex line 2: 'G' is not a hexadecimal digit"},
        {"a stray character among the data",
         base + QByteArray(record(0x00, 0, bytes(16, 0))).replace(30, 1, "x") + kEnd,
         "fw.hex line 2: 'x' is not a hexadecimal digit"},
        {"a control character in the checksum",
         base + QByteArray(record(0x00, 0, bytes(16, 0))).replace(42, 1, "\x01") + kEnd,
         "fw.hex line 2: byte 0x01 is not a hexadecimal digit"},
        {"length byte does not match", base + ":0300000001020304F2\n" + kEnd,
         "fw.hex line 2: the record says it holds 3 data bytes but holds 4"},
        {"no colon", base + "10000000\n",
         "fw.hex line 2: a record must start with ':'"},
        {"half a byte", base + ":1000000\n",
         "fw.hex line 2: a record of 7 hexadecimal digits is not a whole record"},
        {"unknown record type", base + record(0x06, 0, {}) + kEnd,
         "fw.hex line 2: 0x06 is not a record type of Intel HEX"},
        {"extended address of the wrong length", record(0x04, 0, bytes(3, 8)) + kEnd,
         "fw.hex line 1: this record type carries 2 data bytes, not 3"},
        {"overlapping data", base + data + record(0x00, 0x0008, bytes(16, 0)) + kEnd,
         "fw.hex line 3: data at 0x08000008 overlaps data given before it"},
        {"an image spread over more than the limit",
         base + data + linearBase(0x0900) + data + kEnd,
         "fw.hex line 4: data at 0x09000000 is too far from the first data at 0x08000000: an "
         "image spans at most 16777216 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            convertIntelHex(c.text, QStringLiteral("fw.hex"), kFlash);
            ADD_FAILURE() << "accepted";
        } catch (const FormatException& error) {
            EXPECT_EQ(error.toString(), QStringLiteral("FormatException: ") + c.message);
        }
    }
}

} // namespace
} // namespace vantrelle::firmware
