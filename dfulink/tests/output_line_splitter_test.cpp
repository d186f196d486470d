#include "desktop/output_line_splitter.h"

#include "run_task.h"
#include <QStringList>

#include <gtest/gtest.h>

namespace dfulink {
namespace {

QStringList splitInPieces(const QList<QByteArray>& pieces) {
    QStringList lines;
    const auto collect = [&lines](const QString& line) { lines.append(line); };
    OutputLineSplitter splitter;
    for (const QByteArray& piece : pieces)
        splitter.feed(piece, collect);
    splitter.finish(collect);
    return lines;
}

struct SplitCase {
    const char* name;
    QByteArray bytes;
    QStringList lines;
};

const QList<SplitCase>& splitCases() {
    static const QList<SplitCase> cases = {
        {"lf", "a\nb\n", {"a", "b"}},
        {"crlf is one break", "a\r\nb\r\n", {"a", "b"}},
        {"lone cr", "a\rb\r", {"a", "b"}},
        {"lf then cr is two breaks", "a\n\rb", {"a", "", "b"}},
        {"cr cr lf", "a\r\r\nb", {"a", "", "b"}},
        {"empty lines kept", "\n\n", {"", ""}},
        {"last line without a break", "a\nlast", {"a", "last"}},
        {"nothing", "", {}},
        {"progress redraws",
         "\rErase   \t[=  ]  10%\rErase   \t[== ]  50%\nErase    done.\n",
         {"", "Erase   \t[=  ]  10%", "Erase   \t[== ]  50%", "Erase    done."}},
        {"utf-8",
         "Gr\xc3\xbc\xc3\x9f"
         "e\r\n\xe2\x9c\x93",
         {"Grüße", "✓"}},
    };
    return cases;
}

TEST(OutputLineSplitterTest, CutsAtLfCrLfAndLoneCr) {
    for (const SplitCase& c : splitCases())
        EXPECT_EQ(splitInPieces({c.bytes}), c.lines) << c.name;
}

// Pipes hand over output in arbitrary pieces: a CRLF or a UTF-8 sequence cut in two
// must give the same lines as the whole.
TEST(OutputLineSplitterTest, GivesTheSameLinesWhereverThePiecesAreCut) {
    for (const SplitCase& c : splitCases()) {
        for (qsizetype cut = 0; cut <= c.bytes.size(); ++cut) {
            EXPECT_EQ(splitInPieces({c.bytes.first(cut), c.bytes.sliced(cut)}), c.lines)
                << c.name << " cut at " << cut;
        }
        QList<QByteArray> bytewise;
        for (char byte : c.bytes)
            bytewise.append(QByteArray(1, byte));
        EXPECT_EQ(splitInPieces(bytewise), c.lines) << c.name << " byte by byte";
    }
}

TEST(OutputLineSplitterTest, InvalidUtf8BecomesReplacementCharactersNotAFailure) {
    EXPECT_EQ(splitInPieces({"a\xff\n"}), QStringList{QStringLiteral("a\uFFFD")});
}

// 100,000 redraws in one piece, and the same as 3-byte pieces: a splitter that copies
// the rest of its buffer for every line needs minutes here, a linear one milliseconds.
TEST(OutputLineSplitterTest, HundredThousandRedrawsStayLinear) {
    const QByteArray redraw = "Download\t[=========                ]  40%         8192 bytes\r";
    const int redraws = 100'000;
    const QByteArray all = redraw.repeated(redraws);

    for (const qsizetype pieceSize : {all.size(), qsizetype(3)}) {
        OutputLineSplitter splitter;
        qsizetype lines = 0;
        qsizetype characters = 0;
        const auto count = [&](const QString& line) {
            ++lines;
            characters += line.size();
        };
        for (qsizetype at = 0; at < all.size(); at += pieceSize)
            splitter.feed(all.sliced(at, std::min(pieceSize, all.size() - at)), count);
        splitter.finish(count);
        EXPECT_EQ(lines, redraws) << pieceSize;
        EXPECT_EQ(characters, (redraw.size() - 1) * redraws) << pieceSize;
    }
}

// A tool that never prints a line break: the text still comes out, in lines of the cap,
// wherever the pieces are cut, and never with half a character at a cut.
TEST(OutputLineSplitterTest, ALineWithoutEndComesOutInPiecesOfTheCap) {
    constexpr qsizetype cap = OutputLineSplitter::kMaxLineLength;
    const QString text = QString(cap - 1, u'x') + QStringLiteral("\U0001F3B5") + // 2 halves
                         QString(3 * cap, u'y') + QStringLiteral("\ntail");
    const QByteArray bytes = text.toUtf8();
    for (const qsizetype pieceSize : {bytes.size(), qsizetype(7), qsizetype(cap + 3)}) {
        QList<QByteArray> pieces;
        for (qsizetype at = 0; at < bytes.size(); at += pieceSize)
            pieces.append(bytes.mid(at, pieceSize));
        const QStringList lines = splitInPieces(pieces);
        ASSERT_EQ(lines.size(), 5) << pieceSize; // x + pair, three times y, tail
        EXPECT_EQ(lines[0].size(), cap + 1) << "the surrogate pair stays whole";
        for (const QString& line : lines)
            EXPECT_LE(line.size(), cap + 1) << pieceSize;
        EXPECT_EQ(lines.mid(0, 4).join(QString()) + u'\n' + lines[4], text) << pieceSize;
    }
}

} // namespace
} // namespace dfulink
