/*
 * Splits decoded text into lines as pieces arrive. feed decodes each piece, hands every complete
 * line to the handler and keeps the unterminated tail in m_partial, while m_afterCr remembers a CR
 * that ended the previous piece. finish hands on that tail as a last line and resets both for the
 * next stream.
 */
#include "output_line_splitter.h"

namespace dfulink {

void OutputLineSplitter::feed(const QByteArray& bytes, const LineHandler& onLine) {
    const QString text = m_decoder.decode(bytes);
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r') {
            m_afterCr = false;
            // Full: hand the line on so far and go on with the rest as a new line (never
            // between the two halves of a surrogate pair).
            if (m_partial.size() + (i - lineStart) >= kMaxLineLength && !c.isLowSurrogate()) {
                m_partial += QStringView(text).sliced(lineStart, i - lineStart);
                onLine(m_partial);
                m_partial.clear();
                lineStart = i;
            }
            continue;
        }
        // An LF right after a CR, even across two pieces, ends nothing because the CR already
        // ended the line, so "a\r\nb" gives "a" and "b" with no empty line between them.
        const bool secondHalfOfCrLf = c == u'\n' && m_afterCr;
        m_afterCr = c == u'\r';
        if (secondHalfOfCrLf) {
            lineStart = i + 1;
            continue;
        }
        if (m_partial.isEmpty()) {
            onLine(text.sliced(lineStart, i - lineStart));
        } else {
            m_partial += QStringView(text).sliced(lineStart, i - lineStart);
            onLine(m_partial);
            m_partial.clear();
        }
        lineStart = i + 1;
    }
    m_partial += QStringView(text).sliced(lineStart);
}

void OutputLineSplitter::finish(const LineHandler& onLine) {
    m_partial += m_decoder.decode(QByteArray());
    if (!m_partial.isEmpty())
        onLine(m_partial);
    m_partial.clear();
    m_afterCr = false;
}

} // namespace dfulink
