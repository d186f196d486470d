/*
 * Checks how a DFU alternate-setting name becomes a list of sector groups, and how an image is
 * measured against those groups. It also checks how a local binary or Intel HEX file becomes the
 * run's own temporary file with an address, size and MD5, and which inputs are refused with which
 * text. FlashLayout::fromDfuName feeds canHold and writableBytesFrom. prepareLocalImage returns a
 * FirmwareImage whose file is deleted once the image is destroyed. The last tests cover the
 * download time allowance and its clamp, and checkImageFits, which reads the layout from a
 * DfuDeviceDesktop's name.
 */
#include "desktop/dfu_device_desktop.h"
#include "firmware_update/image/firmware_image.h"
#include "firmware_update/image/flash_layout.h"
#include "firmware_update/image/image_download.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

namespace vantrelle::firmware {
namespace {

// Unsigned 64-bit, so sums such as 0x08000000 + 1024 * KiB compare with the layout's addresses
// without int overflow.
constexpr quint64 KiB = 1024;

// The four alternate settings of the STM32 bootloader the dfu-util captures were made with.
const QString kInternalFlash = QStringLiteral("@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg");

TEST(FlashLayoutTest, ReadsTheMemoriesABootloaderDescribes) {
    // Traced from the asserts: "04*016Kg,01*064Kg,07*128Kg" gives three groups. Four 16 KiB
    // sectors start at 0x08000000, one 64 KiB sector follows at 0x08010000, and seven 128 KiB
    // sectors start at 0x08020000.
    const auto flash = FlashLayout::fromDfuName(kInternalFlash);
    ASSERT_TRUE(flash);
    EXPECT_EQ(flash->memoryName, QStringLiteral("Internal Flash"));
    ASSERT_EQ(flash->groups.size(), 3u);
    // Group 1 starts after 4 × 16 KiB = 64 KiB, and its sectors are 64 KiB.
    EXPECT_EQ(flash->groups[1].start, 0x08000000 + 64 * KiB);
    EXPECT_EQ(flash->groups[1].sectorSize, 64 * KiB);
    // The last group ends at 64 + 64 + 7 × 128 = 1024 KiB past the base.
    EXPECT_EQ(flash->groups[2].end(), 0x08000000 + 1024 * KiB);

    // Sizes without a K are plain bytes, so the second group starts 512 bytes after 0x1FFF7800.
    const auto otp = FlashLayout::fromDfuName(QStringLiteral("@OTP Memory /0x1FFF7800/01*512 e,01*016 e"));
    ASSERT_TRUE(otp);
    EXPECT_EQ(otp->groups[0].sectorSize, 512u);
    EXPECT_EQ(otp->groups[1].start, 0x1FFF7800u + 512);
    EXPECT_TRUE(otp->groups[0].writable); // 'e': readable and writable, not erasable

    // A second "/address/sectors" pair adds groups from another base: two groups from the first
    // region and one from the second make three.
    const auto twoRegions = FlashLayout::fromDfuName(
        QStringLiteral("@Flash/0x08000000/02*001Ka,06*001Kg/0x08100000/02*128Kg"));
    ASSERT_TRUE(twoRegions);
    EXPECT_EQ(twoRegions->groups.size(), 3u);
    EXPECT_FALSE(twoRegions->groups[0].writable); // 'a': readable only

    // Each of these gives an empty optional: no text, no '@', no address list, an address without
    // "0x", the unknown type letter 'z', or a trailing ';'.
    for (const char* other : {"", "Internal Flash", "@Internal Flash", "@Flash/08000000/04*016Kg",
                              "@Flash/0x08000000/04*016Kz", "@Flash/0x08000000/04*016Kg;"})
        EXPECT_FALSE(FlashLayout::fromDfuName(QString::fromLatin1(other))) << other;
}

TEST(FlashLayoutTest, AnImageFitsOnlyInWritableSectorsWithoutGaps) {
    const auto flash = *FlashLayout::fromDfuName(kInternalFlash);
    // The whole 1024 KiB fits from the base; one byte more runs past the last 128 KiB sector.
    EXPECT_TRUE(flash.canHold(0x08000000, 1024 * KiB));
    EXPECT_FALSE(flash.canHold(0x08000000, 1024 * KiB + 1));
    // Starting at the second 16 KiB sector leaves 1024 − 16 = 1008 KiB.
    EXPECT_TRUE(flash.canHold(0x08004000, 1008 * KiB));
    // One byte below the base lies in no group, so nothing starting there fits.
    EXPECT_FALSE(flash.canHold(0x07FFFFFF, 16));
    // 0x08100000 is the end of the flash: no sector is there.
    EXPECT_FALSE(flash.canHold(0x08100000, 1));

    const auto guarded = *FlashLayout::fromDfuName(
        QStringLiteral("@Flash/0x08000000/02*001Ka,06*001Kg/0x08100000/02*128Kg"));
    // The two 1 KiB 'a' sectors at the base are read-only, so even 16 bytes cannot go there.
    EXPECT_FALSE(guarded.canHold(0x08000000, 16)); // the bootloader's own pages
    // The six writable 1 KiB sectors start 2 KiB in, at 0x08000800.
    EXPECT_TRUE(guarded.canHold(0x08000800, 6 * KiB));
    // Those sectors end at 0x08002000, and the next region starts at 0x08100000, so the 6 KiB +
    // 1st byte falls in no group.
    EXPECT_FALSE(guarded.canHold(0x08000800, 6 * KiB + 1)); // runs into the gap
    // The second region is 2 × 128 KiB, all writable.
    EXPECT_EQ(guarded.writableBytesFrom(0x08100000), 256 * KiB);
}

// Files go into a temporary directory that is removed along with the fixture.
class LocalImageTest : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Returns the text of a RecoverableError from prepareLocalImage, or an empty string when it
    // succeeds. Any other exception type escapes and fails the test.
    static QString failureOf(const QString& path) {
        try {
            prepareLocalImage(path);
        } catch (const RecoverableError& error) {
            return error.toString();
        }
        return QString();
    }

