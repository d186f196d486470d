#pragma once

#include <QString>
#include <QTimer>
#include <functional>

namespace vantrelle::cli {

// How a long command keeps its user informed on standard error: on a terminal one line
// rewritten in place four times a second, into a log (a pipe, a file) a line every 2 s.
// Standard output stays for the result.
class StatusLine {
public:
    // `status` is the line to show at that moment; an empty one shows nothing.
    explicit StatusLine(std::function<QString()> status);
    // Ends a rewritten line, so that what follows starts on a line of its own.
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // Shows the status now, for a change the user should not wait for.
    void refresh();
    // A line of its own, kept above the status.
    void note(const QString& text);

private:
    std::function<QString()> m_status;
    const bool m_terminal;
    bool m_shown = false;
    QTimer m_timer;
};

} // namespace vantrelle::cli
