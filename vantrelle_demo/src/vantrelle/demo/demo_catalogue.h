#pragma once

#include "vantrelle/demo/demo_certificate.h"

#include <QByteArray>
#include <QList>
#include <QSslServer>
#include <QString>
#include <optional>

namespace vantrelle::demo {

// One release of the demo catalogue and its image.
struct DemoRelease {
    int major = 0;
    int minor = 0;
    int patch = 0;
    QByteArray image;

    QString version() const;
    QString path() const; // inside the maker's repository, as the manifest gives it
};

// The maker's catalogue in small: the manifest and its images served over HTTPS on
// 127.0.0.1, at the paths the real host serves them, with their true sizes and MD5s.
class DemoCatalogue : public QObject {
    Q_OBJECT
public:
    DemoCatalogue(LoopbackIdentity identity, QList<DemoRelease> releases,
                  QObject* parent = nullptr);

    // Listens on 127.0.0.1; false when no port could be had.
    bool listen();
    QString errorString() const { return m_server.errorString(); }
    // "127.0.0.1:<port>", what the firmware repository takes as its host.
    QString host() const;

    const QList<DemoRelease>& releases() const { return m_releases; }
    // The release whose image these bytes are, if any.
    std::optional<DemoRelease> releaseOf(const QByteArray& image) const;

    QByteArray manifest() const;

    // The demo's releases: the pad's own 1.2.12, an older one and a newer one, each a
    // plausible image for the pad's flash.
    static QList<DemoRelease> defaultReleases();

private:
    void accept();
    QByteArray answer(const QByteArray& requestLine) const;

    QSslServer m_server;
    QList<DemoRelease> m_releases;
};

} // namespace vantrelle::demo
