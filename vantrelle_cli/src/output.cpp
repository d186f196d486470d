/*
 * Writes text as UTF-8 to standard output or standard error and flushes at once; only the output
 * side reports whether every byte was written and flushed.
 */
#include "output.h"

#include <cstdio>

namespace vantrelle::cli {
namespace {
bool writeAll(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()),
                                     stream) == static_cast<std::size_t>(bytes.size());
    // The flush runs even after a short write, so whatever was written still leaves the buffer.
    return std::fflush(stream) == 0 && written;
}
} // namespace

bool Output::out(const QString& text) {
    return writeAll(stdout, text);
}

void Output::err(const QString& text) {
    writeAll(stderr, text);
}

} // namespace vantrelle::cli
