/*
 * Opens a path for reading only when it leads to a regular file, and returns either the open file
 * and its size or the reason it was refused.
 */
#include "vantrelle/core/regular_file.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantrelle {

namespace {
QString notARegularFile() {
    return QStringLiteral("it is not a regular file");
}
} // namespace

OpenedRegularFile openRegularFile(const QString& path) {
    OpenedRegularFile opened;
#ifdef Q_OS_UNIX
    // O_NONBLOCK makes opening a FIFO return at once instead of waiting for a writer; the file
    // type is then checked with fstat on this same descriptor.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        opened.problem = QString::fromLocal8Bit(std::strerror(errno));
        return opened;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        opened.problem = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(info.st_mode))
        opened.problem = notARegularFile();
    if (!opened.problem.isEmpty()) {
        ::close(fd);
        return opened;
    }
    auto file = std::make_unique<QFile>();
    // With AutoCloseHandle the QFile owns the descriptor once it is open; if opening fails, the
    // descriptor is closed here by hand.
    if (!file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        opened.problem = file->errorString();
        ::close(fd);
        return opened;
    }
    opened.size = info.st_size;
#else
    // On other platforms the check runs on the name before opening, with its own message for a
    // missing file.
    const QFileInfo info(path);
    if (!info.isFile()) {
        opened.problem = info.exists() ? notARegularFile() : QStringLiteral("No such file");
        return opened;
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        opened.problem = file->errorString();
        return opened;
    }
    opened.size = file->size();
#endif
    opened.file = std::move(file);
    return opened;
}

} // namespace vantrelle
