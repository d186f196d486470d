#pragma once

#include <QFile>
#include <QString>
#include <memory>

namespace vantrelle {

// A file named from outside (a user's choice, an entry of a folder anyone may write to)
// opened for reading, or why it was not.
struct OpenedRegularFile {
    // Open for reading; null when the file was refused.
    std::unique_ptr<QFile> file;
    // The size it had once open.
    qint64 size = 0;
    // The system's reason ("No such file or directory"), or "it is not a regular file".
    QString problem;
};

// Opens `path` without waiting (opening a FIFO for reading waits for a writer) and keeps
// it only when what the name leads to is a regular file once open: a device (/dev/zero, a
// link to it) never ends, a FIFO may never answer. Checked on the open file, so the name
// cannot be swapped between the check and the read.
OpenedRegularFile openRegularFile(const QString& path);

} // namespace vantrelle
