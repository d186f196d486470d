#pragma once

// The state-holder base lives in vantrelle_core, below the console and the command line,
// which drive the same holders; the console's code names it from its own namespace.
#include "vantrelle/core/cubit.h"

namespace vantrelle::console {

using vantrelle::Cubit;
using vantrelle::CubitBase;

} // namespace vantrelle::console
