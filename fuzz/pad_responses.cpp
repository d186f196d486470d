// Every decoder of the pad's answers over any payload. The first byte picks the decoder;
// the rest is the payload as the command engine would hand it over.
#include "pad_decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vantrelle::fuzz::Choices choices(data, size);
    const int which = choices.byte();
    vantrelle::fuzz::decode(which, choices.rest());
    return 0;
}
