/*
 * Reads the flash description a DFU device gives in its name, and answers how many writable bytes
 * follow an address. fromDfuName makes one pass with a small cursor. It expects an '@', then the
 * memory name up to the first '/', then for each '/' a hex start address followed by
 * comma-separated count*size groups, each with a unit and a type letter. Any deviation or leftover
 * text yields no layout.
 */
#include "firmware_update/image/flash_layout.h"

namespace vantrelle::firmware {

namespace {

// A small cursor over the name; every reader leaves it unchanged when it finds nothing.
class Reader {
public:
    explicit Reader(QStringView text) : m_text(text) {}

    bool atEnd() const { return m_at >= m_text.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_text[m_at]; }
    bool take(QChar c) {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }
    std::optional<quint64> number(int base) {
        qsizetype end = m_at;
        // Sixteen digits are more than any address or size here, and never overflow.
        while (end < m_text.size() && end - m_at < 16 && isDigit(m_text[end], base))
            ++end;
        if (end == m_at)
            return std::nullopt;
        bool ok = false;
        const quint64 value = m_text.sliced(m_at, end - m_at).toULongLong(&ok, base);
        if (!ok)
            return std::nullopt;
        m_at = end;
        return value;
    }
    QStringView until(QChar stop) {
        const qsizetype start = m_at;
        while (!atEnd() && m_text[m_at] != stop)
            ++m_at;
        return m_text.sliced(start, m_at - start);
    }

private:
    static bool isDigit(QChar c, int base) {
        if (c >= u'0' && c <= u'9')
            return true;
        return base == 16 && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
    }

    QStringView m_text;
    qsizetype m_at = 0;
};

} // namespace

std::optional<FlashLayout> FlashLayout::fromDfuName(const QString& name) {
    Reader reader(name);
    if (!reader.take(u'@'))
        return std::nullopt;
    FlashLayout layout;
    layout.memoryName = reader.until(u'/').trimmed().toString();
    while (reader.take(u'/')) {
        if (!reader.take(u'0') || !(reader.take(u'x') || reader.take(u'X')))
            return std::nullopt;
        const auto address = reader.number(16);
        if (!address || !reader.take(u'/'))
            return std::nullopt;
        quint64 at = *address;
        if (at > 0xFFFFFFFFull)
            return std::nullopt;
        do {
            const auto count = reader.number(10);
            if (!count || !reader.take(u'*'))
                return std::nullopt;
            const auto size = reader.number(10);
            if (!size)
                return std::nullopt;
            quint64 unit = 1;
            // The unit is K, M or B; only when none of these follows is one space after the number
            // skipped.
            if (reader.take(u'K'))
                unit = 1024;
            else if (reader.take(u'M'))
                unit = 1024 * 1024;
            else if (!reader.take(u'B'))
                reader.take(u' ');
            // The type must be one letter from a to g; the null QChar returned at the end of the
            // text fails this check as well.
            const QChar type = reader.peek();
            if (type < u'a' || type > u'g')
                return std::nullopt;
            reader.take(type);
            // No bootloader has memories this large; such numbers describe nothing.
            if (*count > 0xFFFF || *size * unit > 0xFFFFFFFFull || at > 0xFFFFFFFFull)
                return std::nullopt;
            // The letter's value, 1 to 7, is read as bits, and bit 4 marks a group as writable:
            // 'a' to 'c' are not writable, 'd' to 'g' are.
            const int bits = type.unicode() - u'a' + 1;
            SectorGroup group{at, *count, *size * unit, (bits & 4) != 0};
            layout.groups.push_back(group);
            // Each group starts where the previous one ends, so the groups after one address lie
            // back to back.
            at = group.end();
        } while (reader.take(u','));
    }
    // Text left after the last group, or a name with no group at all, gives no layout.
    if (!reader.atEnd() || layout.groups.empty())
        return std::nullopt;
    return layout;
}

quint64 FlashLayout::writableBytesFrom(quint64 address) const {
    quint64 at = address;
    bool advanced = true;
    // Repeats until no writable group contains the running address, so groups listed out of order
    // still chain together; a gap or a non-writable group ends the run.
    while (advanced) {
        advanced = false;
        for (const SectorGroup& group : groups) {
            if (group.writable && group.start <= at && at < group.end()) {
                at = group.end();
                advanced = true;
            }
        }
    }
    return at - address;
}

bool FlashLayout::canHold(quint64 address, quint64 size) const {
    return writableBytesFrom(address) >= size;
}

} // namespace vantrelle::firmware
