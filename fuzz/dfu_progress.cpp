// The DFU utility's download output, piece by piece: the line splitter and the progress
// reader behind it. The first byte seeds where the output is cut into pieces, as a pipe
// might hand it over; the lines of valid text must not depend on the cuts, no line may
// hold a line break or grow past the cap, and every update must be a valid report.
#include "desktop/dfu_progress_tracker.h"
#include "desktop/output_line_splitter.h"
#include "fuzz_support.h"

#include <QStringDecoder>
#include <QStringList>

using namespace dfulink;

namespace {
QStringList linesOf(const QList<QByteArray>& pieces) {
    QStringList lines;
    const auto collect = [&lines](const QString& line) { lines.append(line); };
    OutputLineSplitter splitter;
    for (const QByteArray& piece : pieces)
        splitter.feed(piece, collect);
    splitter.finish(collect);
    return lines;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vantrelle::fuzz::Choices choices(data, size);
    unsigned cutSeed = choices.byte() | 1u;
    const QByteArray output = choices.rest();

    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < output.size();) {
        cutSeed = cutSeed * 1103515245u + 12345u;
        const qsizetype length = 1 + (cutSeed >> 16) % 97;
        pieces.append(output.mid(at, length));
        at += length;
    }
    const QStringList lines = linesOf(pieces);
    // (Qt's decoder may replace a broken sequence cut in two by a different number of
    // replacement characters than the whole one; only valid text must split the same.)
    QStringDecoder strict(QStringDecoder::Utf8);
    const QString decoded = strict.decode(output);
    if (!strict.hasError())
        FUZZ_CHECK(lines == linesOf({output}));

    DfuProgressTracker tracker;
    for (const QString& line : lines) {
        FUZZ_CHECK(!line.contains(u'\n') && !line.contains(u'\r'));
        FUZZ_CHECK(line.size() <= OutputLineSplitter::kMaxLineLength + 1);
        const QString before = tracker.current().message();
        const DfuProgressUpdate& update = tracker.advance(line);
        // The new line, or the previous update unchanged (a bar of another step).
        FUZZ_CHECK(update.message() == line || update.message() == before);
        FUZZ_CHECK(update.step() >= 0 && update.step() <= 2);
        FUZZ_CHECK(update.stepProgress() >= 0.0 && update.stepProgress() <= 1.0);
        FUZZ_CHECK(update.totalSteps() == 3);
    }
    return 0;
}
