#pragma once

#include "desktop/dfu_linux.h"
#include "dfu_platform_interface.h"
#include "fake_dfu_util.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrelle::firmware::testing {

// Puts a stand-in for the DFU utility first on the program search path, under the name
// the driver looks for, and installs the desktop platform that runs it. What it prints
// is set per kind of run (listing, download); the real dfu-util 0.11 captures serve as
// its output. PATH and the platform come back when the object goes.
class StandInDfuTool {
public:
    StandInDfuTool() : m_savedPath(qgetenv("PATH")) {
        EXPECT_TRUE(m_dir.isValid());
        const QString target = m_dir.filePath(QStringLiteral("dfu-util-static"));
        EXPECT_TRUE(QFile::copy(QStringLiteral(FIRMWARE_TEST_DATA_DIR "/fake-dfu-util"), target));
        QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner);
        qputenv("PATH", m_dir.path().toLocal8Bit());
        qputenv("FAKE_DFU_DIR", m_dir.path().toLocal8Bit());
        listCapture(QStringLiteral("list-none"));
        downloadCapture(QStringLiteral("download-dfuse-ok"));
        dfulink::DfuLinux::registerWith();
    }
    ~StandInDfuTool() {
        dfulink::DfuPlatform::setInstance(nullptr);
        qputenv("PATH", m_savedPath);
        qunsetenv("FAKE_DFU_DIR");
    }
    StandInDfuTool(const StandInDfuTool&) = delete;
    StandInDfuTool& operator=(const StandInDfuTool&) = delete;

    // The exact output of the real dfu-util 0.11: "list-dfuse.stdout", ...
    static QByteArray capture(const QString& fileName) {
        return dfulink::testing::FakeDfuUtil::capture(fileName);
    }

    void list(const QByteArray& out, const QByteArray& err = {}, int exit = 0) {
        replay(QStringLiteral("list"), out, err, QByteArray::number(exit));
    }
    void listCapture(const QString& name) { replayCapture(QStringLiteral("list"), name); }
    void download(const QByteArray& out, const QByteArray& err = {}, int exit = 0) {
        replay(QStringLiteral("download"), out, err, QByteArray::number(exit));
    }
    void downloadCapture(const QString& name) { replayCapture(QStringLiteral("download"), name); }

    // The argument lines of every run so far.
    QStringList runs() const {
        QFile file(m_dir.filePath(QStringLiteral("runs")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    int downloads() const {
        int count = 0;
        for (const QString& run : runs())
            count += run.startsWith(QStringLiteral("--device")) ? 1 : 0;
        return count;
    }
    // The bytes of the file the last download was given.
    QByteArray written() const {
        QFile file(m_dir.filePath(QStringLiteral("written")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    void replayCapture(const QString& kind, const QString& name) {
        replay(kind, capture(name + QStringLiteral(".stdout")),
               capture(name + QStringLiteral(".stderr")),
               capture(name + QStringLiteral(".exit")).trimmed());
    }
    void replay(const QString& kind, const QByteArray& out, const QByteArray& err,
                const QByteArray& exit) {
        write(kind + QStringLiteral(".stdout"), out);
        write(kind + QStringLiteral(".stderr"), err);
        write(kind + QStringLiteral(".exit"), exit);
    }
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QTemporaryDir m_dir;
    QByteArray m_savedPath;
};

} // namespace vantrelle::firmware::testing
