// The Intel HEX reader over any text: it either names a fault or yields an image that
// stays within its limits, starts at or above the lowest address, and holds every data
// byte of the accepted records at its place. Whole records read in vectors must end the
// same way as the careful reading, to the byte and to the word of the fault.
#include "firmware_update/image/intel_hex.h"
#include "fuzz_support.h"

#include "vantrelle/core/errors.h"

namespace {

using vantrelle::firmware::IntelHexLimits;
using vantrelle::firmware::detail::HexDecoding;

QByteArray outcome(const QByteArray& text, const IntelHexLimits& limits, HexDecoding decoding) {
    try {
        const auto image = vantrelle::firmware::detail::convertIntelHex(
            text, QStringLiteral("fuzz.hex"), limits, decoding);
        FUZZ_CHECK(image.data.size() <= limits.maxSpan);
        FUZZ_CHECK(image.data.isEmpty() || image.startAddress >= limits.lowestAddress);
        return QByteArray::number(image.startAddress) + ':' + image.data;
    } catch (const vantrelle::FormatException& error) {
        FUZZ_CHECK(error.message().startsWith(QStringLiteral("fuzz.hex line ")));
        return error.message().toUtf8();
    }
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
    return 0;
}
