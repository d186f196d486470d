#pragma once

#include "devices/stepbox/models/arrow_state.h"

#include <QByteArray>
#include <array>

namespace vantrelle::overlay {

// What the overlay page receives, one compact JSON text per frame:
//   {"open":false}                              no pad is open
//   {"open":true,"arrows":{"left":{"force":0.82,"position":-0.1,"pressed":true},
//                          "down":{...},"up":{...},"right":{...}}}
// Reals are the shortest decimals of the pad's single-precision values.
QByteArray noPadFrame();
QByteArray arrowsFrame(const std::array<devices::ArrowState, 4>& states);

} // namespace vantrelle::overlay
