#include "firmware_update/image/intel_hex.h"

#include "vantrelle/core/errors.h"

#include <QtEndian>
#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
// The quick path for whole 16-byte data records: SSE2 everywhere on x86-64, AVX2 where the
// processor has it (chosen at run time, so one build serves every x86-64 machine).
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VANTRELLE_QUICK_HEX 1
// Not on Windows: GCC there cannot align the stack for 32-byte vectors it spills.
#ifndef _WIN32
#define VANTRELLE_QUICK_HEX_AVX2 1
#define VANTRELLE_AVX2 __attribute__((target("avx2")))
#endif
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
    quint64 bytes =
        ((nibbles & 0x000F000F000F000Full) << 4) | ((nibbles >> 8) & 0x000F000F000F000Full);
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
    Converter(const QString& sourceName, IntelHexLimits limits,
              detail::HexDecoding decoding = detail::HexDecoding::fastest)
        : m_sourceName(sourceName), m_limits(limits), m_decoding(decoding) {}

    IntelHexImage convert(QByteArrayView text) {
        feed(text.data(), text.data() + text.size());
        return finish();
    }

    // Reads whole lines from `p` to `end`; the last may lack its line end only when no
    // text follows it.
    void feed(const char* p, const char* const end) {
        reservePool(end - p);
        while (p < end) {
#ifdef VANTRELLE_QUICK_HEX
            // A toolchain's file is mostly 16-byte data records one after the other: those
            // take the quick path wherever it can read a whole record and a little beyond.
            p = quickDataRecords(p, end);
            if (p == end)
                break;
#endif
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
    }

    // Every data byte takes two characters, so the data of `textBytes` more characters
    // fits in half as many bytes; the quick path's whole-vector store needs 16 beyond.
    void reservePool(qsizetype textBytes) {
        const qsizetype needed = m_poolUsed + textBytes / 2 + 16;
        if (m_pool.size() < needed)
            m_pool.resize(std::max(needed, m_pool.size() + m_pool.size() / 2));
    }

    IntelHexImage finish() {
        if (m_records > 0 && m_endLine == 0)
            fail(QStringLiteral("the file ends without an end-of-file record (:00000001FF)"));
        return assemble();
    }

private:
    static bool isBlank(char c) {
        return c == '\r' || c == ' ' || c == '\t';
    }

    // Windows line ends and trailing blanks are no part of a record.
    static const char* trimmed(const char* begin, const char* end) {
        while (end > begin && isBlank(end[-1]))
            --end;
        return end;
    }

    [[noreturn]] void fail(const QString& fault, qsizetype line = 0) const {
        throw FormatException(
            QStringLiteral("%1 line %2: %3")
                .arg(m_sourceName, QString::number(line > 0 ? line : m_line), fault));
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

#ifdef VANTRELLE_QUICK_HEX
    // ':' then 42 digits (length, address, type, 16 data bytes, checksum) then a line end.
    static constexpr qsizetype kQuickRecordReach = 1 + 16 * 3;

    // Where a run of quick records stands: kept in registers, written back at its end.
    struct QuickRun {
        const char* p;
        quint64 address;
        char* out;
        quint32 base;
        // The highest offset from `base` a quick record may start at: the segment's or the
        // address space's end must not fall within it.
        quint64 lastOffset;
    };

    // One record's two decoded vectors: its first sixteen bytes (length, address, type, data
    // bytes 0-11), then data bytes 12-15 and the checksum. `valid` is set where its 42
    // characters are hexadecimal digits. Takes the record if it is a 16-byte data record at
    // the address the data has reached, with a good checksum and a line end after it.
    static Q_ALWAYS_INLINE bool takeQuickRecord(QuickRun& run, __m128i first, __m128i last,
                                                __m128i payload, bool valid) {
        const quint64 offset = run.address - run.base;
        if (!valid || offset > run.lastOffset)
            return false;
        // Length 16, the address the data has reached, type 0: 10 hi lo 00. The checksum
        // makes the record's bytes add up to 0 modulo 256, and so do bytewise sums: the last
        // vector's five bytes are added to the first sixteen before the total.
        const quint32 header = quint32(_mm_cvtsi128_si32(first));
        const quint32 expected = 0x10u | quint32(__builtin_bswap16(quint16(offset))) << 8;
        const __m128i checksumBytes = _mm_set_epi32(0, 0, 0xFF, -1);
        const __m128i sums = _mm_sad_epu8(_mm_add_epi8(first, _mm_and_si128(last, checksumBytes)),
                                          _mm_setzero_si128());
        const quint32 sum = quint32(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
        if (((header ^ expected) | (sum & 0xFF)) != 0)
            return false;
        // "\r\n" or "\n" after the checksum.
        const quint16 lineEnd = qFromLittleEndian<quint16>(run.p + 43);
        const char* next;
        if (lineEnd == 0x0A0D)
            next = run.p + 45;
        else if ((lineEnd & 0xFF) == 0x0A)
            next = run.p + 44;
        else
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(run.out), payload);
        run.out += 16;
        run.address += 16;
        run.p = next;
        return true;
    }

    // Sixteen characters: in each 16-bit lane the byte its digit pair spells, and in
    // `valid` 0xFF for each character that is a hexadecimal digit.
    static Q_ALWAYS_INLINE __m128i hexPairs(__m128i chars, __m128i& valid) {
        // One signed compare checks a range once the range is moved to start at -128.
        const __m128i digit = _mm_cmplt_epi8(_mm_sub_epi8(chars, _mm_set1_epi8(char('0' + 0x80))),
                                             _mm_set1_epi8(char(0x80 + 10)));
        const __m128i letter = _mm_cmplt_epi8(
            _mm_sub_epi8(_mm_or_si128(chars, _mm_set1_epi8(0x20)), _mm_set1_epi8(char('a' + 0x80))),
            _mm_set1_epi8(char(0x80 + 6)));
        valid = _mm_or_si128(digit, letter);
        const __m128i nibbles = _mm_add_epi8(_mm_and_si128(chars, _mm_set1_epi8(0x0F)),
                                             _mm_and_si128(letter, _mm_set1_epi8(9)));
        return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x000F)), 4),
                            _mm_srli_epi16(nibbles, 8));
    }

    // The ten digits of the last vector count; its other six characters are the line end
    // and whatever follows.
    static __m128i notLastDigits() {
        return _mm_set_epi32(-1, ~0xFFFF, 0, 0);
    }

    static void quickDataRecordsSse2(QuickRun& state, const char* end) {
        // A copy the stores to the pool cannot alias: it stays in registers.
        QuickRun run = state;
        if (end - run.p < kQuickRecordReach)
            return;
        const char* const lastStart = end - kQuickRecordReach;
        while (run.p <= lastStart && *run.p == ':') {
            const char* const p = run.p;
            __m128i valid0, valid1, valid2;
            const __m128i first = _mm_packus_epi16(
                hexPairs(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), valid0),
                hexPairs(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 17)), valid1));
            const __m128i last = _mm_packus_epi16(
                hexPairs(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 33)), valid2),
                _mm_setzero_si128());
            const __m128i valid =
                _mm_and_si128(_mm_and_si128(valid0, valid1), _mm_or_si128(valid2, notLastDigits()));
            // Data bytes 0-11 from the first vector, 12-15 from the last.
            const __m128i payload =
                _mm_or_si128(_mm_srli_si128(first, 4), _mm_slli_si128(last, 12));
            if (!takeQuickRecord(run, first, last, payload, _mm_movemask_epi8(valid) == 0xFFFF))
                break;
        }
        state = run;
    }

