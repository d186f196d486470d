#include "firmware_update/image/intel_hex.h"

#include "vantrelle/core/errors.h"

#include <QtEndian>
#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <array>
#include <cstring>
#include <vector>

namespace vantrelle::firmware {

namespace {

constexpr std::array<qint8, 256> nibbleTable() {
    std::array<qint8, 256> table{};
    for (auto& value : table)
        value = -1;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = qint8(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        table[c] = qint8(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        table[c] = qint8(c - 'A' + 10);
    return table;
}

constexpr std::array<qint8, 256> kNibble = nibbleTable();

// A length byte, two address bytes, a type byte, up to 255 data bytes and a checksum.
constexpr qsizetype kMaxRecordBytes = 5 + 255;

// Eight characters at a time (SWAR): most of a record is read as whole words.
constexpr quint64 kOnes = 0x0101010101010101ull;

// 0x80 in each byte that lies strictly between `low` and `high`; bytes must be below 0x80.
constexpr quint64 bytesBetween(quint64 x, quint64 low, quint64 high) {
    const quint64 seven = x & (kOnes * 127);
    return (kOnes * (127 + high) - seven) & ~x & (seven + kOnes * (127 - low)) & (kOnes * 128);
}

constexpr bool allHexDigits(quint64 x) {
    if (x & (kOnes * 128))
        return false;
    const quint64 digits = bytesBetween(x, '0' - 1, '9' + 1);
    const quint64 letters = bytesBetween(x | (kOnes * 0x20), 'a' - 1, 'f' + 1);
    return (digits | letters) == kOnes * 128;
}

// The four bytes that eight hexadecimal digits spell, the first digit in the first byte.
constexpr quint32 hexWordValue(quint64 x) {
    // A letter has bit 6 set and its low nibble counts from 1: 'a' and 'A' are 1 + 9.
    const quint64 nibbles = (x & (kOnes * 0x0F)) + ((x >> 6) & kOnes) * 9;
    quint64 bytes = ((nibbles & 0x000F000F000F000Full) << 4) | ((nibbles >> 8) & 0x000F000F000F000Full);
    bytes = (bytes | (bytes >> 8)) & 0x0000FFFF0000FFFFull;
    return quint32((bytes | (bytes >> 16)) & 0xFFFFFFFFull);
}

static_assert(allHexDigits(0x3938373635343330ull) && allHexDigits(0x6665646366454443ull));
static_assert(!allHexDigits(0x3030303030303047ull) && !allHexDigits(0x303030303030300Aull));
static_assert(hexWordValue(0x3130464532413130ull) == 0x01EFA201u); // "01A2EF01", read little-endian

#ifdef __SSE2__
// Sixteen characters at a time where the processor has SSE2 (every x86-64 does): the
// same rules as above, one vector of sixteen digits to eight bytes.
inline bool decodeSixteenHexDigits(const char* text, quint8* out, unsigned& sum) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i folded = _mm_or_si128(chars, _mm_set1_epi8(0x20));
    // Signed compares: a byte from 0x80 up is negative and never passes.
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(chars, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(chars, _mm_set1_epi8('9' + 1)));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(folded, _mm_set1_epi8('f' + 1)));
    if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xFFFF)
        return false;
    const __m128i nibbles = _mm_add_epi8(_mm_and_si128(chars, _mm_set1_epi8(0x0F)),
                                         _mm_and_si128(letter, _mm_set1_epi8(9)));
    // Each 16-bit lane holds a digit pair, the first digit in its low byte.
    const __m128i values =
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x000F)), 4),
                     _mm_srli_epi16(nibbles, 8));
    const __m128i packed = _mm_packus_epi16(values, _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    sum += unsigned(_mm_cvtsi128_si32(_mm_sad_epu8(packed, _mm_setzero_si128())));
    return true;
}
#endif

