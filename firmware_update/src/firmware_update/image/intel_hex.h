#pragma once

#include <QByteArray>
#include <QByteArrayView>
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
};

// Parses and converts Intel HEX text: data, end-of-file, extended segment and extended
// linear address records (start address records are read and ignored). Checks every
// record's length and checksum, that the data neither overlaps nor lies below
// `limits.lowestAddress`, and that an end-of-file record ends the file. Throws
// FormatException "<sourceName> line N: <fault>" at the first fault. A file with no
// data gives an empty image.
IntelHexImage convertIntelHex(QByteArrayView text, const QString& sourceName,
                              IntelHexLimits limits = {});

} // namespace vantrelle::firmware
