/*
 * Sets up the demo's firmware loop around a listening pad. It serves a catalogue on loopback,
 * makes a simulated bootloader that learns an image's version by asking the catalogue which
 * release the bytes are, and installs that bootloader as the DFU platform. It then narrows the
 * process's default TLS configuration so that it trusts only the certificate made for this run.
 * The catalogue and bootloader are parented to the pad, so they last as long as it does.
 */
#include "vantrelle/demo/demo_firmware.h"

#include "vantrelle/demo/demo_bootloader.h"
#include "vantrelle/demo/demo_catalogue.h"
#include "vantrelle/demo/demo_certificate.h"
#include "sim/pad_server.h"
#include "vantrelle/core/errors.h"

#include <QSslConfiguration>

namespace vantrelle::demo {

QString installDemoFirmware(sim::PadServer& pad) {
    const LoopbackIdentity identity = makeLoopbackIdentity();

    auto* catalogue = new DemoCatalogue(identity, DemoCatalogue::defaultReleases(), &pad);
    if (!catalogue->listen()) {
        const QString error = catalogue->errorString();
        // Parented to the pad, it would otherwise linger until the pad is destroyed, although it
        // serves nothing.
        delete catalogue;
        throw GenericException(QStringLiteral("The demo's firmware catalogue could not be "
                                              "served: ") +
                               error);
    }

    auto* bootloader = new DemoBootloader(&pad, &pad);
    bootloader->setVersionOfImage(
        [catalogue](const QByteArray& image) -> std::optional<sim::FirmwareVersion> {
            const std::optional<DemoRelease> release = catalogue->releaseOf(image);
            if (!release)
                return std::nullopt;
            return sim::FirmwareVersion{quint8(release->major), quint8(release->minor),
                                        quint16(release->patch)};
        });
    dfulink::DfuPlatform::setInstance(std::make_shared<DemoDfuPlatform>(bootloader));

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // This replaces the CA list rather than adding to it, so every later connection that takes the
    // default configuration trusts this one certificate alone.
    tls.setCaCertificates({identity.certificate});
    QSslConfiguration::setDefaultConfiguration(tls);
    return catalogue->host();
}

} // namespace vantrelle::demo