enum RecordType : quint8 {
    data = 0x00,
    endOfFile = 0x01,
    extendedSegmentAddress = 0x02,
    startSegmentAddress = 0x03,
    extendedLinearAddress = 0x04,
    startLinearAddress = 0x05,
};

QString hex(quint64 value, int digits) {
    return QStringLiteral("0x") +
           QString::number(value, 16).rightJustified(digits, QLatin1Char('0')).toUpper();
}

// A stretch of consecutive data bytes, kept in one pool in file order.
struct Run {
    quint64 address;
    qsizetype poolOffset;
    qsizetype length;
    qsizetype line;
};

class Converter {
public:
    Converter(const QString& sourceName, IntelHexLimits limits)
        : m_sourceName(sourceName), m_limits(limits) {}

    IntelHexImage convert(QByteArrayView text) {
        // Every data byte takes two characters: the pool never outgrows half the text.
        m_pool = QByteArray(text.size() / 2 + 1, Qt::Uninitialized);
        const char* const end = text.data() + text.size();
        const char* p = text.data();
        while (p < end) {
            ++m_line;
            const char* lineEnd = decodeRecord(p, end);
            if (!lineEnd) {
                lineEnd = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
                if (!lineEnd)
                    lineEnd = end;
                checkedRecord(p, trimmed(p, lineEnd));
            }
            p = lineEnd < end ? lineEnd + 1 : end;
        }
        if (m_records > 0 && m_endLine == 0)
            fail(QStringLiteral("the file ends without an end-of-file record (:00000001FF)"));
        return assemble();
    }

private:
    static bool isBlank(char c) { return c == '\r' || c == ' ' || c == '\t'; }

    // Windows line ends and trailing blanks are no part of a record.
    static const char* trimmed(const char* begin, const char* end) {
        while (end > begin && isBlank(end[-1]))
            --end;
        return end;
    }

    [[noreturn]] void fail(const QString& fault, qsizetype line = 0) const {
        throw FormatException(QStringLiteral("%1 line %2: %3")
                                  .arg(m_sourceName, QString::number(line > 0 ? line : m_line),
                                       fault));
    }

    // The common case in one pass: a well-formed line, decoded while it is read. Returns
    // where the line ends, or null when the line needs the careful reading below (a blank
    // line, or one with a fault to name).
    const char* decodeRecord(const char* p, const char* end) {
        if (*p != ':' || end - p < 3)
            return nullptr;
        ++p;
        // The length byte says how long the line is: its end is checked first, and every
        // digit is then read exactly once.
        const int lengthHigh = kNibble[static_cast<quint8>(p[0])];
        const int lengthLow = kNibble[static_cast<quint8>(p[1])];
        if ((lengthHigh | lengthLow) < 0)
            return nullptr;
        const qsizetype count = 5 + (lengthHigh << 4 | lengthLow);
        if (end - p < 2 * count)
            return nullptr;
        const char* const digitsEnd = p + 2 * count;
        const char* lineEnd = digitsEnd;
        while (lineEnd < end && isBlank(*lineEnd))
            ++lineEnd;
        if (lineEnd < end && *lineEnd != '\n')
            return nullptr;

        quint8 bytes[kMaxRecordBytes + 8];
        quint8* out = bytes;
        unsigned sum = 0;
#ifdef __SSE2__
        for (; digitsEnd - p >= 16; p += 16, out += 8) {
            if (!decodeSixteenHexDigits(p, out, sum))
                return nullptr;
        }
#endif
        for (; digitsEnd - p >= 8; p += 8, out += 4) {
            const quint64 word = qFromLittleEndian<quint64>(p);
            if (!allHexDigits(word))
                return nullptr;
            const quint32 four = hexWordValue(word);
            qToLittleEndian(four, out);
            sum += (four & 0xFF) + (four >> 8 & 0xFF) + (four >> 16 & 0xFF) + (four >> 24);
        }
        for (; p < digitsEnd; p += 2, ++out) {
            const int high = kNibble[static_cast<quint8>(p[0])];
            const int low = kNibble[static_cast<quint8>(p[1])];
            if ((high | low) < 0)
                return nullptr;
            *out = quint8(high << 4 | low);
            sum += *out;
        }
        handle(bytes, count, sum);
        return lineEnd;
    }

