/*
 * Turns a firmware file the user picked into an image the DFU utility can write, and checks that
 * image again before it is used. prepareLocalImage dispatches on the suffix. Intel HEX text is
 * parsed and its data written out as a binary for the parsed start address; any other file is
 * streamed into a copy placed at the start of flash. Either way the result names a temporary file
 * held through a shared pointer, together with the size and MD5 of exactly the bytes written to
 * it. checkImageUnchanged rehashes that file, and checkImageFits compares the image with the flash
 * layout read from the device's name.
 */
#include "firmware_update/image/firmware_image.h"

#include "dfu_device.h"
#include "firmware_update/image/flash_layout.h"
#include "firmware_update/image/intel_hex.h"
#include "vantrelle/core/file_replace.h"
#include "vantrelle/core/log.h"
#include "vantrelle/core/regular_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace vantrelle::firmware {

namespace {

bool isIntelHex(const QFileInfo& info) {
    // The suffix is compared in lower case, so FW.HEX and fw.IHex both count as Intel HEX.
    const QString suffix = info.suffix().toLower();
    return suffix == QLatin1String("hex") || suffix == QLatin1String("ihex");
}

// Pads to eight upper-case hex digits, so 0x1234 prints as 0x00001234; a wider value is printed
// whole.
QString hex8(quint64 value) {
    return QStringLiteral("0x") +
           QString::number(value, 16).rightJustified(8, QLatin1Char('0')).toUpper();
}

GenericException cannotRead(const QString& path, const QString& reason) {
    return GenericException(QStringLiteral("Cannot read %1: %2").arg(path, reason));
}

// The file of the run's own that the DFU utility is given, open for writing.
std::shared_ptr<QTemporaryFile> newRunFile() {
    // Opening replaces XXXXXX with a unique name. If opening fails there is no name yet, so the
    // error reports the template. The shared pointer lets every copy of the FirmwareImage keep the
    // file alive.
    auto file = std::make_shared<QTemporaryFile>(QDir::tempPath() +
                                                 QStringLiteral("/vantrelle-firmware-XXXXXX.bin"));
    if (!file->open())
        throw FileWriteException(file->fileTemplate(), file->errorString());
    return file;
}

void writeToRunFile(QTemporaryFile& file, QByteArrayView bytes) {
    // A short write counts as a failure, just like an error.
    if (file.write(bytes.data(), bytes.size()) != bytes.size())
        throw FileWriteException(file.fileName(), file.errorString());
}

void closeRunFile(QTemporaryFile& file) {
    // Flushing first makes a failing buffered write raise here, because close() itself reports
    // nothing.
    if (!file.flush())
        throw FileWriteException(file.fileName(), file.errorString());
    file.close();
}

FirmwareImage convertedHexImage(const QString& file, const QFileInfo& info) {
    // Checked against the file's reported size before its text is read into memory.
    if (info.size() > kMaxHexFileBytes)
        throw FirmwareImageException(
            QStringLiteral("%1 is %2 bytes, too large for an Intel HEX firmware image")
                .arg(info.fileName(), QString::number(info.size())));
    const OpenedRegularFile input = openRegularFile(file);
    if (!input.file)
        throw cannotRead(file, input.problem);
    const IntelHexImage converted = readIntelHex(
        *input.file, info.fileName(),
        IntelHexLimits{.lowestAddress = kFlashStart, .maxTextBytes = kMaxHexFileBytes});
    if (converted.data.isEmpty())
        throw FirmwareImageException(
            QStringLiteral("%1 holds no data to write").arg(info.fileName()));

    // The utility writes a file byte for byte: it gets the binary, never the HEX text.
    auto binary = newRunFile();
    writeToRunFile(*binary, converted.data);
    closeRunFile(*binary);
    logLine(QStringLiteral("Converted %1 to a %2-byte image at %3")
                .arg(info.fileName(), QString::number(converted.data.size()),
                     hex8(converted.startAddress)));
    // The hash covers the converted binary, not the HEX text, because the binary file is what
    // checkImageUnchanged reads back.
    const QString md5 = QString::fromLatin1(
        QCryptographicHash::hash(converted.data, QCryptographicHash::Md5).toHex());
    return FirmwareImage{binary->fileName(), converted.startAddress, converted.data.size(), md5,
                         std::move(binary)};
}

FirmwareImageException largerThanAnyPad(const QString& name, qint64 size) {
    return FirmwareImageException(
        QStringLiteral("%1 is %2 bytes, more than any pad's flash can hold (at most %3 bytes)")
            .arg(name, QString::number(size), QString::number(kMaxImageBytes)));
}

// The file is copied, and its size and MD5 taken from the bytes copied, in one pass: the
// utility later gets the copy, which nobody else writes to.
FirmwareImage copiedBinaryImage(const QString& file, const QFileInfo& info) {
    const OpenedRegularFile source = openRegularFile(file);
    if (!source.file)
        throw cannotRead(file, source.problem);
    // The size found at opening is checked first, so an oversized file is refused before any
    // copying starts.
    if (source.size > kMaxImageBytes)
        throw largerThanAnyPad(info.fileName(), source.size);
    auto copy = newRunFile();
    QCryptographicHash md5(QCryptographicHash::Md5);
    QByteArray chunk(256 * 1024, Qt::Uninitialized);
    // Counted from the bytes actually read, so the recorded size always matches the copy.
    qint64 copied = 0;
    for (;;) {
        const qint64 got = source.file->read(chunk.data(), chunk.size());
        if (got < 0)
            throw cannotRead(file, source.file->errorString());
        if (got == 0)
            break;
        copied += got;
        if (copied > kMaxImageBytes) // it grew while it was copied
            throw largerThanAnyPad(info.fileName(), copied);
        const QByteArrayView piece(chunk.constData(), got);
        md5.addData(piece);
        writeToRunFile(*copy, piece);
    }
    // A file that reaches its end without a single byte is refused. The run file created for it
    // goes with the last owner of copy.
    if (copied == 0)
        throw FirmwareImageException(
            QStringLiteral("%1 is empty: there is no firmware to write").arg(info.fileName()));
    closeRunFile(*copy);
    return FirmwareImage{copy->fileName(), kFlashStart, copied,
                         QString::fromLatin1(md5.result().toHex()), std::move(copy)};
}

} // namespace

