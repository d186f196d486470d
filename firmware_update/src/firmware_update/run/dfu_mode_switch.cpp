/*
 * Switches a pad into its bootloader and picks out the DFU device it becomes by comparing two
 * device listings: one taken before the pad is opened, one after a fixed wait. A failure from the
 * open, the jump, the wait or the second listing is caught and held, so the pad is closed on every
 * path after the first listing. A failed close is only logged, and any held failure is rethrown
 * afterwards.
 */
#include "firmware_update/run/dfu_mode_switch.h"

#include "dfu_platform_interface.h"
#include "vantrelle/core/errors.h"
#include "vantrelle/core/log.h"

#include <algorithm>
#include <exception>
#include <qcoro/qcorotimer.h>

namespace vantrelle::firmware {

namespace {

// Returns the first device in `after` at alternate setting 0 whose fields match no device in
// `before`, or null. For example, with before holding A and after holding A and B, it gives B.
std::shared_ptr<const dfulink::DfuDevice> firstNewDevice(const dfulink::DfuDeviceList& before,
                                                         const dfulink::DfuDeviceList& after) {
    for (const auto& candidate : after) {
        if (candidate->alternateSetting() != 0)
            continue;
        const bool listedBefore =
            std::any_of(before.begin(), before.end(), [&candidate](const auto& earlier) {
                return earlier->fields() == candidate->fields();
            });
        if (!listedBefore)
            return candidate;
    }
    return nullptr;
}

} // namespace

QCoro::Task<std::shared_ptr<const dfulink::DfuDevice>>
switchToDfuMode(std::shared_ptr<devices::StepboxDevice> pad, std::chrono::milliseconds wait) {
    // Listed before the pad is opened, so a device already in DFU mode is not taken for the pad.
    const dfulink::DfuDeviceList before = co_await dfulink::Dfu::getDevices();

    std::shared_ptr<const dfulink::DfuDevice> found;
    std::exception_ptr failure;
    try {
        if (!co_await pad->open())
            throw GenericException(QStringLiteral("Failed to open communication with the device!"));
        co_await pad->jumpToBootloader();
        // One wait and one look: a pad that is not there by then is not coming.
        co_await QCoro::sleepFor(wait);
        const dfulink::DfuDeviceList after = co_await dfulink::Dfu::getDevices();
        found = firstNewDevice(before, after);
        if (!found)
            throw GenericException(QStringLiteral("Failed to jump into DFU mode"));
    } catch (...) {
        failure = std::current_exception();
    }

    try {
        co_await pad->close();
    } catch (const RecoverableError& error) {
        // The pad has left for its bootloader; its old link going down with it is expected.
        logLine(QStringLiteral("Closing the pad after the jump to its bootloader failed: ") +
                error.toString());
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return found;
}

} // namespace vantrelle::firmware
