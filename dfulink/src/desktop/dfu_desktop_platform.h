#pragma once

namespace dfulink {

// Installs the desktop implementation for the system the program runs on: DfuWindows
// on Windows, DfuLinux elsewhere.
void registerDesktopDfuPlatform();

} // namespace dfulink
