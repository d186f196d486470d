/*
 * Sends each log line to the current sink, or straight to standard output when none is set.
 */
#include "vantrelle/core/log.h"

#include <cstdio>

namespace vantrelle {
namespace {
std::function<void(const QString&)>& currentSink() {
    // A function-local static is built on first use, so logging works even during static
    // initialization.
    static std::function<void(const QString&)> sink;
    return sink;
}
} // namespace

void logLine(const QString& line) {
    if (auto& sink = currentSink()) {
        sink(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The old sink is kept and put back on destruction, so sinks nest when they are destroyed in
// reverse order.
ScopedLogSink::ScopedLogSink(std::function<void(const QString&)> sink)
    : m_previous(std::exchange(currentSink(), std::move(sink))) {}

ScopedLogSink::~ScopedLogSink() {
    currentSink() = std::move(m_previous);
}

} // namespace vantrelle
