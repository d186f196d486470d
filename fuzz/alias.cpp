// The alias decoder over any bytes, and the round trip through what the console would
// send back: the alias is exactly the pad's bytes before the first zero, and the frame
// built from it fits and reads back as a prefix.
#include "pad_decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray payload = vantrelle::fuzz::bytesOf(data, size);
    try {
        const auto alias = vantrelle::devices::GetAliasResponse::decode(payload).alias;
        FUZZ_CHECK(alias.has_value());
        vantrelle::fuzz::checkAlias(payload, *alias);
    } catch (const vantrelle::FormatException&) {
        // Not UTF-8: the one failure the decoder has. It must be right about it.
        const qsizetype end = payload.indexOf('\0');
        const QByteArray text = end < 0 ? payload : payload.left(end);
        QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = strict.decode(text); // decoding happens on conversion
        FUZZ_CHECK(strict.hasError());
    }
    return 0;
}
