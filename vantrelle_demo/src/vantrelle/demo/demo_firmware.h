#pragma once

#include <QString>

namespace vantrelle::sim {
class PadServer;
}

namespace vantrelle::demo {

// Makes a firmware update possible without hardware or network, around `pad` (which must
// be listening already): its jump to the bootloader brings up a simulated DFU device
// (installed as the DFU platform), a write through it prints what the real utility
// prints, and the pad then comes back with the written version. A catalogue with its
// images is served on 127.0.0.1 over HTTPS with a certificate made for this run, and the
// process trusts that certificate alone from now on: a demo never reaches beyond the
// machine. Returns the catalogue's host ("127.0.0.1:PORT") for the firmware repository.
// Everything lives as long as `pad`. Throws a RecoverableError when the catalogue cannot
// be served.
QString installDemoFirmware(sim::PadServer& pad);

} // namespace vantrelle::demo
