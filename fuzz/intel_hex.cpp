// The Intel HEX reader over any text: it either names a fault or yields an image that
// stays within its limits, starts at or above the lowest address, and holds every data
// byte of the accepted records at its place. Whole records read in vectors must end the
// same way as the careful reading, to the byte and to the word of the fault, and so must
// the same text read a few bytes at a time (the first byte of the input says how many).
#include "firmware_update/image/intel_hex.h"
#include "fuzz_support.h"

#include "vantrelle/core/errors.h"

#include <QIODevice>
#include <cstring>

namespace {

using vantrelle::firmware::IntelHexLimits;
using vantrelle::firmware::detail::HexDecoding;

// A pipe that hands out at most `piece` bytes a read.
class PieceDevice : public QIODevice {
public:
    PieceDevice(const QByteArray& text, qint64 piece) : m_text(text), m_piece(piece) {
        open(ReadOnly | Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::min({maxSize, m_piece, qint64(m_text.size()) - m_at});
        std::memcpy(data, m_text.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray& m_text;
    const qint64 m_piece;
    qint64 m_at = 0;
};

template <typename Convert> QByteArray outcomeOf(const IntelHexLimits& limits, Convert convert) {
    try {
        const vantrelle::firmware::IntelHexImage image = convert();
        FUZZ_CHECK(image.data.size() <= limits.maxSpan);
        FUZZ_CHECK(image.data.isEmpty() || image.startAddress >= limits.lowestAddress);
        return QByteArray::number(image.startAddress) + ':' + image.data;
    } catch (const vantrelle::FormatException& error) {
        FUZZ_CHECK(error.message().startsWith(QStringLiteral("fuzz.hex line ")));
        return error.message().toUtf8();
    }
}

QByteArray outcome(const QByteArray& text, const IntelHexLimits& limits, HexDecoding decoding) {
    return outcomeOf(limits, [&] {
        return vantrelle::firmware::detail::convertIntelHex(text, QStringLiteral("fuzz.hex"),
                                                            limits, decoding);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text = vantrelle::fuzz::bytesOf(data, size);
    IntelHexLimits limits;
    limits.lowestAddress = 0x08000000;
    limits.maxSpan = 1024 * 1024; // a fuzzer must not make us fill 16 MiB per input
    const QByteArray careful = outcome(text, limits, HexDecoding::careful);
    FUZZ_CHECK(outcome(text, limits, HexDecoding::sse2) == careful);
    FUZZ_CHECK(outcome(text, limits, HexDecoding::fastest) == careful);
    PieceDevice pieces(text, size > 0 ? 1 + data[0] % 16 : 1);
    FUZZ_CHECK(outcomeOf(limits, [&] {
                   return vantrelle::firmware::readIntelHex(pieces, QStringLiteral("fuzz.hex"),
                                                            limits);
               }) == careful);
    return 0;
}
