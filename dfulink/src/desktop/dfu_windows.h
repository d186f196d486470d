#pragma once

#include "desktop/dfu_desktop.h"

namespace dfulink {

// Windows ships the utility beside the console as "dfu-util-static".
class DfuWindows : public DfuDesktop {
public:
    DfuWindows();

    // Installs a DfuWindows as the platform; start-up calls it once.
    static void registerWith();
};

} // namespace dfulink
