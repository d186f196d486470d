#pragma once

#include "firmware_update/image/firmware_image.h"
#include "devices/models/online_version.h"

#include <QSslConfiguration>
#include <QString>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrelle::firmware {

// How long a download may take. A server that stops sending must not hold a run (and the
// one-update-at-a-time lock) for ever.
struct DownloadLimits {
    // No byte for this long ends the download.
    std::chrono::milliseconds stall{std::chrono::seconds(30)};
    // The whole transfer may take `base`, plus a second for every `bytesPerSecond` of the
    // image: a slow line still gets there, a trickle does not.
    std::chrono::milliseconds base{std::chrono::seconds(60)};
    qint64 bytesPerSecond = 8 * 1024;

    // Never longer than a timer can count: the sum saturates instead of wrapping.
    std::chrono::milliseconds totalFor(qint64 size) const;
};

// A download that ran past one of its limits.
class DownloadTimeoutException : public RecoverableError {
public:
    explicit DownloadTimeoutException(QString message)
        : RecoverableError(QStringLiteral("DownloadTimeoutException"), std::move(message)) {}
};

// Refuses a declared size above kMaxImageBytes before anything is asked of the server.
// Fetches the image of `version` into a file of its own in `directory`
// ("firmware-XXXXXX.bin"), removed once the returned image is let go of. The body may not
// grow past the size the catalogue declares (the transfer stops at once); once complete,
// its size and MD5 must be the catalogue's, otherwise FirmwareImageException says which
// and the two values. None when the server answers with a status other than 200.
// Transport failures throw NetworkException, a server that stalls or takes too long
// DownloadTimeoutException, a file that cannot be written FileWriteException naming it.
// Everything the transfer needs lives in the coroutine.
QCoro::Task<std::optional<FirmwareImage>> downloadOnlineImage(devices::OnlineVersion version,
                                                              QString directory,
                                                              QSslConfiguration tls,
                                                              DownloadLimits limits = {});

} // namespace vantrelle::firmware
