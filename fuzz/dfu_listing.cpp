// The DFU utility's listing parser over any output: never more devices than device
// lines, and every device it reads reads the same again when printed the utility's way.
#include "desktop/dfu_desktop.h"
#include "fuzz_support.h"

using namespace dfulink;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantrelle::fuzz::silenceDiagnostics(); // "Skipping a DFU listing line ..."
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString output = QString::fromUtf8(reinterpret_cast<const char*>(data),
                                             static_cast<qsizetype>(size));
    const QList<DfuDeviceFields> devices = parseDfuListing(output);
    FUZZ_CHECK(devices.size() <= output.count(QStringLiteral("Found DFU: [")));
    for (const DfuDeviceFields& fields : devices) {
        FUZZ_CHECK(fields.deviceNumber >= 0 && fields.configuration >= 0);
        FUZZ_CHECK(fields.interface >= 0 && fields.alternateSetting >= 0);
        FUZZ_CHECK(!fields.path.contains(u'"') && !fields.name.contains(u'"') &&
                   !fields.serial.contains(u'"'));
        // Written back the way the utility prints it, the device reads the same again.
        // (Joined piece by piece: QString::arg would also fill a "%1" inside the path.)
        const auto number = [](int value) { return QString::number(value); };
        const QString line = QStringLiteral("Found DFU: [") + toHex4(fields.vendorId) + u':' +
                             toHex4(fields.productId) + QStringLiteral("] ver=") +
                             toHex4(fields.bcdDevice) + QStringLiteral(", devnum=") +
                             number(fields.deviceNumber) + QStringLiteral(", cfg=") +
                             number(fields.configuration) + QStringLiteral(", intf=") +
                             number(fields.interface) + QStringLiteral(", path=\"") + fields.path +
                             QStringLiteral("\", alt=") + number(fields.alternateSetting) +
                             QStringLiteral(", name=\"") + fields.name +
                             QStringLiteral("\", serial=\"") + fields.serial + u'"';
        const QList<DfuDeviceFields> again = parseDfuListing(line);
        FUZZ_CHECK(again.size() == 1 && again.first() == fields);
    }
    return 0;
}
