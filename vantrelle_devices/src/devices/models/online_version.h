#pragma once

#include "devices/models/device_type.h"
#include "devices/models/version.h"

#include <QString>
#include <QtGlobal>

namespace vantrelle::devices {

// A firmware release offered in the online catalogue.
class OnlineVersion : public Version {
public:
    OnlineVersion(int maj, int min, int pat, DeviceType deviceType, QString url, bool isLatest,
                  qint64 size, QString md5)
        : Version{maj, min, pat}, deviceType{deviceType}, url{std::move(url)}, isLatest{isLatest},
          size{size}, md5{std::move(md5)} {}
    OnlineVersion(const OnlineVersion&) = default;
    OnlineVersion& operator=(const OnlineVersion&) = default;

    // Against another release: grouped by device type, the latest release of a type first,
    // then by version number. Against a version a pad reports, plain version order.
    int compareTo(const Version& other) const override;

    // The version choosers treat two entries as the same choice when they name the same
    // release; where the image lives and its checksum do not make it another choice.
    bool operator==(const OnlineVersion& other) const {
        return sameNumbers(other) && deviceType == other.deviceType && isLatest == other.isLatest;
    }

    DeviceType deviceType;
    // Absolute address of the image, exactly as built from the manifest's path.
    QString url;
    bool isLatest;
    // What a downloaded image must match before it may be written to a pad.
    qint64 size;
    QString md5;
};

} // namespace vantrelle::devices
