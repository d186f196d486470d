#include "dfu_desktop.h"

#include "desktop/dfu_device_desktop.h"
#include "desktop/tool_process.h"
#include "vantrelle/core/log.h"

#include <QRegularExpression>

namespace dfulink {

DfuDesktop::DfuDesktop(QString toolName, QStringList fallbackToolNames)
    : m_toolName(std::move(toolName)), m_fallbackToolNames(std::move(fallbackToolNames)) {}

namespace {

const QRegularExpression& listingPattern() {
    static const QRegularExpression pattern(
        QString::fromLatin1(
            R"re(Found DFU: \[(\w{4}):(\w{4})\] ver=(\w{4}), devnum=(\d+), cfg=(\d+), )re"
            R"re(intf=(\d+), path="([^"]*)", alt=(\d+), name="([^"]*)", serial="([^"]*)")re"),
        QRegularExpression::MultilineOption);
    return pattern;
}

} // namespace

QList<DfuDeviceFields> parseDfuListing(const QString& output) {
    QList<DfuDeviceFields> devices;
    auto matches = listingPattern().globalMatch(output);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // \w also lets letters past f and "_" through, and a decimal field may not
        // fit an int; such a line does not describe a device we could address.
        bool ok[7] = {};
        DfuDeviceFields fields;
        fields.vendorId = match.capturedView(1).toUShort(&ok[0], 16);
        fields.productId = match.capturedView(2).toUShort(&ok[1], 16);
        fields.bcdDevice = match.capturedView(3).toUShort(&ok[2], 16);
        fields.deviceNumber = match.capturedView(4).toInt(&ok[3]);
        fields.configuration = match.capturedView(5).toInt(&ok[4]);
        fields.interface = match.capturedView(6).toInt(&ok[5]);
        fields.path = match.captured(7);
        fields.alternateSetting = match.capturedView(8).toInt(&ok[6]);
        fields.name = match.captured(9);
        fields.serial = match.captured(10);
        if (std::find(std::begin(ok), std::end(ok), false) != std::end(ok)) {
            vantrelle::logLine(QStringLiteral("Skipping a DFU listing line with unreadable "
                                              "numbers: ") +
                               match.captured(0));
            continue;
        }
        devices.append(std::move(fields));
    }
    return devices;
}

QCoro::Task<DfuDeviceList> DfuDesktop::getDevices() {
    // Copied before the first suspension: the coroutine does not touch `this` later.
    const QString toolName = m_toolName;
    const QStringList fallbacks = m_fallbackToolNames;

    const QString program = resolveTool(toolName, fallbacks);
    const QStringList arguments{QStringLiteral("-l")};
    QByteArray output;
    bool cut = false;
    const ToolExit exit =
        co_await runTool(program, arguments, [&output, &cut](const QByteArray& piece) {
            if (output.size() + piece.size() <= kMaxListingBytes) {
                output += piece;
            } else if (!cut) {
                cut = true;
                output += QByteArrayView(piece).first(kMaxListingBytes - output.size());
                output.truncate(output.lastIndexOf('\n') + 1); // no half line
            }
        });
    if (!exit.succeeded())
        throw vantrelle::GenericException(
            exit.failureText(QStringLiteral("Failed to get device list. ")));
    if (cut)
        vantrelle::logLine(QStringLiteral("The DFU listing was longer than %1 bytes; only its "
                                          "first complete lines were read.")
                               .arg(kMaxListingBytes));
    // The utility leaves a device it may not open out of its listing and still succeeds:
    // say why a pad in its bootloader may be missing.
    if (const QString hint = exit.usbAccessHint(); !hint.isEmpty())
        vantrelle::logLine(hint);

    DfuDeviceList devices;
    for (DfuDeviceFields& fields : parseDfuListing(QString::fromUtf8(output)))
        devices.append(
            std::make_shared<const DfuDeviceDesktop>(std::move(fields), toolName, fallbacks));
    co_return devices;
}

} // namespace dfulink
