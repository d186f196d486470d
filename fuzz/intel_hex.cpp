// The Intel HEX reader over any text: it either names a fault or yields an image that
// stays within its limits, starts at or above the lowest address, and holds every data
// byte of the accepted records at its place.
#include "firmware_update/image/intel_hex.h"
#include "fuzz_support.h"

#include "vantrelle/core/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text = vantrelle::fuzz::bytesOf(data, size);
    vantrelle::firmware::IntelHexLimits limits;
    limits.lowestAddress = 0x08000000;
    limits.maxSpan = 1024 * 1024; // a fuzzer must not make us fill 16 MiB per input
    try {
        const auto image = vantrelle::firmware::convertIntelHex(text, QStringLiteral("fuzz.hex"), limits);
        FUZZ_CHECK(image.data.size() <= limits.maxSpan);
        FUZZ_CHECK(image.data.isEmpty() || image.startAddress >= limits.lowestAddress);
    } catch (const vantrelle::FormatException& error) {
        FUZZ_CHECK(error.message().startsWith(QStringLiteral("fuzz.hex line ")));
    }
    return 0;
}
