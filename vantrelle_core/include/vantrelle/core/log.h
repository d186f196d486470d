#pragma once

#include <QString>
#include <functional>

namespace vantrelle {

// One line per event on the diagnostic output (standard output). No levels, no file.
void logLine(const QString& line);

// Routes log lines elsewhere while alive (tests read what was logged). Not nestable
// across threads; everything here runs on the one logic thread anyway.
class ScopedLogSink {
public:
    explicit ScopedLogSink(std::function<void(const QString&)> sink);
    ~ScopedLogSink();
    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;

private:
    std::function<void(const QString&)> m_previous;
};

} // namespace vantrelle
