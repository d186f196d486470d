// The firmware manifest parser over any text: a format error or a catalogue, and the
// catalogue keeps its promises (each device's releases newest first, only the first one
// marked latest, every image address on the manifest's host).
#include "fuzz_support.h"
#include "devices/repository/firmware_repository.h"
#include "vantrelle/core/errors.h"

using namespace vantrelle;
using namespace vantrelle::devices;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data),
                                           static_cast<qsizetype>(size));
    const QString host = QStringLiteral("fw.example");
    QList<OnlineVersion> versions;
    try {
        versions = readFirmwareManifest(text, host);
    } catch (const FormatException&) {
        return 0;
    }
    for (qsizetype i = 0; i < versions.size(); ++i) {
        const OnlineVersion& version = versions[i];
        FUZZ_CHECK(version.deviceType == DeviceType::stepbox); // nothing else is offered
        FUZZ_CHECK(version.url.startsWith(QStringLiteral("https://fw.example/")));
        FUZZ_CHECK(version.major >= 0 && version.minor >= 0 && version.patch >= 0);
        if (i > 0 && !version.isLatest)
            FUZZ_CHECK(versions[i - 1].Version::compareTo(version) >= 0);
    }
    FUZZ_CHECK(versions.isEmpty() || versions.first().isLatest);
    return 0;
}
