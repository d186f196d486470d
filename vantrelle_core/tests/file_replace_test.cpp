/*
 * replaceFile and FileReplacement either put the new contents in place whole or leave the old file
 * as it was, and in both cases no other file remains in the folder. A failure is a
 * FileWriteException that carries the path and the system's reason. On Unix, a per-process file
 * size limit makes a write run out of room part-way through.
 */
#include "vantrelle/core/file_replace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

#ifdef Q_OS_UNIX
#include "file_size_limit.h"
#include <cerrno>
#include <cstring>
#endif

namespace vantrelle {
namespace {

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST(FileReplaceTest, ReplacesTheFileWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    replaceFile(path, "first");
    replaceFile(path, "second, longer");
    EXPECT_EQ(contentsOf(path), QByteArray("second, longer"));
    // Listing the folder shows that neither replacement left a temporary file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("state.json")});
}

TEST(FileReplaceTest, AFileThatCannotBeCreatedIsAWriteFailureNamingIt) {
    QTemporaryDir dir;
    // The folder does not exist, so the file cannot be created.
    const QString path = dir.filePath(QStringLiteral("missing-folder/firmware.bin"));
    try {
        replaceFile(path, "image");
        FAIL() << "no failure";
    } catch (const FileWriteException& error) {
        EXPECT_EQ(error.path(), path);
        EXPECT_FALSE(error.reason().isEmpty());
        EXPECT_EQ(error.toString(),
                  QStringLiteral("FileWriteException: Cannot write ") + path +
                      QStringLiteral(": ") + error.reason());
    }
}

TEST(FileReplaceTest, AReplacementDroppedBeforeCommitLeavesTheOldFileAndNoOther) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.json"));
    replaceFile(path, "old");
    {
        // The replacement is written but dropped without a commit, so its destruction must discard
        // the new contents.
        FileReplacement replacement(path);
        replacement.write("new but never committed");
    }
    EXPECT_EQ(contentsOf(path), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("backup.json")});
}

#ifdef Q_OS_UNIX
// The disk fills up part-way through (the process may write no more than 40,000 bytes to
// any file): the write must be reported, and the old file must stay, not a cut one.
TEST(FileReplaceTest, ADiskThatFillsUpMidWayIsReportedAndKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("firmware.bin"));
    replaceFile(path, "last good image");

    std::optional<QString> failure;
    {
        // The limit holds only inside this block, so the reads and the folder listing below run
        // without it.
        const testing::FileSizeLimit diskFull(40000);
        try {
            // 51,200 bytes overshoot the 40,000-byte limit, so the write fails with EFBIG part-way
            // through.
            replaceFile(path, QByteArray(51200, 'x'));
        } catch (const FileWriteException& error) {
            failure = error.toString();
        }
    }

    ASSERT_TRUE(failure) << "a cut file was reported as written";
    // The system's own reason, not a guess.
    EXPECT_EQ(*failure, QStringLiteral("FileWriteException: Cannot write ") + path +
                            QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(contentsOf(path), QByteArray("last good image"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("firmware.bin")});
}
#endif

} // namespace
} // namespace vantrelle
