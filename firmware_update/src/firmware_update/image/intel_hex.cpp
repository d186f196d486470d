#include "firmware_update/image/intel_hex.h"

#include "vantrelle/core/errors.h"

#include <algorithm>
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
        const char* const begin = text.data();
        const char* const end = begin + text.size();
        const char* lineStart = begin;
        while (lineStart < end) {
            ++m_line;
            const char* lineEnd = static_cast<const char*>(std::memchr(lineStart, '\n', end - lineStart));
            const char* next = lineEnd ? lineEnd + 1 : end;
            if (!lineEnd)
                lineEnd = end;
            // Windows line ends and trailing blanks are no part of a record.
            while (lineEnd > lineStart &&
                   (lineEnd[-1] == '\r' || lineEnd[-1] == ' ' || lineEnd[-1] == '\t'))
                --lineEnd;
            if (lineEnd > lineStart)
                record(lineStart, lineEnd);
            lineStart = next;
        }
        if (m_records > 0 && m_endLine == 0)
            fail(QStringLiteral("the file ends without an end-of-file record (:00000001FF)"));
        return assemble();
    }

private:
    [[noreturn]] void fail(const QString& fault, qsizetype line = 0) const {
        throw FormatException(QStringLiteral("%1 line %2: %3")
                                  .arg(m_sourceName, QString::number(line > 0 ? line : m_line),
                                       fault));
    }

    void record(const char* p, const char* end) {
        if (m_endLine > 0)
            fail(QStringLiteral("a record follows the end-of-file record of line %1").arg(m_endLine));
        ++m_records;
        if (*p != ':')
            fail(QStringLiteral("a record must start with ':'"));
        ++p;
        const qsizetype digits = end - p;
        if (digits % 2 != 0 || digits < 10 || digits > 2 * (5 + 255))
            fail(QStringLiteral("a record of %1 hexadecimal digits is not a whole record").arg(digits));
        const qsizetype count = digits / 2;
        quint8 bytes[5 + 255];
        unsigned sum = 0;
        for (qsizetype i = 0; i < count; ++i) {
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

    void addData(quint32 offset, const quint8* payload, unsigned length) {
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

    void addPiece(quint64 address, const quint8* payload, unsigned length) {
        if (address + length > 0x100000000ull)
            fail(QStringLiteral("data at %1 runs past the end of the 32-bit address space")
                     .arg(hex(address, 8)));
        if (address < m_limits.lowestAddress)
            fail(QStringLiteral("data at %1 lies below the start of flash at %2")
                     .arg(hex(address, 8), hex(m_limits.lowestAddress, 8)));
        if (!m_runs.empty()) {
            Run& last = m_runs.back();
            if (last.address + last.length == address &&
                last.poolOffset + last.length == m_pool.size()) {
                m_pool.append(reinterpret_cast<const char*>(payload), length);
                last.length += length;
                return;
            }
        }
        m_runs.push_back(Run{address, m_pool.size(), length, m_line});
        m_pool.append(reinterpret_cast<const char*>(payload), length);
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
};

} // namespace

IntelHexImage convertIntelHex(QByteArrayView text, const QString& sourceName,
                              IntelHexLimits limits) {
    return Converter(sourceName, limits).convert(text);
}

} // namespace vantrelle::firmware
