/*
 * Starts the virtual pad on a free loopback port and then builds the demo firmware around it. The
 * pad must be listening before installDemoFirmware runs, and the catalogue host it returns is kept
 * for callers.
 */
#include "vantrelle/demo/demo_session.h"

#include "devices/comms/tcp/tcp_comm_port.h"
#include "sim/pad_server.h"
#include "vantrelle/core/errors.h"
#include "vantrelle/core/log.h"
#include "vantrelle/demo/demo_firmware.h"

#include <QHostAddress>

namespace vantrelle::demo {

DemoSession::DemoSession() : m_pad(std::make_unique<sim::PadServer>()) {
    // Port 0 lets the system choose a free port, which padPort then reads back.
    if (!m_pad->listen(QHostAddress::LocalHost, 0))
        throw GenericException(QStringLiteral("The virtual pad could not be started: ") +
                               m_pad->errorString());
    logLine(QStringLiteral("Virtual pad listening on %1").arg(padEndpoint()));
    m_catalogueHost = installDemoFirmware(*m_pad);
}

// It is defined here because PadServer is complete only in this file, and unique_ptr needs that
// for its destructor.
DemoSession::~DemoSession() = default;

quint16 DemoSession::padPort() const {
    return m_pad->serverPort();
}

QString DemoSession::padEndpoint() const {
    return QStringLiteral("%1:%2").arg(padAddress()).arg(padPort());
}

QString DemoSession::resolveDevice(const QString& name) const {
    // Only the exact name matches; any other name is passed through unchanged.
    if (name == QLatin1String(kDeviceName))
        return devices::TcpCommPort::makeId(padAddress(), padPort());
    return name;
}

} // namespace vantrelle::demo
