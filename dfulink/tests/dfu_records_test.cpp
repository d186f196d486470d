/*
 * These tests check the two plain records: DfuDevice's text form, and DfuProgressUpdate's initial
 * state, copyWith and text form. RecordOnlyDevice supplies a download that finishes at once, so a
 * DfuDevice can be built from fields alone. The text forms pad identifiers and write progress as a
 * real number.
 */
#include "dfu_device.h"
#include "dfu_progress_update.h"

#include "run_task.h"

#include <gtest/gtest.h>

namespace dfulink {
namespace {

class RecordOnlyDevice : public DfuDevice {
public:
    using DfuDevice::DfuDevice;
    // Completes at once without calling the callback; only the record part is tested.
    QCoro::Task<> download(QString, quint32, DfuProgressCallback) const override { co_return; }
};

TEST(DfuDeviceTest, TextFormPadsIdentifiersToFourLowercaseHexDigits) {
    const RecordOnlyDevice device(DfuDeviceFields{
        .vendorId = 0x0a5c,
        .productId = 0xDF11,
        .bcdDevice = 0x22A0,
        .deviceNumber = 12,
        .configuration = 1,
        .interface = 0,
        .path = QStringLiteral("1-1.2"),
        .alternateSetting = 3,
        .name = QStringLiteral("@Internal Flash  /0x08000000/04*016Kg"),
        .serial = QStringLiteral("336F38613430"),
    });
    // Identifiers are padded to four lowercase digits (0x0a5c gives 0a5c, 0xDF11 gives df11),
    // while path, name and serial are quoted and the serial keeps its case.
    EXPECT_EQ(device.toString(),
              QStringLiteral("DfuDevice{vendorId: 0a5c, productId: df11, bcdDevice: 22a0, "
                             "deviceNumber: 12, configuration: 1, interface: 0, path: \"1-1.2\", "
                             "alternateSetting: 3, name: \"@Internal Flash  "
                             "/0x08000000/04*016Kg\", serial: \"336F38613430\"}"));
}

TEST(DfuProgressUpdateTest, StartsAtInitBeforeAnyOutput) {
    const auto initial = DfuProgressUpdate::initial();
    EXPECT_EQ(initial.step(), 0);
    EXPECT_EQ(initial.stepName(), QStringLiteral("Init"));
    EXPECT_EQ(initial.message(), QStringLiteral("Calling dfu-util..."));
    EXPECT_EQ(initial.stepProgress(), 0.0);
    EXPECT_EQ(initial.totalSteps(), 3);
}

TEST(DfuProgressUpdateTest, CopyWithKeepsStepAndProgressAndReplacesTheMessage) {
    const DfuProgressUpdate erase(1, QStringLiteral("Erase"), QStringLiteral("bar"), 0.4);
    // copyWith returns a new update; the next check shows the original keeps its message.
    const auto copy = erase.copyWith(QStringLiteral("Erase    done."));
    EXPECT_EQ(copy,
              DfuProgressUpdate(1, QStringLiteral("Erase"), QStringLiteral("Erase    done."), 0.4));
    EXPECT_EQ(erase.message(), QStringLiteral("bar"));
}

TEST(DfuProgressUpdateTest, TextFormWritesProgressAsARealNumberAndLeavesOutTheMessage) {
    struct Case {
        DfuProgressUpdate update;
        const char* text;
    };
    // Progress always has a decimal point, as 0.0 and 1.0 show, while 0.07 keeps its two digits;
    // the message never appears in the text.
    const Case cases[] = {
        {DfuProgressUpdate::initial(),
         "DfuProgressUpdate{step: 0, stepName: Init, stepProgress: 0.0, totalSteps: 3}"},
        {DfuProgressUpdate(1, QStringLiteral("Erase"), QStringLiteral("x"), 0.4),
         "DfuProgressUpdate{step: 1, stepName: Erase, stepProgress: 0.4, totalSteps: 3}"},
        {DfuProgressUpdate(2, QStringLiteral("Download"), QStringLiteral("x"), 1.0),
         "DfuProgressUpdate{step: 2, stepName: Download, stepProgress: 1.0, totalSteps: 3}"},
        {DfuProgressUpdate(2, QStringLiteral("Download"), QStringLiteral("x"), 0.07),
         "DfuProgressUpdate{step: 2, stepName: Download, stepProgress: 0.07, totalSteps: 3}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.update.toString(), QString::fromUtf8(c.text));
}

} // namespace
} // namespace dfulink
