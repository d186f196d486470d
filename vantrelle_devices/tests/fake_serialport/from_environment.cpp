// Describes the fake library's ports from the environment before main() runs, so that a
// real program built over the fake meets the desk that FAKESP_MACHINE describes.
#include "fake_serialport.h"

namespace {
[[maybe_unused]] const bool configured = [] {
    fakesp::configureFromEnvironment();
    return true;
}();
} // namespace
