#include "dfu_device_desktop.h"

#include "desktop/dfu_progress_tracker.h"
#include "desktop/output_line_splitter.h"
#include "desktop/tool_process.h"

#include <QFileInfo>
#include <exception>

namespace dfulink {

DfuDeviceDesktop::DfuDeviceDesktop(DfuDeviceFields fields, QString toolName,
                                   QStringList fallbackToolNames)
    : DfuDevice(std::move(fields)), m_toolName(std::move(toolName)),
      m_fallbackToolNames(std::move(fallbackToolNames)) {}

QStringList DfuDeviceDesktop::downloadArguments(const QString& file, quint32 address) const {
    return QStringList{
        QStringLiteral("--device"),
        QStringLiteral(",%1:%2").arg(QString::number(vendorId(), 16),
                                     QString::number(productId(), 16)),
        QStringLiteral("--cfg"),
        QString::number(configuration()),
        QStringLiteral("--intf"),
        QString::number(interface()),
        QStringLiteral("--alt"),
        QString::number(alternateSetting()),
        QStringLiteral("--dfuse-address"),
        QStringLiteral("0x%1").arg(address, 8, 16, QLatin1Char('0')),
        QStringLiteral("--download"),
        file,
    };
}

namespace {

// Everything one download reads from the utility. It outlives the wait for the process
// because it lives in the coroutine frame.
struct DownloadOutput {
    OutputLineSplitter splitter;
    DfuProgressTracker tracker;
    DfuProgressCallback onProgress;
    // The caller's callback may throw; the utility cannot be stopped half-way, so the
    // first error is kept, later reports are dropped, and the error ends the download
    // once the utility has exited.
    std::exception_ptr callbackError;

    void takeLine(const QString& line) {
        const DfuProgressUpdate& update = tracker.advance(line);
        if (callbackError || !onProgress)
            return;
        try {
            onProgress(update);
        } catch (...) {
            callbackError = std::current_exception();
        }
    }
};

} // namespace

QCoro::Task<> DfuDeviceDesktop::download(QString file, quint32 address,
                                         DfuProgressCallback onProgress) const {
    // Copied before the first suspension: the coroutine does not touch `this` later.
    const QString program = resolveTool(m_toolName, m_fallbackToolNames);
    const QStringList arguments = downloadArguments(file, address);
    const QString usbId = toHex4(vendorId()) + u':' + toHex4(productId());

    // A directory is no image either.
    if (!QFileInfo(file).isFile())
        throw vantrelle::GenericException(QStringLiteral("File does not exist: ") + file);

    DownloadOutput output;
    output.onProgress = std::move(onProgress);
    const auto takeLine = [&output](const QString& line) { output.takeLine(line); };

    const ToolExit exit =
        co_await runTool(program, arguments, [&output, &takeLine](const QByteArray& piece) {
            output.splitter.feed(piece, takeLine);
        });
    output.splitter.finish(takeLine);

    if (output.callbackError)
        std::rethrow_exception(output.callbackError);
    if (!exit.succeeded())
        throw vantrelle::GenericException(
            exit.failureText(QStringLiteral("Failed to download firmware to device. Error: "), usbId));
    if (!output.tracker.current().message().contains(u"File downloaded successfully"))
        throw vantrelle::GenericException(QStringLiteral("Failed to download firmware to device."));
}

} // namespace dfulink
