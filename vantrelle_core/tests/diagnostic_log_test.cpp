#include "vantrelle/core/diagnostic_log.h"
#include "vantrelle/core/log.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using vantrelle::CappedLogFile;
using vantrelle::DiagnosticLog;

namespace {
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

TEST(DiagnosticLog, LinesAndQtsOwnMessagesReachTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logs/console.log")); // folder made on demand
    {
        DiagnosticLog log(path);
        ASSERT_TRUE(log.file().isOpen());
        vantrelle::logLine(QStringLiteral("Failed to identify device on port COM7"));
        qWarning("QWidget: a warning of Qt's own");
    }
    vantrelle::logLine(QStringLiteral("after the log is gone")); // back on standard output

    const QList<QByteArray> lines = contents(path).split('\n');
    ASSERT_EQ(lines.size(), 3) << contents(path).toStdString(); // two lines and the last break
    EXPECT_TRUE(lines[0].endsWith(" info: Failed to identify device on port COM7")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" warning: QWidget: a warning of Qt's own")) << lines[1].toStdString();
    // Each line starts with its local time, to the millisecond.
    EXPECT_EQ(lines[0].indexOf('T'), 10) << lines[0].toStdString();
}

TEST(DiagnosticLog, ProgramLinesGoThroughQtMessageHandling) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("console.log"));
    DiagnosticLog log(path);
    // Muting the category, as QT_LOGGING_RULES would, mutes the lines everywhere.
    QLoggingCategory::setFilterRules(QStringLiteral("vantrelle.info=false"));
    vantrelle::logLine(QStringLiteral("muted"));
    QLoggingCategory::setFilterRules(QString());
    vantrelle::logLine(QStringLiteral("heard"));
    const QByteArray text = contents(path);
    EXPECT_FALSE(text.contains("muted"));
    EXPECT_TRUE(text.contains("info: heard"));
}

TEST(CappedLogFile, NeverKeepsMoreThanTwiceItsLimit) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("console.log"));
    const QString line = QString(99, QLatin1Char('x')); // 100 bytes with its line break
    {
        CappedLogFile file(path, 1000);
        for (int i = 0; i < 95; ++i)
            file.append(line);
        file.append(QStringLiteral("the last one"));
    }
    EXPECT_LE(QFileInfo(path).size(), 1000);
    EXPECT_LE(QFileInfo(path + QStringLiteral(".1")).size(), 1000);
    EXPECT_TRUE(contents(path).endsWith("the last one\n"));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".2")));

    // Reopened, it goes on where it was, and the size counts from there.
    CappedLogFile again(path, 1000);
    again.append(QStringLiteral("after a restart"));
    EXPECT_TRUE(contents(path).endsWith("the last one\nafter a restart\n"));

    // One line longer than the whole file is cut to fit.
    again.append(QString(5000, QLatin1Char('y')));
    EXPECT_LE(QFileInfo(path).size(), 1000);
}

TEST(CappedLogFile, AnUnwritablePlaceDropsLinesQuietly) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CappedLogFile file(dir.filePath(QStringLiteral("blocker/console.log")), 1000);
    EXPECT_FALSE(file.isOpen());
    file.append(QStringLiteral("nowhere to go")); // no crash, no exception
}