#ifdef VANTRELLE_QUICK_HEX_AVX2
    // The same where the processor has AVX2: thirty-two characters in one vector, digit
    // pairs joined by one multiply-add, and the constants held in registers throughout.
    struct Avx2Constants {
        __m256i digitBias, digitLimit, letterFold, letterBias, letterLimit, lowNibble, nine,
            pairWeights;
    };

    static VANTRELLE_AVX2 Avx2Constants avx2Constants() {
        Avx2Constants c{_mm256_set1_epi8(char('0' + 0x80)), _mm256_set1_epi8(char(0x80 + 10)),
                        _mm256_set1_epi8(0x20), _mm256_set1_epi8(char('a' + 0x80)),
                        _mm256_set1_epi8(char(0x80 + 6)), _mm256_set1_epi8(0x0F),
                        _mm256_set1_epi8(9),
                        // The first digit of a pair weighs 16, the second 1.
                        _mm256_set1_epi16(0x0110)};
        // Opaque to the optimiser, which would otherwise build them anew in every round.
        asm(""
            : "+x"(c.digitBias), "+x"(c.digitLimit), "+x"(c.letterFold), "+x"(c.letterBias),
              "+x"(c.letterLimit), "+x"(c.lowNibble), "+x"(c.nine), "+x"(c.pairWeights));
        return c;
    }

    static VANTRELLE_AVX2 Q_ALWAYS_INLINE __m256i hexValuesAvx2(__m256i chars, __m256i& valid,
                                                                const Avx2Constants& c) {
        const __m256i digit = _mm256_cmpgt_epi8(c.digitLimit, _mm256_sub_epi8(chars, c.digitBias));
        const __m256i letter = _mm256_cmpgt_epi8(
            c.letterLimit, _mm256_sub_epi8(_mm256_or_si256(chars, c.letterFold), c.letterBias));
        valid = _mm256_or_si256(digit, letter);
        const __m256i nibbles =
            _mm256_add_epi8(_mm256_and_si256(chars, c.lowNibble), _mm256_and_si256(letter, c.nine));
        return _mm256_maddubs_epi16(nibbles, c.pairWeights);
    }

    static VANTRELLE_AVX2 void quickDataRecordsAvx2(QuickRun& state, const char* end) {
        QuickRun run = state;
        if (end - run.p < kQuickRecordReach)
            return;
        const Avx2Constants c = avx2Constants();
        const char* const lastStart = end - kQuickRecordReach;
        while (run.p <= lastStart && *run.p == ':') {
            const char* const p = run.p;
            __m256i validFirst, validLast;
            const __m256i firstValues = hexValuesAvx2(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1)), validFirst, c);
            const __m256i lastValues = hexValuesAvx2(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 33))),
                validLast, c);
            const __m128i first = _mm_packus_epi16(_mm256_castsi256_si128(firstValues),
                                                   _mm256_extracti128_si256(firstValues, 1));
            const __m128i last =
                _mm_packus_epi16(_mm256_castsi256_si128(lastValues), _mm_setzero_si128());
            const bool valid =
                quint32(_mm256_movemask_epi8(validFirst)) == 0xFFFFFFFFu &&
                (_mm_movemask_epi8(_mm256_castsi256_si128(validLast)) & 0x3FF) == 0x3FF;
            if (!takeQuickRecord(run, first, last, _mm_alignr_epi8(last, first, 4), valid))
                break;
        }
        state = run;
    }

