#include "tool_process.h"

#include "vantrelle/core/access_hint.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <coroutine>
#include <memory>

namespace dfulink {

ProcessException::ProcessException(QString message, QString program, QStringList arguments)
    : RecoverableError(QStringLiteral("ProcessException"),
                       message + QStringLiteral("\n  Command: ") +
                           QStringList(QStringList{program} + arguments).join(u' ')),
      m_program(std::move(program)), m_arguments(std::move(arguments)) {}

QString resolveTool(const QString& toolName, const QStringList& fallbacks) {
#ifdef Q_OS_WIN
    // Windows starts a bare program name from the current folder first: the utility that
    // ships with the program is named by its absolute path, and nothing else is run.
    const QString folder = QCoreApplication::applicationDirPath();
    const QString shipped = QStandardPaths::findExecutable(toolName, {folder});
    return shipped.isEmpty() ? QDir(folder).filePath(toolName + QStringLiteral(".exe")) : shipped;
#else
    QString found = QStandardPaths::findExecutable(toolName);
    for (qsizetype i = 0; found.isEmpty() && i < fallbacks.size(); ++i)
        found = QStandardPaths::findExecutable(fallbacks.at(i));
    return found.isEmpty() ? toolName : found;
#endif
}

QString ToolExit::usbAccessHint(const QString& usbId) const {
    const QString errors = QString::fromUtf8(standardError);
    if (!errors.contains(u"LIBUSB_ERROR_ACCESS"))
        return {};
    // dfu-util: "Cannot open DFU device 0483:df11 found on devnum 5 (LIBUSB_ERROR_ACCESS)"
    static const QRegularExpression device(
        QStringLiteral("Cannot open DFU device ([0-9A-Fa-f]{4}:[0-9A-Fa-f]{4})"));
    const QRegularExpressionMatch named = device.match(errors);
    QString id = named.hasMatch() ? named.captured(1).toLower() : usbId;
    if (id.isEmpty())
        id = QStringLiteral("in DFU mode");
    return vantrelle::usbAccessHint(id);
}

QString ToolExit::failureText(const QString& lead, const QString& usbId) const {
    QString text = lead + QString::fromUtf8(standardError);
    if (const QString hint = usbAccessHint(usbId); !hint.isEmpty()) {
        if (!text.endsWith(u'\n'))
            text += u'\n';
        text += hint;
    }
    return text;
}

namespace {

// Follows one QProcess through its life for one waiting coroutine. QCoro's process
// helpers neither notice a failed start nor wait without a default limit, so this
// listens to the signals itself. The waiter is resumed from the event loop, never from
// inside a QProcess signal, so it may delete the process once it is done.
class ProcessWatch {
public:
    enum class Phase { Starting, Running, FailedToStart, Finished };

    explicit ProcessWatch(QProcess* process) : m_process(process) {
        QObject::connect(process, &QProcess::started, process, [this] { moveTo(Phase::Running); });
        QObject::connect(process, &QProcess::errorOccurred, process,
                         [this](QProcess::ProcessError error) {
                             if (error == QProcess::FailedToStart && m_phase == Phase::Starting)
                                 moveTo(Phase::FailedToStart);
                         });
        QObject::connect(process, &QProcess::finished, process,
                         [this] { moveTo(Phase::Finished); });
    }
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    Phase phase() const { return m_phase; }

    struct Awaiter {
        ProcessWatch* watch;
        bool (*done)(Phase);

        bool await_ready() const { return done(watch->m_phase); }
        void await_suspend(std::coroutine_handle<> handle) {
            watch->m_waiter = handle;
            watch->m_done = done;
        }
        void await_resume() const {}
    };

    // co_await watch.until(predicate): suspends until predicate(phase) holds.
    Awaiter until(bool (*done)(Phase)) { return Awaiter{this, done}; }

private:
    void moveTo(Phase phase) {
        m_phase = phase;
        if (m_waiter && m_done(m_phase)) {
            const auto waiter = std::exchange(m_waiter, nullptr);
            QMetaObject::invokeMethod(
                m_process, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
    }

    QProcess* m_process;
    Phase m_phase = Phase::Starting;
    std::coroutine_handle<> m_waiter;
    bool (*m_done)(Phase) = nullptr;
};

struct DeleteLater {
    void operator()(QObject* object) const {
        // The handlers point into the coroutine frame, which is gone by now.
        object->disconnect();
        object->deleteLater();
    }
};

} // namespace

void appendKeepingEnd(QByteArray& kept, const QByteArray& piece, qsizetype limit) {
    if (piece.size() >= limit) {
        kept = piece.right(limit);
        return;
    }
    kept += piece;
    // Up to twice the limit is allowed to pile up before the front goes in one move.
    if (kept.size() > 2 * limit)
        kept.remove(0, kept.size() - limit);
}

QCoro::Task<ToolExit> runTool(QString program, QStringList arguments,
                              std::function<void(const QByteArray&)> onOutput) {
    const std::unique_ptr<QProcess, DeleteLater> process(new QProcess);
    ProcessWatch watch(process.get());
    ToolExit result;

    // Reading as the pipes fill keeps them from blocking the utility and keeps memory
    // bounded by what the caller decides to keep.
    QObject::connect(process.get(), &QProcess::readyReadStandardOutput, process.get(),
                     [&process, &onOutput] { onOutput(process->readAllStandardOutput()); });
    const auto takeError = [&process, &result] {
        appendKeepingEnd(result.standardError, process->readAllStandardError(),
                         ToolExit::kMaxStandardError);
    };
    QObject::connect(process.get(), &QProcess::readyReadStandardError, process.get(), takeError);

    process->setStandardInputFile(QProcess::nullDevice());
    process->start(program, arguments, QIODevice::ReadOnly);

    co_await watch.until(
        [](ProcessWatch::Phase phase) { return phase != ProcessWatch::Phase::Starting; });
    if (watch.phase() == ProcessWatch::Phase::FailedToStart)
        throw ProcessException(process->errorString(), program, arguments);

    co_await watch.until(
        [](ProcessWatch::Phase phase) { return phase == ProcessWatch::Phase::Finished; });

    // QProcess drains the pipes before it reports the exit, but whatever is still
    // buffered belongs to this run too.
    const QByteArray restOut = process->readAllStandardOutput();
    if (!restOut.isEmpty())
        onOutput(restOut);
    takeError();
    if (result.standardError.size() > ToolExit::kMaxStandardError)
        result.standardError.remove(0, result.standardError.size() - ToolExit::kMaxStandardError);

    result.crashed = process->exitStatus() == QProcess::CrashExit;
    result.exitCode = process->exitCode();
    process->disconnect();
    co_return result;
}

} // namespace dfulink
