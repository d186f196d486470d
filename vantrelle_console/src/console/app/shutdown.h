#pragma once

#include <QWidget>
#include <chrono>
#include <memory>

namespace vantrelle::console {

// Ends the program in an order that leaves nothing running behind, for the window's close.
// The window is deleted on the next turn of the loop (not inside the close that got us
// here); its screens close their state holders, which stop their timers. Catalogue
// requests still in flight are cancelled. The event loop is left once no detached work is
// running (an exchange with a pad ends within its own time limit), or after `limit` if
// something hangs. What was deleted later meanwhile goes when exec() returns.
void quitOnceIdle(std::unique_ptr<QWidget> window,
                  std::chrono::milliseconds limit = std::chrono::seconds(5));

} // namespace vantrelle::console
