#pragma once

#include "dfu_device.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace dfulink::testing {

// The device the captures were made with: alternate setting 0 of an STM32 DfuSe
// bootloader.
inline DfuDeviceFields captureDeviceFields() {
    return DfuDeviceFields{
        .vendorId = 0x0483,
        .productId = 0xdf11,
        .bcdDevice = 0x2200,
        .deviceNumber = 12,
        .configuration = 1,
        .interface = 0,
        .path = QStringLiteral("1-1.2"),
        .alternateSetting = 0,
        .name = QStringLiteral("@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg"),
        .serial = QStringLiteral("336F38613430"),
    };
}

// Whether this process can see any USB device (Linux: through sysfs or usbfs, where
// libusb looks). Containers and CI machines usually see none.
inline bool usbDevicesVisible() {
    for (const char* path : {"/sys/bus/usb/devices", "/dev/bus/usb"}) {
        const QDir dir(QString::fromLatin1(path));
        if (dir.exists() && !dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
            return true;
    }
    return false;
}

// Puts a replaying stand-in for the DFU utility on a private PATH for the life of the
// object, under the name the driver looks for. The previous PATH and working
// directory come back afterwards.
class FakeDfuUtil {
public:
    explicit FakeDfuUtil(const QString& programName = QStringLiteral("dfu-util-static"),
                         const QStringList& extraPath = {})
        : m_savedPath(qgetenv("PATH")), m_savedCwd(QDir::currentPath()) {
        EXPECT_TRUE(m_bin.isValid() && m_work.isValid());
        if (!programName.isEmpty()) {
            const QString target = m_bin.filePath(programName);
            EXPECT_TRUE(
                QFile::copy(QStringLiteral(DFULINK_TEST_DATA_DIR "/fake-dfu-util.sh"), target));
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", (QStringList{m_bin.path()} + extraPath).join(u':').toLocal8Bit());
        qputenv("FAKE_DFU_CASE", m_work.filePath(QStringLiteral("case")).toLocal8Bit());
        qputenv("FAKE_DFU_ARGS", m_work.filePath(QStringLiteral("args")).toLocal8Bit());
    }

    ~FakeDfuUtil() {
        qputenv("PATH", m_savedPath);
        qunsetenv("FAKE_DFU_CASE");
        qunsetenv("FAKE_DFU_ARGS");
        QDir::setCurrent(m_savedCwd);
    }

    FakeDfuUtil(const FakeDfuUtil&) = delete;
    FakeDfuUtil& operator=(const FakeDfuUtil&) = delete;

    // The next run prints these bytes and exits with `exit` ("KILL": dies by a signal).
    void replay(const QByteArray& out, const QByteArray& err, const QByteArray& exit) {
        write(QStringLiteral("case.stdout"), out);
        write(QStringLiteral("case.stderr"), err);
        write(QStringLiteral("case.exit"), exit);
    }

    // The next run replays a capture of the real utility ("download-dfuse-ok").
    void replayCapture(const QString& name) {
        replay(capture(name + QStringLiteral(".stdout")), capture(name + QStringLiteral(".stderr")),
               capture(name + QStringLiteral(".exit")).trimmed());
    }

    static QByteArray capture(const QString& fileName) {
        QFile file(QStringLiteral(DFULINK_TEST_DATA_DIR "/dfu-util-0.11/") + fileName);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fileName.toStdString();
        return file.readAll();
    }

    // The arguments of the last run; empty when the fake did not run.
    QStringList lastArguments() const {
        QFile file(m_work.filePath(QStringLiteral("args")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList arguments;
        for (const QByteArray& item : file.readAll().split('\0'))
            arguments.append(QString::fromUtf8(item));
        arguments.removeLast(); // after the last terminator
        return arguments;
    }

    bool ran() const { return QFile::exists(m_work.filePath(QStringLiteral("args"))); }

    // A scratch folder for images; also where relative paths are tried from.
    QString workDir() const { return m_work.path(); }

    QString writeImage(const QString& name, const QByteArray& bytes = QByteArray(64, '\x5a')) {
        write(name, bytes);
        return m_work.filePath(name);
    }

private:
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(m_work.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QTemporaryDir m_bin;
    QTemporaryDir m_work;
    QByteArray m_savedPath;
    QString m_savedCwd;
};

} // namespace dfulink::testing
