#pragma once

#include "devices/models/device_type.h"
#include "devices/models/online_version.h"

#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrelle::devices {

// The maker's firmware catalogue. Every call fetches and checks the whole manifest anew;
// nothing is cached and nothing partial is returned. Failures are RecoverableError:
// NetworkException, ResponseTooLargeException, FormatException, or Exception for an HTTP
// status other than 200. Calls do not depend on the repository staying alive.
class FirmwareRepository {
public:
    // The build's manifest host (or VANTRELLE_MANIFEST_HOST from the environment) with
    // the system's trusted certificates.
    FirmwareRepository();
    // `host` may carry a port ("127.0.0.1:8443").
    FirmwareRepository(QString host, QSslConfiguration tls);
    virtual ~FirmwareRepository() = default;

    // Every release of every stepbox entry: entries in manifest order, each entry's
    // releases newest first, the newest one marked isLatest.
    virtual QCoro::Task<QList<OnlineVersion>> getOnlineVersions() const;
    // The latest release of the first entry for `type`, if any.
    virtual QCoro::Task<std::optional<OnlineVersion>> getLatestVersion(DeviceType type) const;
    // The latest release of each entry that has releases.
    virtual QCoro::Task<QList<OnlineVersion>> getLatestVersions() const;

    // A manifest is a few kilobytes; anything far larger is not one.
    static constexpr qint64 maxManifestBytes = 1024 * 1024;

private:
    QUrl manifestUri() const;

    QString m_host;
    std::optional<QSslConfiguration> m_tls; // none: the system's, when first needed
};

// The catalogue in a manifest's text, as getOnlineVersions gives it, with the images'
// addresses on `host`. Throws FormatException when the text is not a valid manifest.
QList<OnlineVersion> readFirmwareManifest(const QString& text, const QString& host);

} // namespace vantrelle::devices
