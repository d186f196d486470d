#pragma once

#include <QString>
#include <memory>

namespace vantrelle::sim {
class PadServer;
}

namespace vantrelle::demo {

// The demo for one run of a program, set up in one place for the console and the command
// line: a virtual pad listening on 127.0.0.1, its bootloader (installed as the DFU
// platform) and the firmware catalogue served over HTTPS for this run alone. Everything is
// taken down with the object; keep it until the program's last use of the pad.
class DemoSession {
public:
    // The device name that stands for the virtual pad on a command line ("demo").
    static constexpr auto kDeviceName = "demo";

    // Throws a RecoverableError naming what could not be started.
    DemoSession();
    ~DemoSession();
    DemoSession(const DemoSession&) = delete;
    DemoSession& operator=(const DemoSession&) = delete;

    QString padAddress() const { return QStringLiteral("127.0.0.1"); }
    quint16 padPort() const;
    // "127.0.0.1:PORT", as --connect takes it.
    QString padEndpoint() const;
    // The catalogue's host ("127.0.0.1:PORT") for the firmware repository.
    const QString& catalogueHost() const { return m_catalogueHost; }
    // The virtual pad's device id for kDeviceName; any other name as it is.
    QString resolveDevice(const QString& name) const;

private:
    std::unique_ptr<sim::PadServer> m_pad;
    QString m_catalogueHost;
};

} // namespace vantrelle::demo
