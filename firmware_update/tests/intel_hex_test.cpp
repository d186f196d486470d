/*
 * Checks the Intel HEX converter. Records are built here with correct or spoilt checksums and
 * passed to convertIntelHex or readIntelHex; the test then compares the start address and
 * contiguous data, or the FormatException text that names the line and the fault. The detail entry
 * point runs each HexDecoding mode on the same text, so the sse2 and fastest readers must agree
 * with the careful one, including under every single-character corruption of a record. Two
 * QIODevice subclasses feed text in seven-byte pieces or without end. They check that reading in
 * pieces matches reading the whole text, and that maxTextBytes stops an endless source.
 */
#include "firmware_update/image/intel_hex.h"
#include "vantrelle/core/errors.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace vantrelle::firmware {
namespace {

// One record with its checksum; `checksumError` spoils it on purpose.
QByteArray record(quint8 type, quint16 address, const QByteArray& data, int checksumError = 0) {
    // Fields in Intel HEX order: data length, address high byte, address low byte, record type,
    // then the data.
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    quint8 sum = 0;
    for (char c : bytes)
        sum += quint8(c);
    // The checksum is the two's complement of the byte sum, so the whole record sums to 0 mod 256.
    // For example, 04 40 00 00 01 02 03 04 sums to 0x4E, which gives 0x100 − 0x4E = 0xB2.
    // checksumError is added after, to spoil it.
    bytes.append(char(quint8(0x100 - sum) + checksumError));
    return ':' + bytes.toHex().toUpper() + '\n';
}

// A type-04 record whose two data bytes set the upper 16 address bits: 0x0800 is padded to "0800",
// which gives the bytes 08 00.
QByteArray linearBase(quint16 upper) {
    return record(0x04, 0,
                  QByteArray::fromHex(QByteArray::number(upper, 16).rightJustified(4, '0')));
}

const QByteArray kEnd = ":00000001FF\n";

// count bytes counting up from first, wrapping within a char.
QByteArray bytes(int count, int first) {
    QByteArray data;
    for (int i = 0; i < count; ++i)
        data.append(char(first + i));
    return data;
}

// Only the lowest address is set, so data below 0x08000000 is refused and the other limits keep
// their defaults.
const IntelHexLimits kFlash{.lowestAddress = 0x08000000};

TEST(IntelHexTest, TwoSegmentsBecomeOneImageAtTheirOwnAddressWithTheGapErased) {
    // Two adjacent 16-byte records make 32 bytes at 0x08004000. The record at 0x4100 leaves 0x100
    // − 32 = 224 bytes between, filled with 0xFF. The type-05 record adds no data.
    const QByteArray text = linearBase(0x0800) + record(0x00, 0x4000, bytes(16, 0x00)) +
                            record(0x00, 0x4010, bytes(16, 0x10)) +
                            record(0x05, 0, QByteArray::fromHex("08004101")) + // entry: ignored
                            record(0x00, 0x4100, QByteArray::fromHex("DEADBEEF")) + kEnd;

    const IntelHexImage image = convertIntelHex(text, QStringLiteral("fw.hex"), kFlash);

    EXPECT_EQ(image.startAddress, 0x08004000u);
    const QByteArray expected =
        bytes(32, 0x00) + QByteArray(0x100 - 32, char(0xFF)) + QByteArray::fromHex("DEADBEEF");
    EXPECT_EQ(image.data, expected);
}

TEST(IntelHexTest, ReadsWindowsLineEndsRecordsOutOfOrderAndLowerCaseDigits) {
    // The record at 0x10 comes before the one at 0, and the image still comes out in address
    // order.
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
    // Lengths on either side of 8, 16 and 32, up to 255, the most one length byte holds. Each
    // record starts where the previous one ended, so the data is contiguous.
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
    const QByteArray text =
        record(0x02, 0, QByteArray::fromHex("1000")) + record(0x00, 0xFFFE, bytes(4, 0x01)) + kEnd;

    // Empty limits set no lowest address, so data at 0x10000 is accepted.
    const IntelHexImage image = convertIntelHex(text, QStringLiteral("fw.hex"), {});

    EXPECT_EQ(image.startAddress, 0x10000u);
    EXPECT_EQ(image.data.size(), 0x10000);
    EXPECT_EQ(image.data.left(2), bytes(2, 0x03));
    EXPECT_EQ(image.data.right(2), bytes(2, 0x01));
}

TEST(IntelHexTest, AFileWithoutDataGivesAnEmptyImage) {
    // Neither text fails: one holding only the end record, or no text at all, gives an empty
    // image.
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
    // Worked numbers: bytes(16, 0) is 0..15, which sums to 0x78; with the length 0x10 the total is
    // 0x88, so the checksum must be 0x78, and +1 gives 0x79. Offset 30 lies among the data digits
    // and offset 42 is the last checksum digit. The overlap case writes 0x08000008 inside the
    // first 16 bytes. The spread case puts data exactly 16 MiB after the first data.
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
        {"no colon", base + "10000000\n", "fw.hex line 2: a record must start with ':'"},
        {"half a byte", base + ":1000000\n",
         "fw.hex line 2: a record of 7 hexadecimal digits is not a whole record"},
        {"unknown record type", base + record(0x06, 0, {}) + kEnd,
         "fw.hex line 2: 0x06 is not a record type of Intel HEX"},
        {"extended address of the wrong length", record(0x04, 0, bytes(3, 8)) + kEnd,
         "fw.hex line 1: this record type carries 2 data bytes, not 3"},
        {"overlapping data", base + data + record(0x00, 0x0008, bytes(16, 0)) + kEnd,
         "fw.hex line 3: data at 0x08000008 overlaps data given before it"},
        {"an image spread over more than the limit", base + data + linearBase(0x0900) + data + kEnd,
         "fw.hex line 4: data at 0x09000000 is too far from the first data at 0x08000000: an "
         "image spans at most 16777216 bytes"},
    };
    // Each case must throw a FormatException. An accepted text adds a failure, and any other
    // exception type escapes and fails the test.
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

// Sixteen-byte data records one after the other, as toolchains write them.
QByteArray dataRecords(quint16 from, int count) {
    // The data starts at 7 * i so that neighbouring records differ. The quint16 cast wraps the
    // address past 0xFFFF, as a record's address field does.
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += record(0x00, quint16(from + 16 * i), bytes(16, 7 * i));
    return text;
}

// What a conversion ends in: the image, or the fault it names.
template <typename Convert> QString outcomeOf(Convert convert) {
    // Either outcome becomes one string: "image at" with 8 hex digits of address and the data in
    // hex, or the exception's text. This lets modes be compared with a single EXPECT_EQ.
    try {
        const IntelHexImage image = convert();
        return QStringLiteral("image at %1: %2")
            .arg(image.startAddress, 8, 16, QLatin1Char('0'))
            .arg(QString::fromLatin1(image.data.toHex()));
    } catch (const FormatException& error) {
        return error.toString();
    }
}

// Goes through detail::convertIntelHex to choose the decoding mode explicitly.
QString outcome(QByteArrayView text, IntelHexLimits limits, detail::HexDecoding decoding) {
    return outcomeOf(
        [&] { return detail::convertIntelHex(text, QStringLiteral("fw.hex"), limits, decoding); });
}

// Whole records read in vectors must be taken exactly when, and as, the careful reading
// takes them: every way of decoding is held to the careful one.
void expectDecodingsAgree(QByteArrayView text, IntelHexLimits limits) {
    // The careful reading is the reference that the other two modes must match exactly, image or
    // error text.
    const QString careful = outcome(text, limits, detail::HexDecoding::careful);
    EXPECT_EQ(outcome(text, limits, detail::HexDecoding::sse2), careful);
    EXPECT_EQ(outcome(text, limits, detail::HexDecoding::fastest), careful);
}

TEST(IntelHexTest, RecordsReadInVectorsGiveWhatTheCarefulReadingGives) {
    // CRLF line ends and lower-case digits, in records long enough for the vector readers.
    QByteArray crlfLower = linearBase(0x0800) + dataRecords(0x0000, 40) + kEnd;
    crlfLower.replace("\n", "\r\n");
    crlfLower = crlfLower.toLower();
    struct Case {
        const char* what;
        QByteArray text;
        IntelHexLimits limits;
        bool accepted;
    };
    // Worked cases: eight records from 0xFF88 end at 0x10008, so base 0x0801 continues at 0x0008
    // without a gap. With base 0xFFFF, four records from 0xFFC0 end on the last byte, 0xFFFFFFFF,
    // while from 0xFFC8 they run 8 bytes past it. In the gap case, the records at 0x0050 overlap
    // the six given from 0.
    const Case cases[] = {
        {"a plain run", linearBase(0x0800) + dataRecords(0x0000, 40) + kEnd, kFlash, true},
        {"Windows line ends, lower case", crlfLower, kFlash, true},
        {"linear addresses run on past 64 KiB",
         linearBase(0x0800) + dataRecords(0xFF88, 8) + linearBase(0x0801) + dataRecords(0x0008, 4) +
             kEnd,
         kFlash, true},
        {"segment addresses wrap within their segment",
         record(0x02, 0, QByteArray::fromHex("1000")) + dataRecords(0xFF88, 10) + kEnd,
         {},
         true},
        {"the top of the address space",
         linearBase(0xFFFF) + dataRecords(0xFFC0, 4) + kEnd,
         {},
         true},
        {"past the top of the address space",
         linearBase(0xFFFF) + dataRecords(0xFFC8, 4) + kEnd,
         {},
         false},
        {"a gap, then data given again",
         linearBase(0x0800) + dataRecords(0x0000, 6) + dataRecords(0x0100, 3) +
             dataRecords(0x0050, 3) + kEnd,
         kFlash, false},
        {"records after the end",
         linearBase(0x0800) + dataRecords(0, 2) + kEnd + dataRecords(0x20, 3), kFlash, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectDecodingsAgree(c.text, c.limits);
        // Beyond agreeing, the careful outcome must accept or refuse as each case expects.
        EXPECT_EQ(outcome(c.text, c.limits, detail::HexDecoding::careful).startsWith("image"),
                  c.accepted);
    }

    // Every character of a record amid others, spoilt in every way that matters: a digit of
    // another value, a letter or sign that is no digit, a line end or a colon too early.
    const char replacements[] = {'G', 'g', 'x',  '\0', '\x80', '\xFF', ' ', '0', 'F',
                                 'f', 'a', '\n', '\r', ':',    '/',    '@', '`', '\t'};
    for (const QByteArray& text : {cases[0].text, cases[1].text}) {
        // The first record that starts at or after the middle, so it has records before and after
        // it.
        const qsizetype line = text.indexOf(':', text.size() / 2);
        // 46 characters cover the record's 43 (colon, 8 header digits, 32 data digits, 2 checksum
        // digits), its LF or CRLF, and the start of the next record.
        for (qsizetype at = line; at < line + 46; ++at) {
            for (char replacement : replacements) {
                QByteArray spoilt = text;
                spoilt[at] = replacement;
                SCOPED_TRACE(spoilt.mid(line, 46).toStdString());
                expectDecodingsAgree(spoilt, kFlash);
            }
        }
    }
}

// Hands out at most seven bytes a read, as a pipe might.
class TrickleDevice : public QIODevice {
public:
    // Opened in the constructor, so it can be read at once.
    explicit TrickleDevice(QByteArray text) : m_text(std::move(text)) { open(ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // Never more than 7 bytes, and 0 once all text is handed out, which the reader sees as the
        // end.
        const qint64 n = std::min<qint64>({maxSize, 7, m_text.size() - m_at});
        std::memcpy(data, m_text.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_text;
    qint64 m_at = 0;
};

TEST(IntelHexTest, ReadingInPiecesGivesWhatReadingTheWholeTextGives) {
    // Far more than one piece of the reader's buffer, lines cut anywhere between pieces.
    QByteArray text = linearBase(0x0800);
    // Each block's 4096 records fill 64 KiB, 0x0000–0xFFFF. The next linear base then continues
    // right after, so 256 KiB of text arrives without gaps.
    for (int block = 0; block < 4; ++block)
        text += dataRecords(0x0000, 4096) + linearBase(quint16(0x0801 + block));
    text += kEnd;
    // Two stray characters 200 bytes before the end, so the fault appears only in a late piece.
    const QByteArray faultLate = QByteArray(text).insert(text.size() - 200, "xx");
    // A line of 100001 characters, longer than any buffer piece.
    const QByteArray longLine = linearBase(0x0800) + QByteArray(100001, 'A') + "\n" + kEnd;
    for (const QByteArray& input : {text, faultLate, longLine}) {
        // The careful conversion of the whole text is what both devices must match.
        const QString whole = outcome(input, kFlash, detail::HexDecoding::careful);
        for (bool trickle : {false, true}) {
            SCOPED_TRACE(trickle ? "in pieces of seven bytes" : "from a buffer");
            QBuffer buffer;
            buffer.setData(input);
            buffer.open(QIODevice::ReadOnly);
            TrickleDevice pieces(input);
            QIODevice& device = trickle ? static_cast<QIODevice&>(pieces) : buffer;
            EXPECT_EQ(
                outcomeOf([&] { return readIntelHex(device, QStringLiteral("fw.hex"), kFlash); }),
                whole);
        }
    }
}

// A pipe that never ends: blank lines for ever.
class EndlessDevice : public QIODevice {
public:
    EndlessDevice() { open(ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // Fills every request with LF and never returns 0, so the device never reaches an end.
        std::memset(data, '\n', size_t(maxSize));
        return maxSize;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
};

TEST(IntelHexTest, TextBeyondTheLimitIsNotReadOn) {
    EndlessDevice endless;
    IntelHexLimits limits = kFlash;
    // Allows 1 MiB, the 1048576 in the expected message.
    limits.maxTextBytes = 1024 * 1024;
    try {
        readIntelHex(endless, QStringLiteral("fw.hex"), limits);
        ADD_FAILURE() << "accepted";
    } catch (const FormatException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("fw.hex holds more than 1048576 bytes, too many "
                                                  "for an Intel HEX firmware image"));
    }
}

TEST(IntelHexTest, ADeviceThatCannotBeReadFailsNamingTheFile) {
    // Never opened, so the read fails and the exception names the file.
    QBuffer closed;
    try {
        readIntelHex(closed, QStringLiteral("fw.hex"), kFlash);
        ADD_FAILURE() << "accepted";
    } catch (const GenericException& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Cannot read fw.hex: ")))
            << qPrintable(error.message());
    }
}

} // namespace
} // namespace vantrelle::firmware
