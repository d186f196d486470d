#include "devices/comms/serial/serial_comm_port_finder.h"

#include "devices/comms/serial/serial_comm_port.h"

#include <libserialport.h>

namespace vantrelle::devices {
namespace {
// What the library says about a listed port without opening it: a USB port's identifiers,
// nothing for a native UART or a Bluetooth port.
std::optional<UsbId> usbIdOf(const sp_port* port) {
    if (sp_get_port_transport(port) != SP_TRANSPORT_USB)
        return std::nullopt;
    int vendor = -1;
    int product = -1;
    if (sp_get_port_usb_vid_pid(port, &vendor, &product) != SP_OK || vendor < 0 ||
        vendor > 0xffff || product < 0 || product > 0xffff)
        return std::nullopt;
    return UsbId{static_cast<quint16>(vendor), static_cast<quint16>(product)};
}
} // namespace

SerialCommPortFinder::SerialCommPortFinder(std::shared_ptr<SerialScanPolicy> policy)
    : m_policy(policy ? std::move(policy) : std::make_shared<SerialScanPolicy>()) {}

QCoro::Task<std::vector<CommPortPtr>> SerialCommPortFinder::findConnectedPorts() {
    PortListing listing = co_await listPorts();
    co_return std::move(listing.ports);
}

QCoro::Task<PortListing> SerialCommPortFinder::listPorts() {
    const auto policy = m_policy; // the frame must not depend on the finder's lifetime
    PortListing listing;
    sp_port** list = nullptr;
    const auto listed = co_await blockingSerialCall([&list] { return sp_list_ports(&list); });
    if (listed.checked() < 0 || !list)
        co_return listing; // failed without an OS error: nothing to list

    // Read once per scan: a changed choice applies from the next scan on.
    std::vector<QByteArray> names;
    for (sp_port** entry = list; *entry; ++entry) {
        const char* portName = sp_get_port_name(*entry);
        if (!portName)
            continue;
        if (policy->admits(usbIdOf(*entry)))
            names.emplace_back(portName);
        else
            listing.leftOut.append(QString::fromLocal8Bit(portName));
    }
    sp_free_port_list(list);

    for (const QByteArray& portName : names) {
        sp_port* port = nullptr;
        const auto found = co_await blockingSerialCall(
            [&portName, &port] { return sp_get_port_by_name(portName.constData(), &port); });
        if (found.value == SP_OK && port)
            listing.ports.push_back(std::make_shared<SerialCommPort>(port));
    }
    co_return listing;
}

} // namespace vantrelle::devices
