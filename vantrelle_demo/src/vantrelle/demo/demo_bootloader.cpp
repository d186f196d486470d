/*
 * Simulates the pad's bootloader for the demo. When the pad server asks for a jump, DemoBootloader
 * takes the pad off the network and, after a delay, shows it as a DFU device in a listing that
 * DemoDfuPlatform parses into DemoDfuDevice records. A download on such a device reads the image
 * file and prints the DFU utility's output text, with paced progress bars, through SimulatedWrite,
 * which passes it to the same line splitter and progress tracker used for real output. After a
 * successful write the bootloader is restarted with the image, which brings the pad back with the
 * image's version.
 */
#include "vantrelle/demo/demo_bootloader.h"

#include "desktop/dfu_desktop.h"
#include "desktop/dfu_progress_tracker.h"
#include "desktop/output_line_splitter.h"
#include "firmware_update/image/flash_layout.h"
#include "sim/pad_server.h"
#include "vantrelle/core/errors.h"
#include "vantrelle/core/log.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <exception>
#include <qcoro/qcorotimer.h>

namespace vantrelle::demo {

namespace {

using namespace std::chrono_literals;

// The utility's start-up text. It heads every listing and every download.
const QByteArray kBanner = "dfu-util 0.11\n\n"
                           "Copyright 2005-2009 Weston Schmidt, Harald Welte and OpenMoko Inc.\n"
                           "Copyright 2010-2021 Tormod Volden and Stefan Schmidt\n"
                           "This program is Free Software and has ABSOLUTELY NO WARRANTY\n"
                           "Please report bugs to http://sourceforge.net/p/dfu-util/tickets/\n\n";

// The pad's microcontroller has the alternate settings of an STM32F4 bootloader, by number.
const char* const kAlternateSettings[] = {
    "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg",
    "@Option Bytes  /0x1FFFC000/01*016 e",
    "@OTP Memory /0x1FFF7800/01*512 e,01*016 e",
    "@Device Feature/0xFFFF0000/01*004 e",
};
// Bytes per transfer. It is reported as the device's transfer size and also sets how many progress
// steps a phase takes.
constexpr int kTransferSize = 2048;

// One redraw of the utility's progress bar, byte for byte as dfu-util 0.11 prints it.
QByteArray progressBar(const char* step, qint64 done, qint64 total) {
    constexpr int width = 25;
    // With no size the bar is drawn full at 100%. Otherwise integer division applies: 3000 of 8000
    // bytes gives 9 of 25 cells and 37%.
    const int filled = total > 0 ? int(width * done / total) : width;
    const int percent = total > 0 ? int(100 * done / total) : 100;
    // The leading carriage return makes each redraw overwrite the last one on a terminal. The
    // percentage is padded to 3 columns and the byte count to 12.
    return QStringLiteral("\r%1\t[%2%3] %4% %5 bytes")
        .arg(QLatin1String(step), QString(filled, u'='), QString(width - filled, u' '))
        .arg(percent, 3)
        .arg(done, 12)
        .toLatin1();
}

// A bootloader write, paced like a real one but never longer than a few seconds.
class SimulatedWrite {
public:
    SimulatedWrite(dfulink::DfuProgressCallback onProgress) : m_onProgress(std::move(onProgress)) {}

    // Bytes go to the splitter, which calls takeLine with each line it yields. download calls
    // finish before requireSuccess so that any text still held reaches the tracker.
    void print(const QByteArray& bytes) {
        m_splitter.feed(bytes, [this](const QString& line) { takeLine(line); });
    }
    void finish() {
        m_splitter.finish([this](const QString& line) { takeLine(line); });
    }
    // The same end check as for the real utility's output.
    void requireSuccess() const {
        // An exception from the progress callback is kept and rethrown only here, at the end,
        // never from the middle of printing.
        if (m_callbackError)
            std::rethrow_exception(m_callbackError);
        // The tracker's current message must be the success line. Any other last message means a
        // failed download.
        if (!m_tracker.current().message().contains(u"File downloaded successfully"))
            throw GenericException(QStringLiteral("Failed to download firmware to device."));
    }

private:
    void takeLine(const QString& line) {
        const dfulink::DfuProgressUpdate& update = m_tracker.advance(line);
        // After the first callback failure, or when there is no callback, lines still advance the
        // tracker but are no longer reported.
        if (m_callbackError || !m_onProgress)
            return;
        try {
            m_onProgress(update);
        } catch (...) {
            // The exception is stored instead of thrown, so printing runs to the end and the error
            // surfaces in requireSuccess.
            m_callbackError = std::current_exception();
        }
    }