    QTemporaryDir m_dir;
};

// What is checked is what the utility gets: a copy of the run's own, which a later change
// of the user's file does not reach.
TEST_F(LocalImageTest, ABinaryIsCopiedAsItIsForTheStartOfFlash) {
    const QByteArray bytes = QByteArray(300, 'x') + "end";
    const QString path = write(QStringLiteral("fw.bin"), bytes);
    QString copy;
    {
        const FirmwareImage image = prepareLocalImage(path);
        copy = image.path;
        EXPECT_NE(image.path, path);
        // A binary carries no address, so it goes to the start of the flash.
        EXPECT_EQ(image.address, 0x08000000u);
        EXPECT_EQ(image.size, bytes.size());
        EXPECT_EQ(image.md5, QString::fromLatin1(
                                 QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));

        // Overwriting the user's file must not reach the copy: checkImageUnchanged still passes
        // and the copy keeps the first bytes.
        write(QStringLiteral("fw.bin"), "another build");
        EXPECT_NO_THROW(checkImageUnchanged(image));
        QFile file(image.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
    }
    EXPECT_FALSE(QFile::exists(copy));
}

TEST_F(LocalImageTest, AnIntelHexFileIsWrittenAsItsBinaryAtItsOwnAddress) {
    // The upper-case extension is still read as Intel HEX. The upper address 0x0800 and the record
    // offset 0x4000 give 0x08004000, with four data bytes.
    const QString path = write(QStringLiteral("fw.HEX"), ":020000040800F2\n"
                                                         ":0440000001020304B2\n"
                                                         ":00000001FF\n");
    QString converted;
    {
        const FirmwareImage image = prepareLocalImage(path);
        converted = image.path;
        EXPECT_NE(image.path, path);
        EXPECT_EQ(image.address, 0x08004000u);
        EXPECT_EQ(image.size, 4);
        QFile file(image.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray::fromHex("01020304"));
    }
    // The converted file lives as long as the image that names it.
    EXPECT_FALSE(QFile::exists(converted));
}

TEST_F(LocalImageTest, RefusesWhatCannotBeWritten) {
    // A missing path and a directory both fail with the same "does not exist" text.
    EXPECT_EQ(failureOf(m_dir.filePath(QStringLiteral("missing.bin"))),
              QStringLiteral("Exception: File does not exist: ") +
                  m_dir.filePath(QStringLiteral("missing.bin")));
    EXPECT_EQ(failureOf(m_dir.path()),
              QStringLiteral("Exception: File does not exist: ") + m_dir.path());
    // An empty binary and a HEX file holding only the end record fail with different texts.
    EXPECT_EQ(failureOf(write(QStringLiteral("empty.bin"), {})),
              QStringLiteral("FirmwareImageException: empty.bin is empty: there is no firmware to "
                             "write"));
    EXPECT_EQ(failureOf(write(QStringLiteral("empty.hex"), ":00000001FF\n")),
              QStringLiteral("FirmwareImageException: empty.hex holds no data to write"));
    // The checksum is one above the 0xB2 that the record's bytes need.
    EXPECT_EQ(failureOf(write(QStringLiteral("bad.ihex"), ":0440000001020304B3\n")),
              QStringLiteral("FormatException: bad.ihex line 1: the record's checksum is 0xB3, "
                             "its bytes need 0xB2"));

    // Not files: a device that never ends and a FIFO that may never answer.
    const QString zero = m_dir.filePath(QStringLiteral("zero.bin"));
    // A link to /dev/zero and a FIFO made with mode 0600 are both refused with the text a missing
    // file gets.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString fifo = m_dir.filePath(QStringLiteral("fifo.bin"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {zero, fifo})
        EXPECT_EQ(failureOf(path), QStringLiteral("Exception: File does not exist: ") + path);

    // Larger than any pad's flash (a sparse file: nothing of it is on the disk).
    QFile huge(m_dir.filePath(QStringLiteral("huge.bin")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // resize makes a sparse file one byte past kMaxImageBytes, which is the 402653184 shown in the
    // message.
    ASSERT_TRUE(huge.resize(kMaxImageBytes + 1));
    huge.close();
    EXPECT_EQ(failureOf(huge.fileName()),
              QStringLiteral("FirmwareImageException: huge.bin is 402653185 bytes, more than any "
                             "pad's flash can hold (at most 402653184 bytes)"));
}

TEST(DownloadLimitsTest, TheWholeTransferGetsItsAllowanceUpToWhatATimerCounts) {
    using namespace std::chrono_literals;
    // Default limits; the third field is the bytes allowed per second.
    const DownloadLimits limits; // 60 s, and a second for every 8 KiB
    EXPECT_EQ(limits.totalFor(0), 60s);
    // 100 × 8 KiB adds 100 s to the 60 s base, giving 160 s.
    EXPECT_EQ(limits.totalFor(100 * 8 * 1024), 160s);
    // Integer division: kMaxImageBytes / 8192 whole seconds are added.
    EXPECT_EQ(limits.totalFor(kMaxImageBytes), 60s + std::chrono::seconds(kMaxImageBytes / 8192));
    // Past an int of milliseconds the allowance stays the longest a timer counts, rather
    // than wrapping into a short or negative one.
    const std::chrono::milliseconds longest(std::numeric_limits<int>::max());
    // 2^44 bytes / 8192 is 2^31 s, far more milliseconds than an int holds, so the allowance is
    // clamped to INT_MAX ms.
    for (const qint64 size : {qint64(1) << 44, std::numeric_limits<qint64>::max()})
        EXPECT_EQ(limits.totalFor(size), longest) << size;
    // A base of 400 days alone exceeds an int of milliseconds, so even 10 bytes get the clamped
    // value.
    const DownloadLimits endless{30s, std::chrono::hours(24 * 400), 1};
    EXPECT_EQ(endless.totalFor(10), longest);
}

TEST(ImageFitTest, AnImageTooLargeForTheNamedFlashIsRefused) {
    dfulink::DfuDeviceFields fields;
    fields.name = kInternalFlash;
    // The device's name carries the same Internal Flash layout, so at most 1024 KiB fit from
    // 0x08000000.
    const dfulink::DfuDeviceDesktop device(fields, QStringLiteral("dfu-util-static"));
    FirmwareImage image;
    image.size = qint64(1024 * KiB);
    EXPECT_NO_THROW(checkImageFits(image, device));

    // One byte over the flash.
    image.size += 1;
    try {
        checkImageFits(image, device);
        ADD_FAILURE() << "accepted";
    } catch (const FirmwareImageException& error) {
        EXPECT_EQ(error.toString(),
                  QStringLiteral("FirmwareImageException: The image (1048577 bytes at 0x08000000) "
                                 "does not fit in the device's Internal Flash: it has 1048576 "
                                 "writable bytes from 0x08000000"));
    }

    // "UNKNOWN" parses to no layout, so checkImageFits has nothing to measure against and accepts
    // any size.
    fields.name = QStringLiteral("UNKNOWN");
    const dfulink::DfuDeviceDesktop unnamed(fields, QStringLiteral("dfu-util-static"));
    EXPECT_NO_THROW(checkImageFits(image, unnamed)); // nothing known, nothing refused
}

} // namespace
} // namespace vantrelle::firmware