    // Reads a line character by character and names the first fault it finds.
    void checkedRecord(const char* p, const char* end) {
        if (p == end)
            return; // a blank line
        if (m_endLine > 0)
            fail(QStringLiteral("a record follows the end-of-file record of line %1").arg(m_endLine));
        if (*p != ':')
            fail(QStringLiteral("a record must start with ':'"));
        ++p;
        const qsizetype digits = end - p;
        if (digits % 2 != 0 || digits < 10 || digits > 2 * kMaxRecordBytes)
            fail(QStringLiteral("a record of %1 hexadecimal digits is not a whole record").arg(digits));
        quint8 bytes[kMaxRecordBytes];
        unsigned sum = 0;
        for (qsizetype i = 0; i < digits / 2; ++i) {
            const qint8 high = kNibble[static_cast<quint8>(p[2 * i])];
            const qint8 low = kNibble[static_cast<quint8>(p[2 * i + 1])];
            if ((high | low) < 0) {
                const char bad = high < 0 ? p[2 * i] : p[2 * i + 1];
                const bool printable = bad > ' ' && bad < 0x7F;
                fail(printable ? QStringLiteral("'%1' is not a hexadecimal digit")
                                     .arg(QChar::fromLatin1(bad))
                               : QStringLiteral("byte %1 is not a hexadecimal digit")
                                     .arg(hex(static_cast<quint8>(bad), 2)));
            }
            bytes[i] = quint8(high << 4 | low);
            sum += bytes[i];
        }
        handle(bytes, digits / 2, sum);
    }

    Q_ALWAYS_INLINE void handle(const quint8* bytes, qsizetype count, unsigned sum) {
        if (m_endLine > 0)
            fail(QStringLiteral("a record follows the end-of-file record of line %1").arg(m_endLine));
        ++m_records;
        if (count < 5)
            fail(QStringLiteral("a record of %1 hexadecimal digits is not a whole record")
                     .arg(2 * count));
        const unsigned length = bytes[0];
        if (count != qsizetype(5 + length))
            fail(QStringLiteral("the record says it holds %1 data bytes but holds %2")
                     .arg(length)
                     .arg(count - 5));
        if ((sum & 0xFF) != 0) {
            const unsigned needed = (0x100 - ((sum - bytes[count - 1]) & 0xFF)) & 0xFF;
            fail(QStringLiteral("the record's checksum is %1, its bytes need %2")
                     .arg(hex(bytes[count - 1], 2), hex(needed, 2)));
        }
        const quint32 offset = quint32(bytes[1]) << 8 | bytes[2];
        const quint8* payload = bytes + 4;
        switch (bytes[3]) {
        case data:
            addData(offset, payload, length);
            break;
        case endOfFile:
            if (length != 0)
                fail(QStringLiteral("an end-of-file record carries no data"));
            m_endLine = m_line;
            break;
        case extendedSegmentAddress:
            expectLength(length, 2);
            m_base = (quint32(payload[0]) << 8 | payload[1]) << 4;
            m_segmented = true;
            break;
        case extendedLinearAddress:
            expectLength(length, 2);
            m_base = (quint32(payload[0]) << 8 | payload[1]) << 16;
            m_segmented = false;
            break;
        case startSegmentAddress:
        case startLinearAddress:
            // Where execution starts is the device's own business (its reset vector).
            expectLength(length, 4);
            break;
        default:
            fail(QStringLiteral("%1 is not a record type of Intel HEX").arg(hex(bytes[3], 2)));
        }
    }

