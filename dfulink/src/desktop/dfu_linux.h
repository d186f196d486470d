#pragma once

#include "desktop/dfu_desktop.h"

namespace dfulink {

// Distributions package the same utility as "dfu-util"; a "dfu-util-static" on the
// search path still wins, so a build that ships its own keeps using it.
class DfuLinux : public DfuDesktop {
public:
    DfuLinux();

    // Installs a DfuLinux as the platform; start-up calls it once.
    static void registerWith();
};

} // namespace dfulink