    dfulink::OutputLineSplitter m_splitter;
    dfulink::DfuProgressTracker m_tracker;
    dfulink::DfuProgressCallback m_onProgress;
    std::exception_ptr m_callbackError;
};

// Draws one phase: an empty bar, then one redraw per transfer. About 1.5 s is spread over the
// transfers, with each pause clamped to 1–40 ms. For example, 50,000 bytes make 25 transfers;
// 1500/25 gives 60 ms, clamped to 40 ms, so the phase takes about one second. The last redraw is
// capped at the size.
QCoro::Task<> drawProgress(SimulatedWrite& write, const char* step, qint64 size) {
    const qint64 transfers = std::max<qint64>(1, (size + kTransferSize - 1) / kTransferSize);
    const auto pause = std::clamp<std::chrono::milliseconds>(
        std::chrono::milliseconds(1500 / transfers), 1ms, 40ms);
    write.print(progressBar(step, 0, size));
    for (qint64 i = 1; i <= transfers; ++i) {
        co_await QCoro::sleepFor(pause);
        write.print(progressBar(step, std::min(size, i * kTransferSize), size));
    }
}

// A DFU device record for the demo bootloader. It reaches the bootloader only through a QPointer,
// so it can tell when the bootloader has been destroyed.
class DemoDfuDevice : public dfulink::DfuDevice {
public:
    DemoDfuDevice(dfulink::DfuDeviceFields fields, QPointer<DemoBootloader> bootloader)
        : DfuDevice(std::move(fields)), m_bootloader(std::move(bootloader)) {}

