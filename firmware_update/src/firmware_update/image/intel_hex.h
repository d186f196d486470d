#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <QtGlobal>

namespace vantrelle::firmware {

// The data of an Intel HEX file as one binary image: every byte at its place from the
// lowest address on, gaps filled with 0xFF (what erased flash reads as).
struct IntelHexImage {
    quint32 startAddress = 0;
    QByteArray data;
};

struct IntelHexLimits {
    // Data below this address is refused: it cannot be flash.
    quint32 lowestAddress = 0;
    // The most bytes from the lowest to the highest address; the gaps are filled in memory.
    qint64 maxSpan = 16 * 1024 * 1024;
    // The most text `readIntelHex` reads: a file still being written, or a device that
    // never ends, cannot make it read for ever.
    qint64 maxTextBytes = 64 * 1024 * 1024;
};

// Parses and converts Intel HEX text: data, end-of-file, extended segment and extended
// linear address records (start address records are read and ignored). Checks every
// record's length and checksum, that the data neither overlaps nor lies below
// `limits.lowestAddress`, and that an end-of-file record ends the file. Throws
// FormatException "<sourceName> line N: <fault>" at the first fault. A file with no
// data gives an empty image.
IntelHexImage convertIntelHex(QByteArrayView text, const QString& sourceName,
                              IntelHexLimits limits = {});

// The same, reading the text from `input` a piece at a time, so that the whole text is
// never held in memory. Throws GenericException when `input` cannot be read, and
// FormatException when it holds more than `limits.maxTextBytes`.
IntelHexImage readIntelHex(QIODevice& input, const QString& sourceName, IntelHexLimits limits = {});

namespace detail {

// How well-formed 16-byte data records are read: each way gives the same image or names the
// same fault, which the tests and the fuzzer check by comparing them.
enum class HexDecoding {
    careful, // each record on its own (one pass, character by character where it is faulty)
    sse2,    // whole records in 16-character vectors (x86-64)
    fastest, // the quickest this processor has
};

IntelHexImage convertIntelHex(QByteArrayView text, const QString& sourceName, IntelHexLimits limits,
                              HexDecoding decoding);

} // namespace detail

} // namespace vantrelle::firmware
