#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace vantrelle::devices {

// A USB device's vendor and product identifiers ("0483:5740").
struct UsbId {
    quint16 vendorId = 0;
    quint16 productId = 0;

    bool operator==(const UsbId&) const = default;
    // Four lowercase hexadecimal digits each, as lsusb and udev show them.
    QString toString() const;
    // "VVVV:PPPP", four hexadecimal digits each (either case); nullopt otherwise.
    static std::optional<UsbId> parse(const QString& text);
};

// The identifiers of a running pad's USB serial port, as the build was configured (the same
// ones the udev rules open to the user).
const std::vector<UsbId>& padUsbIds();

// Which serial ports a scan may open. Opening a port raises its DTR line, which restarts
// many boards (Arduino-type boards, 3D printers, CNC controllers), and the identify frame
// would land in whatever another program is talking to; so by default only USB ports whose
// identifiers are a pad's are opened. Shared by the finders and the one place that changes
// the choice; every scan reads it when it starts.
class SerialScanPolicy {
public:
    // `everyPortForRun`: the user asked for every port for this run (a command-line option);
    // the choice made in the program then no longer matters.
    explicit SerialScanPolicy(std::vector<UsbId> padIds = padUsbIds(), bool everyPortForRun = false)
        : m_padIds(std::move(padIds)), m_everyPortForRun(everyPortForRun) {}

    const std::vector<UsbId>& padIds() const { return m_padIds; }
    bool everyPortForRun() const { return m_everyPortForRun; }
    // The user's lasting choice ("look for pads on every serial port").
    bool everyPortChosen() const { return m_everyPortChosen; }
    void setEveryPortChosen(bool chosen) { m_everyPortChosen = chosen; }
    bool everyPort() const { return m_everyPortForRun || m_everyPortChosen; }

    // Whether a port listed with this USB identity may be opened (no identity: not a USB
    // port, or one the system could not describe).
    bool admits(std::optional<UsbId> usbId) const;

private:
    const std::vector<UsbId> m_padIds;
    const bool m_everyPortForRun;
    bool m_everyPortChosen = false;
};

} // namespace vantrelle::devices
