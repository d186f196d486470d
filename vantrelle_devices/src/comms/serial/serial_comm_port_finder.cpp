/*
 * Lists the machine's serial ports through libserialport and wraps each one in a SerialCommPort.
 * Both library calls go through blockingSerialCall, which the task awaits.
 */
#include "comms/serial/serial_comm_port_finder.h"

#include "comms/serial/serial_comm_port.h"

#include <libserialport.h>

namespace vantrelle::devices {

QCoro::Task<std::vector<CommPortPtr>> SerialCommPortFinder::findConnectedPorts() {
    std::vector<CommPortPtr> ports;
    sp_port** list = nullptr;
    const auto listed = co_await blockingSerialCall([&list] { return sp_list_ports(&list); });
    if (listed.checked() < 0 || !list)
        co_return ports; // failed without an OS error: nothing to list

    // The names are copied out because sp_free_port_list frees the listed structures, and each
    // port is then looked up again to get a structure of its own that SerialCommPort can own and
    // free.
    std::vector<QByteArray> names;
    for (sp_port** entry = list; *entry; ++entry) {
        if (const char* portName = sp_get_port_name(*entry))
            names.emplace_back(portName);
    }
    sp_free_port_list(list);

    for (const QByteArray& portName : names) {
        sp_port* port = nullptr;
        const auto found = co_await blockingSerialCall(
            [&portName, &port] { return sp_get_port_by_name(portName.constData(), &port); });
        // A port that vanished between listing and lookup fails here and is skipped.
        if (found.value == SP_OK && port)
            ports.push_back(std::make_shared<SerialCommPort>(port));
    }
    co_return ports;
}

} // namespace vantrelle::devices