#endif

    // Well-formed 16-byte data records, each continuing the data before it. Takes whole
    // records only and stops at the first line that is anything else, returning where it
    // stopped: the careful paths take it from there.
    const char* quickDataRecords(const char* p, const char* end) {
        if (m_runs.empty() || m_endLine > 0 || m_decoding == detail::HexDecoding::careful)
            return p;
        Run& last = m_runs.back();
        char* const out = m_pool.data() + m_poolUsed;
        const quint64 lastOffset =
            std::min<quint64>(m_segmented ? 0x10000 - 16 : 0xFFFF, 0x100000000ull - 16 - m_base);
        QuickRun run{p, last.address + quint64(last.length), out, m_base, lastOffset};
#ifdef VANTRELLE_QUICK_HEX_AVX2
        if (m_decoding == detail::HexDecoding::fastest && hasAvx2())
            quickDataRecordsAvx2(run, end);
        else
#endif
            quickDataRecordsSse2(run, end);
        const qsizetype taken = (run.out - out) / 16;
        last.length += run.out - out;
        m_poolUsed += run.out - out;
        m_line += taken;
        m_records += taken;
        return run.p;
    }

#ifdef VANTRELLE_QUICK_HEX_AVX2
    static bool hasAvx2() {
        static const bool has = __builtin_cpu_supports("avx2");
        return has;
    }
