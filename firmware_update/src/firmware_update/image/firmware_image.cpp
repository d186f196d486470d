#include "firmware_update/image/firmware_image.h"

#include "dfu_device.h"
#include "firmware_update/image/flash_layout.h"
#include "firmware_update/image/intel_hex.h"
#include "vantrelle/core/file_replace.h"
#include "vantrelle/core/log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace vantrelle::firmware {

namespace {

bool isIntelHex(const QFileInfo& info) {
    const QString suffix = info.suffix().toLower();
    return suffix == QLatin1String("hex") || suffix == QLatin1String("ihex");
}

QString hex8(quint64 value) {
    return QStringLiteral("0x") +
           QString::number(value, 16).rightJustified(8, QLatin1Char('0')).toUpper();
}

FirmwareImage convertedHexImage(const QString& file, const QFileInfo& info) {
    if (info.size() > kMaxHexFileBytes)
        throw FirmwareImageException(
            QStringLiteral("%1 is %2 bytes, too large for an Intel HEX firmware image")
                .arg(info.fileName(), QString::number(info.size())));
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        throw GenericException(QStringLiteral("Cannot read %1: %2").arg(file, input.errorString()));
    const IntelHexImage converted = readIntelHex(
        input, info.fileName(),
        IntelHexLimits{.lowestAddress = kFlashStart, .maxTextBytes = kMaxHexFileBytes});
    if (converted.data.isEmpty())
        throw FirmwareImageException(
            QStringLiteral("%1 holds no data to write").arg(info.fileName()));

    // The utility writes a file byte for byte: it gets the binary, never the HEX text.
    auto binary = std::make_shared<QTemporaryFile>(
        QDir::tempPath() + QStringLiteral("/vantrelle-firmware-XXXXXX.bin"));
    if (!binary->open() || binary->write(converted.data) != converted.data.size() ||
        !binary->flush())
        throw FileWriteException(binary->fileName().isEmpty() ? binary->fileTemplate()
                                                              : binary->fileName(),
                                 binary->errorString());
    binary->close();
    logLine(QStringLiteral("Converted %1 to a %2-byte image at %3")
                .arg(info.fileName(), QString::number(converted.data.size()),
                     hex8(converted.startAddress)));
    const QString md5 = QString::fromLatin1(
        QCryptographicHash::hash(converted.data, QCryptographicHash::Md5).toHex());
    return FirmwareImage{binary->fileName(), converted.startAddress, converted.data.size(), md5,
                         std::move(binary)};
}

} // namespace

FirmwareImage prepareLocalImage(const QString& file) {
    const QFileInfo info(file);
    // The same words as the DFU driver's, said before a pad is sent to its bootloader.
    if (!info.isFile())
        throw GenericException(QStringLiteral("File does not exist: ") + file);
    if (isIntelHex(info))
        return convertedHexImage(file, info);
    if (info.size() == 0)
        throw FirmwareImageException(
            QStringLiteral("%1 is empty: there is no firmware to write").arg(info.fileName()));
    const auto [size, md5] = sizeAndMd5Of(file);
    return FirmwareImage{file, kFlashStart, size, md5, nullptr};
}

std::pair<qint64, QString> sizeAndMd5Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw GenericException(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (!md5.addData(&file))
        throw GenericException(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return {file.size(), QString::fromLatin1(md5.result().toHex())};
}

void checkImageUnchanged(const FirmwareImage& image) {
    const auto [size, md5] = sizeAndMd5Of(image.path);
    if (size == image.size && md5 == image.md5)
        return;
    throw FirmwareImageException(
        QStringLiteral("%1 changed after it was checked: it now has %2 bytes and the MD5 "
                       "checksum %3, where %4 bytes with %5 were checked. Nothing was written "
                       "to the device.")
            .arg(image.path, QString::number(size), md5, QString::number(image.size),
                 image.md5));
}

void checkImageFits(const FirmwareImage& image, const dfulink::DfuDevice& device) {
    const std::optional<FlashLayout> layout = FlashLayout::fromDfuName(device.name());
    if (!layout)
        return;
    if (layout->canHold(image.address, quint64(image.size)))
        return;
    throw FirmwareImageException(
        QStringLiteral("The image (%1 bytes at %2) does not fit in the device's %3: it has %4 "
                       "writable bytes from %2")
            .arg(QString::number(image.size), hex8(image.address), layout->memoryName,
                 QString::number(layout->writableBytesFrom(image.address))));
}

} // namespace vantrelle::firmware