    void expectLength(unsigned length, unsigned expected) const {
        if (length != expected)
            fail(QStringLiteral("this record type carries %1 data bytes, not %2")
                     .arg(expected)
                     .arg(length));
    }

    Q_ALWAYS_INLINE void addData(quint32 offset, const quint8* payload, unsigned length) {
        if (length == 0)
            return;
        // Segment addressing wraps within its 64 KiB segment; linear addressing runs on.
        if (m_segmented && offset + length > 0x10000) {
            const unsigned first = 0x10000 - offset;
            addPiece(quint64(m_base) + offset, payload, first);
            addPiece(m_base, payload + first, length - first);
            return;
        }
        addPiece(quint64(m_base) + offset, payload, length);
    }

    Q_ALWAYS_INLINE void addPiece(quint64 address, const quint8* payload, unsigned length) {
        if (address + length > 0x100000000ull)
            fail(QStringLiteral("data at %1 runs past the end of the 32-bit address space")
                     .arg(hex(address, 8)));
        if (address < m_limits.lowestAddress)
            fail(QStringLiteral("data at %1 lies below the start of flash at %2")
                     .arg(hex(address, 8), hex(m_limits.lowestAddress, 8)));
        char* const destination = m_pool.data() + m_poolUsed;
        // Records of 16 bytes are the usual size; a copy of a known size stays a move or two.
        if (length == 16)
            std::memcpy(destination, payload, 16);
        else
            std::memcpy(destination, payload, length);
        if (!m_runs.empty()) {
            Run& last = m_runs.back();
            if (last.address + last.length == address) {
                last.length += length;
                m_poolUsed += length;
                return;
            }
        }
        m_runs.push_back(Run{address, m_poolUsed, length, m_line});
        m_poolUsed += length;
    }

    IntelHexImage assemble() {
        if (m_runs.empty())
            return {};
        if (!std::is_sorted(m_runs.begin(), m_runs.end(), byAddress))
            std::stable_sort(m_runs.begin(), m_runs.end(), byAddress);
        const quint64 start = m_runs.front().address;
        quint64 end = start;
        for (std::size_t i = 0; i < m_runs.size(); ++i) {
            const Run& run = m_runs[i];
            if (run.address < end)
                fail(QStringLiteral("data at %1 overlaps data given before it")
                         .arg(hex(run.address, 8)),
                     run.line);
            end = run.address + run.length;
            if (end - start > quint64(m_limits.maxSpan))
                fail(QStringLiteral("data at %1 is too far from the first data at %2: an image "
                                    "spans at most %3 bytes")
                         .arg(hex(run.address, 8), hex(start, 8))
                         .arg(m_limits.maxSpan),
                     run.line);
        }
        IntelHexImage image;
        image.startAddress = quint32(start);
        if (m_runs.size() == 1) {
            // One stretch from the first byte on, the usual case: the pool is the image.
            m_pool.truncate(m_runs.front().length);
            image.data = std::move(m_pool);
            return image;
        }
        image.data = QByteArray(qsizetype(end - start), char(0xFF));
        char* out = image.data.data();
        for (const Run& run : m_runs)
            std::memcpy(out + (run.address - start), m_pool.constData() + run.poolOffset,
                        size_t(run.length));
        return image;
    }

    static bool byAddress(const Run& a, const Run& b) { return a.address < b.address; }

    const QString& m_sourceName;
    const IntelHexLimits m_limits;
    qsizetype m_line = 0;
    qsizetype m_records = 0;
    qsizetype m_endLine = 0;
    quint32 m_base = 0;
    bool m_segmented = false;
    std::vector<Run> m_runs;
    QByteArray m_pool;
    qsizetype m_poolUsed = 0;
};

} // namespace

IntelHexImage convertIntelHex(QByteArrayView text, const QString& sourceName,
                              IntelHexLimits limits) {
    return Converter(sourceName, limits).convert(text);
}

} // namespace vantrelle::firmware
