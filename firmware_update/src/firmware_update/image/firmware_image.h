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

// No image for the pad can be larger, whatever its flash layout says. Every STM32 keeps
// its flash at kFlashStart, in the code region of the Cortex-M memory map, which ends
// where SRAM begins (0x20000000): 384 MiB, about a hundred times the largest STM32 flash
// there is (a few MiB). A catalogue or a file that claims more is wrong for any pad, and
// is refused before anything is fetched or copied (the download's time allowance for
// such a size would not even fit a timer).
inline constexpr qint64 kMaxImageBytes = 0x20000000 - qint64(kFlashStart);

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
    // The file of the run's own the image lives in (downloaded, converted or copied),
    // removed once the run lets go of it.
    std::shared_ptr<QTemporaryFile> runFile;
};

// Checks a local file and makes it an image in a file of the run's own, so that what is
// checked is what the DFU utility writes, whatever happens to the user's file meanwhile.
// A ".bin" (any name but the Intel HEX ones) is copied as it is, for the start of flash;
// a ".hex" or ".ihex" is parsed and its data written as a binary, for its own start
// address. Throws "File does not exist: <path>" (also for what is not a regular file),
// FormatException for a malformed HEX file, FirmwareImageException for an empty image or
// one larger than kMaxImageBytes, FileWriteException when the copy cannot be written.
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
