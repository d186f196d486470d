#pragma once

#include "vantrelle/core/errors.h"

#include <QString>
#include <QtGlobal>
#include <memory>
#include <utility>

class QTemporaryFile;

namespace dfulink {
class DfuDevice;
}

namespace vantrelle::firmware {

// Where a raw image goes: the start of the pad's flash.
inline constexpr quint32 kFlashStart = 0x08000000;

// An image that must not reach a device: empty, not what the catalogue declares, too
// large for the device's flash.
class FirmwareImageException : public RecoverableError {
public:
    explicit FirmwareImageException(QString message)
        : RecoverableError(QStringLiteral("FirmwareImageException"), std::move(message)) {}
};

// An image ready for the DFU utility: the file it is given and where it is written.
struct FirmwareImage {
    QString path;
    quint32 address = kFlashStart;
    qint64 size = 0;
    // What the file held when it was checked (lowercase hex); the file is read back and
    // compared right before it is written to a device.
    QString md5;
    // A downloaded or converted image lives in a file of its run's own, removed once the
    // run lets go of it.
    std::shared_ptr<QTemporaryFile> runFile;
};

// Checks a local file and makes it an image. A ".bin" (any name but the Intel HEX ones)
// is written as it is at the start of flash; a ".hex" or ".ihex" is parsed and its data
// written as a binary at its own start address. Throws "File does not exist: <path>",
// FormatException for a malformed HEX file, FirmwareImageException for an empty image.
FirmwareImage prepareLocalImage(const QString& file);

// Reads the image's file back and throws FirmwareImageException when its size or MD5 is
// no longer what was checked (another program replaced it meanwhile), GenericException
// when it cannot be read.
void checkImageUnchanged(const FirmwareImage& image);

// The size and MD5 (lowercase hex) of the file at `path`; throws GenericException when it
// cannot be read.
std::pair<qint64, QString> sizeAndMd5Of(const QString& path);

// Throws FirmwareImageException when the device's name describes its flash and the image
// does not fit in it; a name without a layout is no reason to refuse.
void checkImageFits(const FirmwareImage& image, const dfulink::DfuDevice& device);

// The largest Intel HEX file read into memory; far above any image for the pad.
inline constexpr qint64 kMaxHexFileBytes = 64 * 1024 * 1024;

} // namespace vantrelle::firmware
