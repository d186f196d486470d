/*
 * Polls a status callback from a QTimer, which fires only while a Qt event loop runs, and writes
 * the line to standard error. On a terminal the same line is redrawn with a carriage return and
 * erase-to-end; elsewhere a full line is appended each time. m_shown marks an unfinished redrawn
 * line, so notes and destruction start on a clean line.
 */
#include "status_line.h"

#include "output.h"

#include <unistd.h>

namespace vantrelle::cli {

StatusLine::StatusLine(std::function<QString()> status)
    : m_status(std::move(status)), m_terminal(::isatty(STDERR_FILENO) == 1) {
    m_timer.setInterval(m_terminal ? 250 : 2000);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { refresh(); });
    m_timer.start();
}

StatusLine::~StatusLine() {
    if (m_terminal && m_shown)
        Output::err(QStringLiteral("\n"));
}

void StatusLine::refresh() {
    const QString line = m_status();
    if (line.isEmpty())
        return;
    // Carriage return goes to the line's start, and ESC[K erases whatever is left of a longer
    // previous status.
    Output::err(m_terminal ? QStringLiteral("\r") + line + QStringLiteral("\x1b[K")
                           : line + QLatin1Char('\n'));
    m_shown = true;
}

void StatusLine::note(const QString& text) {
    // A redrawn status is erased first; the note then ends with a line feed, so the next status
    // starts below it.
    Output::err((m_terminal && m_shown ? QStringLiteral("\r\x1b[K") : QString()) + text +
                QLatin1Char('\n'));
    m_shown = false;
}

} // namespace vantrelle::cli
