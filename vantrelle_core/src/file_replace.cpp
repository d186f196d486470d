#include "vantrelle/core/file_replace.h"

namespace vantrelle {

FileWriteException::FileWriteException(const QString& path, const QString& reason)
    : RecoverableError(QStringLiteral("FileWriteException"),
                       QStringLiteral("Cannot write %1: %2").arg(path, reason)),
      m_path(path), m_reason(reason) {}

FileReplacement::FileReplacement(QString path) : m_path(std::move(path)), m_file(m_path) {
    // Unbuffered: every write reaches the system at once, so a refusal is seen where it
    // happens, with the system's own reason.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail();
}

FileReplacement::~FileReplacement() {
    if (m_file.isOpen())
        m_file.cancelWriting();
}

void FileReplacement::write(QByteArrayView bytes) {
    // A disk that fills up takes part of a write without complaint; the rest is offered
    // again, and that refusal carries the system's reason.
    while (!bytes.isEmpty()) {
        const qint64 written = m_file.write(bytes.data(), bytes.size());
        if (written <= 0)
            fail();
        bytes = bytes.sliced(written);
    }
}

void FileReplacement::commit() {
    // Emptied here on purpose: commit() overlooks a write that fails while it empties its
    // buffer, and a flush that fails leaves the old file where it was.
    if (!m_file.flush())
        fail();
    if (!m_file.commit())
        fail();
}

void FileReplacement::fail() {
    const QString reason = m_file.errorString();
    if (m_file.isOpen())
        m_file.cancelWriting();
    throw FileWriteException(m_path, reason);
}

void replaceFile(const QString& path, QByteArrayView bytes) {
    FileReplacement file(path);
    file.write(bytes);
    file.commit();
}

} // namespace vantrelle
