#pragma once

#include <QString>
#include <QStringList>

namespace vantrelle {

// The udev rules that the Linux package installs: they open the pad's serial port and
// its DFU bootloader to the user at the seat.
inline constexpr auto kUdevRulesFileName = "70-vantrelle-console.rules";

// True for the OS error codes that mean "this user may not open that device" (EACCES and
// EPERM; ERROR_ACCESS_DENIED on Windows).
bool isAccessDeniedCode(int osErrorCode);

// One plain-text paragraph for a user whose system refused to open these serial ports:
// which ports, and what to do on this machine (the udev rules, the group that owns the
// port). Empty when none of the ports can be a pad: a built-in serial port of the machine
// is not covered by the rules, and nagging about it on every scan would help nobody.
QString serialPortAccessHint(const QStringList& refusedPorts);

// "/dev/ttyACM0 is in use by another program." for ports that another program holds
// open, so that a pad there is neither listed nor disturbed. Empty for no ports.
QString busyPortsNote(const QStringList& busyPorts);

// "2 serial ports were not checked: they are not a pad's USB serial ports." for a scan that
// left ports out by their USB identifiers. Empty for none.
QString uncheckedPortsNote(qsizetype count);

// The same kind of paragraph for a USB device ("0483:df11") that the DFU utility was not
// allowed to open.
QString usbAccessHint(const QString& usbId);

} // namespace vantrelle
