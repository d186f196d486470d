#pragma once

// Shared by the fuzz targets: a check that ends the run with a message (libFuzzer and the
// replay program both treat the abort as a finding), and quiet diagnostics.

#include "vantrelle/core/log.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace vantrelle::fuzz {

// The targets parse nonsense on purpose; the log lines that it causes are expected and
// would only slow the run down.
inline void silenceDiagnostics() {
    static ScopedLogSink quiet([](const QString&) {});
}

inline QByteArray bytesOf(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Takes leading bytes off the input as choices; zero once the input is used up.
class Choices {
public:
    Choices(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}

    uint8_t byte() {
        if (m_left == 0)
            return 0;
        --m_left;
        return *m_data++;
    }
    QByteArray rest() const { return bytesOf(m_data, m_left); }

private:
    const uint8_t* m_data;
    size_t m_left;
};

} // namespace vantrelle::fuzz