#endif
#endif

    // Reads a line character by character and names the first fault it finds.
    void checkedRecord(const char* p, const char* end) {
        if (p == end)
            return; // a blank line
        if (m_endLine > 0)
            fail(QStringLiteral("a record follows the end-of-file record of line %1")
                     .arg(m_endLine));
        if (*p != ':')
            fail(QStringLiteral("a record must start with ':'"));
        ++p;
        const qsizetype digits = end - p;
        if (digits % 2 != 0 || digits < 10 || digits > 2 * kMaxRecordBytes)
            fail(QStringLiteral("a record of %1 hexadecimal digits is not a whole record")
                     .arg(digits));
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
            fail(QStringLiteral("a record follows the end-of-file record of line %1")
                     .arg(m_endLine));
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

    static bool byAddress(const Run& a, const Run& b) {
        return a.address < b.address;
    }

    const QString& m_sourceName;
    const IntelHexLimits m_limits;
    [[maybe_unused]] const detail::HexDecoding m_decoding; // the quick path is x86-64 only
    qsizetype m_line = 0;
    qsizetype m_records = 0;
    qsizetype m_endLine = 0;
    quint32 m_base = 0;
    bool m_segmented = false;
    std::vector<Run> m_runs;
    QByteArray m_pool;
    qsizetype m_poolUsed = 0;
};

// Text is read this much at a time: the buffer stays in the processor's cache.
constexpr qsizetype kReadChunk = 64 * 1024;

} // namespace

IntelHexImage readIntelHex(QIODevice& input, const QString& sourceName, IntelHexLimits limits) {
    Converter converter(sourceName, limits);
    // A file says how much is to come: the image's memory is then taken once.
    if (!input.isSequential())
        converter.reservePool(
            std::clamp<qint64>(input.size() - input.pos(), 0, limits.maxSpan * 2));
    QByteArray buffer(kReadChunk, Qt::Uninitialized);
    qsizetype held = 0;
    qint64 total = 0;
    for (;;) {
        if (held == buffer.size())
            buffer.resize(buffer.size() * 2); // a line longer than the buffer
        const qint64 got = input.read(buffer.data() + held, buffer.size() - held);
        if (got < 0)
            throw GenericException(
                QStringLiteral("Cannot read %1: %2").arg(sourceName, input.errorString()));
        if (got == 0)
            break;
        total += got;
        if (total > limits.maxTextBytes)
            throw FormatException(QStringLiteral("%1 holds more than %2 bytes, too many for an "
                                                 "Intel HEX firmware image")
                                      .arg(sourceName)
                                      .arg(limits.maxTextBytes));
        // Whole lines now, the start of the last one once the rest of it has been read. What
        // was held before holds no line end: only the new text is searched.
        const qsizetype before = held;
        held += qsizetype(got);
        qsizetype whole = held;
        while (whole > before && buffer[whole - 1] != '\n')
            --whole;
        if (whole == before)
            continue;
        converter.feed(buffer.constData(), buffer.constData() + whole);
        std::memmove(buffer.data(), buffer.constData() + whole, size_t(held - whole));
        held -= whole;
    }
    converter.feed(buffer.constData(), buffer.constData() + held);
    return converter.finish();
}

IntelHexImage convertIntelHex(QByteArrayView text, const QString& sourceName,
                              IntelHexLimits limits) {
    return detail::convertIntelHex(text, sourceName, limits, detail::HexDecoding::fastest);
}

IntelHexImage detail::convertIntelHex(QByteArrayView text, const QString& sourceName,
                                      IntelHexLimits limits, HexDecoding decoding) {
    return Converter(sourceName, limits, decoding).convert(text);
}

} // namespace vantrelle::firmware
