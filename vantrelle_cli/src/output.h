#pragma once

#include <QString>

namespace vantrelle::cli {

// Standard output and error, written through at once: a script reading the lines of a
// watch sees each reading as it comes, not when a buffer fills.
class Output {
public:
    // False once standard output can no longer be written (a reader such as `head` has
    // gone); the caller stops producing instead of dying of SIGPIPE mid-command.
    static bool out(const QString& text);
    static void err(const QString& text);
};

} // namespace vantrelle::cli
