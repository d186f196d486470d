/*
 * Keeps every Qt message in a size-capped file and sends the program's own log lines to standard
 * output. DiagnosticLog publishes its file and the previous Qt handler through globals guarded by
 * a mutex, installs handleMessage, then points logLine at the "vantrelle" category. handleMessage
 * can run on any thread: it copies both globals under the lock, writes one stamped line per
 * message to the file, and passes the message on as its category requires. The destructor undoes
 * these steps in reverse order.
 */
#include "vantrelle/core/diagnostic_log.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <cstdio>

// Info is the lowest enabled level for this category, so the qCInfo lines that logLine produces
// are printed by default.
Q_LOGGING_CATEGORY(vantrelleDiagnostics, "vantrelle", QtInfoMsg)

namespace vantrelle {

CappedLogFile::CappedLogFile(QString path, qint64 maxBytes)
    : m_path(std::move(path)), m_maxBytes(maxBytes), m_file(m_path) {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    openForAppend();
}

bool CappedLogFile::isOpen() const {
    const std::lock_guard lock(m_mutex);
    return m_file.isOpen();
}

bool CappedLogFile::openForAppend() {
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

void CappedLogFile::append(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    const std::lock_guard lock(m_mutex);
    if (!m_file.isOpen())
        return;
    // An empty file is never rotated, so a single oversized line is cut further down instead of
    // rotating forever. With the 1 MiB default, a file at 1048500 bytes plus a 100-byte line gives
    // 1048600 > 1048576, so the file rotates first.
    if (m_file.size() > 0 && m_file.size() + bytes.size() > m_maxBytes) {
        m_file.close();
        const QString previous = m_path + QStringLiteral(".1");
        QFile::remove(previous);
        QFile::rename(m_path, previous);
        QFile::remove(m_path); // when the rename failed: start afresh all the same
        if (!openForAppend())
            return;
    }
    // A single line longer than the whole file is cut; nothing is worth more than that.
    m_file.write(bytes.first(std::min<qsizetype>(bytes.size(), m_maxBytes)));
    m_file.flush(); // a crash must not take the lines that led to it
}

namespace {

std::mutex g_routingMutex;
std::shared_ptr<CappedLogFile> g_file;
QtMessageHandler g_previousHandler = nullptr;

const char* levelName(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "message";
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    std::shared_ptr<CappedLogFile> file;
    QtMessageHandler previous = nullptr;
    {
        const std::lock_guard lock(g_routingMutex);
        file = g_file;
        previous = g_previousHandler;
    }
    // Lines from logLine arrive in the "vantrelle" category, and their file line shows only the
    // time and level. Other categories except "default" add their name, giving "<time> <level>
    // <category>: <text>".
    const bool ours = context.category && qstrcmp(context.category, "vantrelle") == 0;
    if (file) {
        QString line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) +
                       QLatin1Char(' ') + QLatin1String(levelName(type));
        if (!ours && context.category && qstrcmp(context.category, "default") != 0)
            line += QLatin1Char(' ') + QLatin1String(context.category);
        file->append(line + QStringLiteral(": ") + message);
    }
    if (ours) {
        // Where the program's diagnostic lines have always gone.
        const QByteArray bytes = message.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
        std::fflush(stdout);
#ifndef Q_OS_WIN
        return; // the platform's handler would print it a second time, on standard error
#endif
    }
    if (previous)
        previous(type, context, message);
}

} // namespace

DiagnosticLog::DiagnosticLog(const QString& filePath, qint64 maxFileBytes)
    : m_file(std::make_shared<CappedLogFile>(filePath, maxFileBytes)) {
    {
        const std::lock_guard lock(g_routingMutex);
        // The file is published before the handler is installed, so the first routed message
        // already has a place to go.
        g_file = m_file;
    }
    QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    {
        const std::lock_guard lock(g_routingMutex);
        g_previousHandler = previous;
    }
    m_sink.emplace([](const QString& line) { qCInfo(vantrelleDiagnostics).noquote() << line; });
}

DiagnosticLog::~DiagnosticLog() {
    // The sink is reset first, so logLine returns to its earlier target before the handler it
    // relies on is removed.
    m_sink.reset();
    QtMessageHandler previous = nullptr;
    {
        const std::lock_guard lock(g_routingMutex);
        previous = g_previousHandler;
    }
    qInstallMessageHandler(previous);
    const std::lock_guard lock(g_routingMutex);
    g_file.reset();
    g_previousHandler = nullptr;
}

} // namespace vantrelle
