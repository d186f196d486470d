#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <functional>

namespace dfulink {

// Cuts a UTF-8 byte stream into lines at LF, CRLF or a lone CR, piece by piece as it
// arrives, so that a progress bar redrawn after carriage returns gives one line per
// redraw. Pieces may split a character or a CRLF anywhere. Every byte is looked at
// once and copied at most twice, however many lines a piece holds.
//
// A line never grows past kMaxLineLength characters: a longer one is handed on in pieces
// of that length, so a tool that never prints a line break cannot grow memory without
// bound, and a line stays short enough for the progress pattern to be cheap.
class OutputLineSplitter {
public:
    using LineHandler = std::function<void(const QString&)>;
    // The utility's lines are well under a hundred characters.
    static constexpr qsizetype kMaxLineLength = 4096;

    void feed(const QByteArray& bytes, const LineHandler& onLine);
    // The end of the stream: a last line without a terminator is still a line.
    void finish(const LineHandler& onLine);

private:
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QString m_partial;
    bool m_afterCr = false;
};

} // namespace dfulink
