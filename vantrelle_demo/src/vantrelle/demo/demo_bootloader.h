#pragma once

#include "dfu_platform_interface.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace vantrelle::sim {
class PadServer;
struct FirmwareVersion;
} // namespace vantrelle::sim

namespace vantrelle::demo {

// The virtual pad's bootloader. When the pad is told to jump, it leaves the bus (its
// server stops listening) and comes up a moment later as a DFU device; once an image is
// written it restarts and the pad is back, on the same address, with the version of the
// image when it is a known one.
class DemoBootloader : public QObject {
    Q_OBJECT
public:
    // How long the pad takes to show up in DFU mode, and to come back after a write.
    static constexpr std::chrono::milliseconds enumerationDelay{700};
    static constexpr std::chrono::milliseconds restartDelay{800};

    explicit DemoBootloader(sim::PadServer* pad, QObject* parent = nullptr);

    bool isInDfuMode() const { return m_inDfuMode; }
    // What "dfu-util -l" prints now: the banner, and the bootloader's four alternate
    // settings while it is in DFU mode.
    QByteArray listing() const;

    // Names the version an image carries, for the pad to report after a write.
    using VersionOfImage = std::function<std::optional<sim::FirmwareVersion>(const QByteArray&)>;
    void setVersionOfImage(VersionOfImage versionOf) { m_versionOf = std::move(versionOf); }

    // A write has ended well: the bootloader starts the new image.
    void restart(const QByteArray& image);

signals:
    void dfuModeChanged(bool inDfuMode);

private:
    void jumped();

    QPointer<sim::PadServer> m_pad;
    QHostAddress m_address;
    quint16 m_port = 0;
    bool m_inDfuMode = false;
    bool m_jumping = false;
    int m_deviceNumber = 11;
    VersionOfImage m_versionOf;
};

// Lists the demo bootloader, and nothing else, as the DFU utility would.
class DemoDfuPlatform : public dfulink::DfuPlatform {
public:
    explicit DemoDfuPlatform(DemoBootloader* bootloader) : m_bootloader(bootloader) {}

    QCoro::Task<dfulink::DfuDeviceList> getDevices() override;

private:
    QPointer<DemoBootloader> m_bootloader;
};

} // namespace vantrelle::demo