    QCoro::Task<> download(QString file, quint32 address,
                           dfulink::DfuProgressCallback onProgress) const override {
        // Copied before the first suspension: the device record may go away meanwhile.
        const QPointer<DemoBootloader> bootloader = m_bootloader;
        const QString memory = name();
        // A missing or unreadable file fails before the banner is printed.
        if (!QFileInfo(file).isFile())
            throw GenericException(QStringLiteral("File does not exist: ") + file);
        QFile input(file);
        if (!input.open(QIODevice::ReadOnly))
            throw GenericException(QStringLiteral("Failed to download firmware to device. Error: "
                                                  "dfu-util: Cannot open file %1\n")
                                       .arg(file));
        const QByteArray image = input.readAll();
        const qint64 size = image.size();

        SimulatedWrite write(std::move(onProgress));
        write.print(kBanner);
        // During this pause the bootloader may leave DFU mode or be destroyed, so the copied
        // pointer is checked again here.
        co_await QCoro::sleepFor(150ms);
        if (!bootloader || !bootloader->isInDfuMode()) {
            write.finish();
            throw GenericException(
                QStringLiteral("Failed to download firmware to device. Error: dfu-util: No DFU "
                               "capable USB device available\n"));
        }
        write.print(QStringLiteral("Opening DFU capable USB device...\n"
                                   "Device ID 0483:df11\n"
                                   "Device DFU version 011a\n"
                                   "Claiming USB DFU Interface...\n"
                                   "Setting Alternate Interface #0 ...\n"
                                   "Determining device status...\n"
                                   "DFU state(2) = dfuIDLE, status(0) = No error condition is "
                                   "present\n"
                                   "DFU mode device DFU version 011a\n"
                                   "Device returned transfer size %1\n"
                                   "DfuSe interface name: \"Internal Flash  \"\n")
                        .arg(kTransferSize)
                        .toLatin1());
        // Room is checked only when the memory's name yields a flash layout. The error names the
        // last byte: address 0x1000 with 256 bytes gives 0x000010ff.
        const std::optional<firmware::FlashLayout> layout = firmware::FlashLayout::fromDfuName(memory);
        if (layout && !layout->canHold(address, quint64(size))) {
            write.finish();
            throw GenericException(
                QStringLiteral("Failed to download firmware to device. Error: dfu-util: Last page "
                               "at 0x%1 is not writeable\n")
                    .arg(address + size - 1, 8, 16, QLatin1Char('0')));
        }
        write.print(QStringLiteral("Downloading element to address = 0x%1, size = %2\n")
                        .arg(address, 8, 16, QLatin1Char('0'))
                        .arg(size)
                        .toLatin1());
        // Erase and download each get a full run of bars, so the simulated write takes about twice
        // what one drawProgress call takes.
        co_await drawProgress(write, "Erase   ", size);
        write.print("\nErase    done.\n");
        co_await drawProgress(write, "Download", size);
        write.print("\nDownload done.\nFile downloaded successfully\n");
        write.finish();
        // This throws before the restart, so a failed write or a failed callback leaves the
        // bootloader in DFU mode.
        write.requireSuccess();
        // If the bootloader is gone by now, the write still counts as done but nothing restarts.
        if (bootloader)
            bootloader->restart(image);
    }

private:
    QPointer<DemoBootloader> m_bootloader;
};

} // namespace

// The address and port are saved now because the server stops listening on a jump and later
// listens again on the same ones.
DemoBootloader::DemoBootloader(sim::PadServer* pad, QObject* parent)
    : QObject(parent), m_pad(pad), m_address(pad->serverAddress()), m_port(pad->serverPort()) {
    connect(pad, &sim::PadServer::bootloaderJumpRequested, this, &DemoBootloader::jumped);
}

QByteArray DemoBootloader::listing() const {
    QByteArray text = kBanner;
    // Out of DFU mode only the banner is printed, as when no DFU device is on the bus.
    if (!m_inDfuMode)
        return text;
    // dfu-util lists the alternate settings from the last to the first.
    for (int alt = 3; alt >= 0; --alt)
        text += QStringLiteral("Found DFU: [0483:df11] ver=2200, devnum=%1, cfg=1, intf=0, "
                               "path=\"1-1.2\", alt=%2, name=\"%3\", serial=\"3276385D3133\"\n")
                    .arg(m_deviceNumber)
                    .arg(alt)
                    .arg(QLatin1String(kAlternateSettings[alt]))
                    .toLatin1();
    return text;
}

void DemoBootloader::jumped() {
    // A jump request is ignored while one is already under way, while in DFU mode, or once the pad
    // server is gone.
    if (m_jumping || m_inDfuMode || !m_pad)
        return;
    m_jumping = true;
    // The pad's acknowledgement still goes out on its connection; nobody new gets in, and
    // whoever else had the pad open loses it once it is off the bus.
    m_pad->close();
    // Connections are dropped only after three detach delays, which leaves the acknowledgement
    // time to go out. The timer's context is the pad, and the lambda checks its own QPointer too.
    QTimer::singleShot(sim::PadServer::detachDelay * 3, m_pad, [pad = m_pad] {
        if (pad)
            pad->dropConnections();
    });
    // After enumerationDelay the device appears in DFU mode with the next device number; the first
    // jump turns 11 into 12.
    QTimer::singleShot(enumerationDelay, this, [this] {
        m_jumping = false;
        m_inDfuMode = true;
        ++m_deviceNumber; // a device that re-enumerates gets a new address on the bus
        emit dfuModeChanged(true);
    });
}

// Outside DFU mode this does nothing, so a second restart for the same write has no effect. Only
// the version found in the image is carried into the timer, not the image itself.
void DemoBootloader::restart(const QByteArray& image) {
    if (!m_inDfuMode)
        return;
    m_inDfuMode = false;
    emit dfuModeChanged(false);
    std::optional<sim::FirmwareVersion> version;
    if (m_versionOf)
        version = m_versionOf(image);
    QTimer::singleShot(restartDelay, this, [this, version] {
        if (!m_pad)
            return;
        if (version)
            m_pad->pad().setFirmware(*version);
        // If listening fails, the failure is only logged. The pad then stays off the network while
        // the bootloader is no longer in DFU mode.
        if (!m_pad->listen(m_address, m_port))
            logLine(QStringLiteral("The virtual pad could not come back on %1:%2: %3")
                        .arg(m_address.toString(), QString::number(m_port),
                             m_pad->errorString()));
    });
}

// The pointer is copied before the pause so the check after it does not depend on this platform
// object. Each parsed entry becomes a device tied to the same bootloader.
QCoro::Task<dfulink::DfuDeviceList> DemoDfuPlatform::getDevices() {
    const QPointer<DemoBootloader> bootloader = m_bootloader;
    // Listing takes the utility a moment too.
    co_await QCoro::sleepFor(100ms);
    dfulink::DfuDeviceList devices;
    if (!bootloader)
        co_return devices;
    for (dfulink::DfuDeviceFields& fields :
         dfulink::parseDfuListing(QString::fromLatin1(bootloader->listing())))
        devices.append(std::make_shared<const DemoDfuDevice>(std::move(fields), bootloader));
    co_return devices;
}

} // namespace vantrelle::demo
