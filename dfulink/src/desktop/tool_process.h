#pragma once

#include "vantrelle/core/errors.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

namespace dfulink {

// The utility could not be started (not found, not executable). The message is the
// platform's own start error, with the command for context.
class ProcessException : public vantrelle::RecoverableError {
public:
    ProcessException(QString message, QString program, QStringList arguments);

    const QString& program() const { return m_program; }
    const QStringList& arguments() const { return m_arguments; }

private:
    QString m_program;
    QStringList m_arguments;
};

// Where `toolName` lives on the program search path, else the first of `fallbacks`
// that does. Nothing found gives `toolName` back unchanged, so that starting it fails
// with the platform's own error. On Windows only the program's own folder is looked in,
// and the result is always an absolute path there.
QString resolveTool(const QString& toolName, const QStringList& fallbacks);

struct ToolExit {
    // Error text is shown to the user and ends up in failure messages; a tool that floods
    // its error output must not grow memory without bound. The end is what is kept: that is
    // where a tool says why it gave up.
    static constexpr qsizetype kMaxStandardError = 64 * 1024;

    int exitCode = 0;
    bool crashed = false;
    QByteArray standardError; // at most the last kMaxStandardError bytes

    bool succeeded() const { return !crashed && exitCode == 0; }
    // What the user can do when the utility says the system refused it the USB device
    // (libusb's access error); empty otherwise. `usbId` ("0483:df11") names the device
    // when the output does not.
    QString usbAccessHint(const QString& usbId = {}) const;
    // "<lead><error output>", followed by the access hint on a line of its own when
    // there is one.
    QString failureText(const QString& lead, const QString& usbId = {}) const;
};

// Runs `program` with `arguments` (never through a shell), hands every piece of its
// standard output to `onOutput` as it arrives and collects the end of its standard error.
// Completes once the process has exited and both outputs are read to their end; there
// is no time limit, the utility may run for minutes. `onOutput` must not throw.
QCoro::Task<ToolExit> runTool(QString program, QStringList arguments,
                              std::function<void(const QByteArray&)> onOutput);

// Appends `piece` to `kept`, keeping only its last `limit` bytes. Trims in large steps, so
// a stream of small pieces costs linear time.
void appendKeepingEnd(QByteArray& kept, const QByteArray& piece, qsizetype limit);

} // namespace dfulink
