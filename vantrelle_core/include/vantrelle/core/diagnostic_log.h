#pragma once

#include "vantrelle/core/log.h"

#include <QFile>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace vantrelle {

// A log file that never grows past `maxBytes`: when the next line would pass the limit,
// the file moves to "<path>.1" (replacing the one before) and a new one starts, so at
// most twice the limit is ever kept. Lines may come from any thread.
class CappedLogFile {
public:
    CappedLogFile(QString path, qint64 maxBytes);
    CappedLogFile(const CappedLogFile&) = delete;
    CappedLogFile& operator=(const CappedLogFile&) = delete;

    const QString& path() const { return m_path; }
    // Whether the file could be opened; lines are dropped when it could not.
    bool isOpen() const;
    void append(const QString& line);

private:
    bool openForAppend();

    const QString m_path;
    const qint64 m_maxBytes;
    mutable std::mutex m_mutex;
    QFile m_file;
};

// The diagnostic output of a windowed program, while alive. logLine() goes through Qt's
// message handling (category "vantrelle"), so it reaches whatever a platform does with
// a program's messages: standard output as before, and on Windows, where a GUI program
// has none, the debugger's log as well. Every message, Qt's own included, is also kept in
// a size-capped file. Create it once, on the UI thread, after the QCoreApplication.
class DiagnosticLog {
public:
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    explicit DiagnosticLog(const QString& filePath, qint64 maxFileBytes = kMaxFileBytes);
    ~DiagnosticLog();
    DiagnosticLog(const DiagnosticLog&) = delete;
    DiagnosticLog& operator=(const DiagnosticLog&) = delete;

    const CappedLogFile& file() const { return *m_file; }

private:
    std::shared_ptr<CappedLogFile> m_file;
    std::optional<ScopedLogSink> m_sink;
};

} // namespace vantrelle
