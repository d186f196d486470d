#pragma once

#include "firmware_update/image/firmware_image.h"
#include "models/online_version.h"

#include <QSslConfiguration>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrelle::firmware {

// The name the online image is stored under, in the folder the caller gives.
inline constexpr auto kDownloadedImageName = "firmware.bin";

// Fetches the image of `version` and stores it as "firmware.bin" in `directory`. The
// body may not grow past the size the catalogue declares (the transfer stops at once);
// once complete, its size and MD5 must be the catalogue's, otherwise
// FirmwareImageException says which and the two values. Only an image that checks out
// replaces the earlier file. None when the server answers with a status other than 200.
// Transport failures throw NetworkException, a file that cannot be written a
// GenericException. Everything the transfer needs lives in the coroutine.
QCoro::Task<std::optional<FirmwareImage>> downloadOnlineImage(devices::OnlineVersion version,
                                                              QString directory,
                                                              QSslConfiguration tls);

} // namespace vantrelle::firmware