FirmwareImage prepareLocalImage(const QString& file) {
    const QFileInfo info(file);
    // The same words as the DFU driver's, said before a pad is sent to its bootloader.
    if (!info.isFile())
        throw GenericException(QStringLiteral("File does not exist: ") + file);
    if (isIntelHex(info))
        return convertedHexImage(file, info);
    return copiedBinaryImage(file, info);
}

std::pair<qint64, QString> sizeAndMd5Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw cannotRead(path, file.errorString());
    QCryptographicHash md5(QCryptographicHash::Md5);
    // Feeds the whole file into the hash and fails if reading stops with an error.
    if (!md5.addData(&file))
        throw cannotRead(path, file.errorString());
    return {file.size(), QString::fromLatin1(md5.result().toHex())};
}

void checkImageUnchanged(const FirmwareImage& image) {
    const auto [size, md5] = sizeAndMd5Of(image.path);
    // Both values must match, because an edited file of the same size still has a different MD5.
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
    // canHold asks whether the writable sectors that start at the image's address reach at least
    // the image's size.
    if (layout->canHold(image.address, quint64(image.size)))
        return;
    throw FirmwareImageException(
        QStringLiteral("The image (%1 bytes at %2) does not fit in the device's %3: it has %4 "
                       "writable bytes from %2")
            .arg(QString::number(image.size), hex8(image.address), layout->memoryName,
                 QString::number(layout->writableBytesFrom(image.address))));
}

} // namespace vantrelle::firmware
