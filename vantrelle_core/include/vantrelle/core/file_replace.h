#pragma once

#include "vantrelle/core/errors.h"

#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

namespace vantrelle {

// A file could not be written; the message names the file and the system's reason
// ("Cannot write /path/x: No space left on device").
class FileWriteException : public RecoverableError {
public:
    FileWriteException(const QString& path, const QString& reason);

    const QString& path() const noexcept { return m_path; }
    const QString& reason() const noexcept { return m_reason; }

private:
    QString m_path;
    QString m_reason;
};

// A file replaced in one atomic move once everything written to it has reached the disk:
// until commit() the old file (if any) stays as it was, and a replacement that is dropped
// without commit() leaves nothing behind.
//
// Every program writes the files it replaces through this: QSaveFile::commit() alone can
// report success after its final flush failed (Qt 6.4, a full disk), and would put a cut
// file in place of a good one.
class FileReplacement {
public:
    // Opens the replacement beside `path`; throws FileWriteException when it cannot.
    explicit FileReplacement(QString path);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Appends `bytes`; throws FileWriteException when the system refuses them.
    void write(QByteArrayView bytes);
    // Flushes, checks and moves the file into place; throws FileWriteException on any
    // failure, and the old file then stays.
    void commit();

    const QString& path() const { return m_path; }

private:
    [[noreturn]] void fail();

    QString m_path;
    QSaveFile m_file;
};

// Replaces the file at `path` with `bytes` through a FileReplacement; throws
// FileWriteException naming the file and the reason.
void replaceFile(const QString& path, QByteArrayView bytes);

} // namespace vantrelle
