#include "console/common/persisted_store.h"

#include "run_task.h"
#include "vantrelle/core/log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#ifdef Q_OS_LINUX
#include "file_size_limit.h"
#endif

using namespace vantrelle::console;
using vantrelle::testing::spinFor;
using vantrelle::testing::spinUntil;

namespace {

class PersistedStoreTest : public ::testing::Test {
protected:
    QString directory() const { return m_dir.filePath(QStringLiteral("app-data")); }
    QString stateFile() const {
        return QDir(directory()).filePath(QString::fromLatin1(PersistedStore::kFileName));
    }

    QJsonObject fileContents() const {
        QFile file(stateFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    void putFile(const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(directory()));
        QFile file(stateFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray rawFile() const {
        QFile file(stateFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

const QJsonObject kSidebar{{"mode", "collapsed"}, {"width", 250.5}};

} // namespace

TEST_F(PersistedStoreTest, RecordsSurviveReopening) {
    {
        auto store = PersistedStore::open(directory()); // the directory does not exist yet
        EXPECT_FALSE(store->read("SidebarCubit"));
        store->write("SidebarCubit", kSidebar);
        store->write("ThemeCubit", QJsonObject{{"brightness", "light"}});
        EXPECT_EQ(store->read("SidebarCubit"), kSidebar); // memory first, disk later
    }
    auto reopened = PersistedStore::open(directory());
    EXPECT_EQ(reopened->read("SidebarCubit"), kSidebar);
    EXPECT_EQ(reopened->read("ThemeCubit"), (QJsonObject{{"brightness", "light"}}));
    EXPECT_FALSE(reopened->read("Other"));
}

TEST_F(PersistedStoreTest, WriteReachesTheDiskWithoutFlush) {
    auto store = PersistedStore::open(directory());
    store->write("SidebarCubit", kSidebar);
    EXPECT_EQ(store->diskWriteCount(), 0); // the caller never waits for the disk
    ASSERT_TRUE(spinUntil([&] { return store->diskWriteCount() == 1; }));
    EXPECT_EQ(fileContents().value("SidebarCubit").toObject(), kSidebar);
}

TEST_F(PersistedStoreTest, BurstOfWritesIsCoalescedAndTheLastOneWins) {
    auto store = PersistedStore::open(directory());
    for (int i = 0; i < 1000; ++i)
        store->write("SidebarCubit", QJsonObject{{"mode", "expanded"}, {"width", 100 + i * 0.2}});
    ASSERT_TRUE(spinUntil([&] { return store->diskWriteCount() > 0; }));
    spinFor(std::chrono::milliseconds(2 * PersistedStore::kQuietMs));
    EXPECT_EQ(store->diskWriteCount(), 1);
    EXPECT_DOUBLE_EQ(fileContents().value("SidebarCubit").toObject().value("width").toDouble(),
                     100 + 999 * 0.2);
}

TEST_F(PersistedStoreTest, SteadyWritesStillReachTheDiskWithinTheMaximumDelay) {
    // A drag that never pauses: a write every 20 ms for 1.5 s.
    auto store = PersistedStore::open(directory());
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    int pauses = 0; // gaps a loaded machine made long enough to count as quiet
    for (int i = 0; i < 75; ++i) {
        store->write("SidebarCubit", QJsonObject{{"width", i}});
        spinFor(std::chrono::milliseconds(20));
        const qint64 now = clock.elapsed();
        pauses += now - last >= PersistedStore::kQuietMs ? 1 : 0;
        last = now;
    }
    // The deadline started a write while the drag went on; on a loaded machine the write
    // itself, on its own thread, may land a little later.
    EXPECT_GE(store->writesStarted(), 1);
    EXPECT_TRUE(vantrelle::testing::spinUntil([&] { return store->diskWriteCount() >= 1; }));
    // One write per pause, one per maximum delay, and no more: far fewer than 75 writes
    // when the machine keeps up, and still bounded when it does not.
    EXPECT_LE(store->diskWriteCount(), pauses + last / PersistedStore::kMaxDelayMs + 1);
    store->flush();
    EXPECT_EQ(fileContents().value("SidebarCubit").toObject().value("width").toInt(), 74);
}

TEST_F(PersistedStoreTest, FlushWritesPendingStateNowAndOnlyWhenNeeded) {
    auto store = PersistedStore::open(directory());
    store->flush();
    EXPECT_EQ(store->diskWriteCount(), 0);
    store->write("SidebarCubit", kSidebar);
    store->flush();
    EXPECT_EQ(store->diskWriteCount(), 1);
    EXPECT_EQ(fileContents().value("SidebarCubit").toObject(), kSidebar);
    store->write("SidebarCubit", kSidebar); // the same record again: nothing to write
    spinFor(std::chrono::milliseconds(2 * PersistedStore::kQuietMs));
    EXPECT_EQ(store->diskWriteCount(), 1);
}

TEST_F(PersistedStoreTest, UnusableFilesGiveAnEmptyStoreAndStayUntilTheFirstWrite) {
    const std::vector<QByteArray> cases{
        "{\"SidebarCubit\": {\"mode\": \"collap", // cut short by a crash of an older writer
        "[1, 2, 3]",                              // JSON, but not an object
        QByteArray("\xff\xfe\x00{", 4),           // not text at all
        "",                                       // empty
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toStdString());
        putFile(bytes);
        QStringList lines;
        vantrelle::ScopedLogSink sink([&](const QString& line) { lines << line; });
        {
            auto store = PersistedStore::open(directory());
            EXPECT_FALSE(store->read("SidebarCubit"));
            EXPECT_EQ(lines.size(), 1);
            spinFor(std::chrono::milliseconds(2 * PersistedStore::kQuietMs));
            EXPECT_EQ(rawFile(), bytes); // nothing written yet: the file is left alone
            store->write("ThemeCubit", QJsonObject{{"brightness", "dark"}});
        }
        EXPECT_EQ(fileContents(),
                  (QJsonObject{{"ThemeCubit", QJsonObject{{"brightness", "dark"}}}}));
    }
}

TEST_F(PersistedStoreTest, RecordThatIsNotAnObjectReadsAsMissing) {
    putFile(R"({"SidebarCubit": "expanded", "ThemeCubit": {"brightness": "light"}})");
    auto store = PersistedStore::open(directory());
    EXPECT_FALSE(store->read("SidebarCubit"));
    EXPECT_EQ(store->read("ThemeCubit"), (QJsonObject{{"brightness", "light"}}));
}

TEST_F(PersistedStoreTest, DirectoryThatCannotBeCreatedThrows) {
    // A plain file where a directory of the path should be: fails for root as well.
    QFile blocker(m_dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        PersistedStore::open(m_dir.filePath("blocker/app-data"));
        FAIL() << "no exception";
    } catch (const vantrelle::RecoverableError& error) {
        EXPECT_TRUE(error.toString().startsWith("PersistedStoreException: ")) << error.what();
    }
    EXPECT_THROW(PersistedStore::open(QString()), PersistedStoreException);
}

#ifdef Q_OS_LINUX
TEST_F(PersistedStoreTest, ExistingDirectoryWhereNoFileCanBeCreatedThrows) {
    // Nobody, root included, creates files in /proc.
    EXPECT_THROW(PersistedStore::open("/proc"), PersistedStoreException);
}
#endif

TEST_F(PersistedStoreTest, DirectoryThatCannotBeWrittenThrows) {
    ASSERT_TRUE(QDir().mkpath(directory()));
    QFile::setPermissions(directory(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    {
        QFile probe(QDir(directory()).filePath("probe"));
        if (probe.open(QIODevice::WriteOnly)) { // root ignores permissions
            probe.remove();
            QFile::setPermissions(directory(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner);
            GTEST_SKIP() << "permissions do not stop this user from writing";
        }
    }
    EXPECT_THROW(PersistedStore::open(directory()), PersistedStoreException);
    QFile::setPermissions(directory(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(PersistedStoreTest, FailedWriteKeepsMemoryAndIsLoggedOnce) {
    auto store = PersistedStore::open(directory());
    ASSERT_TRUE(QDir(directory()).removeRecursively()); // the disk goes away under us
    QStringList lines;
    vantrelle::ScopedLogSink sink([&](const QString& line) { lines << line; });

    store->write("SidebarCubit", kSidebar);
    store->flush();
    store->write("SidebarCubit", QJsonObject{{"width", 1}});
    store->flush();
    EXPECT_EQ(store->read("SidebarCubit"), (QJsonObject{{"width", 1}}));
    EXPECT_EQ(store->diskWriteCount(), 0);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Failed to save the settings to ")) << lines[0].toStdString();

    // Once the disk is back, the next write catches up with everything.
    ASSERT_TRUE(QDir().mkpath(directory()));
    store->write("ThemeCubit", QJsonObject{{"brightness", "dark"}});
    store->flush();
    EXPECT_EQ(store->diskWriteCount(), 1);
    EXPECT_EQ(fileContents().value("SidebarCubit").toObject(), (QJsonObject{{"width", 1}}));
}

#ifdef Q_OS_LINUX
using vantrelle::testing::FileSizeLimit;

// A write cut short half way (the disk fills up) leaves the previous file as it was, and
// no half-written file behind; the next write that can go through catches up.
TEST_F(PersistedStoreTest, AWriteThatFailsKeepsThePreviousFileIntact) {
    auto store = PersistedStore::open(directory());
    store->write("SidebarCubit", kSidebar);
    store->flush();
    const QByteArray before = rawFile();
    ASSERT_FALSE(before.isEmpty());
    QStringList lines;
    vantrelle::ScopedLogSink sink([&](const QString& line) { lines << line; });
    const QJsonObject theme{{"brightness", "dark"}, {"padding", QString(8192, 'x')}};
    {
        const FileSizeLimit full(64);
        store->write("ThemeCubit", theme);
        store->flush();
    }
    EXPECT_EQ(rawFile(), before);
    EXPECT_EQ(store->diskWriteCount(), 1);
    EXPECT_EQ(QDir(directory()).entryList(QDir::Files),
              QStringList{QString::fromLatin1(PersistedStore::kFileName)});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Failed to save the settings to ")) << lines[0].toStdString();

    store->write("SidebarCubit", QJsonObject{{"width", 2}});
    store->flush();
    EXPECT_EQ(store->diskWriteCount(), 2);
    EXPECT_EQ(fileContents().value("ThemeCubit").toObject(), theme);
}
#endif

TEST_F(PersistedStoreTest, UnreadableFileGivesAnEmptyStore) {
    ASSERT_TRUE(QDir().mkpath(stateFile())); // a directory where the file should be
    QStringList lines;
    vantrelle::ScopedLogSink sink([&](const QString& line) { lines << line; });
    auto store = PersistedStore::open(directory());
    EXPECT_FALSE(store->read("SidebarCubit"));
    EXPECT_EQ(lines.size(), 1);
}

// A disk that takes over a second per write (a network home folder, a spun-down drive):
// the window keeps drawing while the file is written, and changes made meanwhile follow
// in one more write.
TEST_F(PersistedStoreTest, ASlowDiskNeverHoldsUpTheUiThread) {
    std::atomic<int> writesStarted = 0;
    auto store = PersistedStore::open(directory(), [&](const QString& path, const QByteArray& b) {
        ++writesStarted;
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        return PersistedStore::replaceFile(path, b);
    });
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20);

    store->write("SidebarCubit", QJsonObject{{"width", 1}});
    ASSERT_TRUE(spinUntil([&] { return writesStarted == 1; }));
    for (int width = 2; width <= 5; ++width) { // a drag while the disk is busy
        store->write("SidebarCubit", QJsonObject{{"width", width}});
        spinFor(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(store->read("SidebarCubit"), (QJsonObject{{"width", 5}})); // memory is current
    ASSERT_TRUE(spinUntil([&] { return store->diskWriteCount() == 2; }, std::chrono::seconds(10)));

    EXPECT_EQ(writesStarted, 2); // the drag's changes went in one write after the first
    EXPECT_EQ(fileContents().value("SidebarCubit").toObject(), (QJsonObject{{"width", 5}}));
    // About 120 ticks in 2.4 s; a UI thread that waited for the disk would have had two.
    EXPECT_GE(ticks, 30);
}

// The flush at exit comes while an older write is still on its way to the disk: the
// newest state must be the one that stays, whichever write reaches the disk last.
TEST_F(PersistedStoreTest, AFlushOvertakingAWriteInFlightLeavesTheNewestStateOnDisk) {
    std::atomic<bool> firstWriteStarted = false;
    std::atomic<bool> releaseFirstWrite = false;
    auto store = PersistedStore::open(directory(), [&](const QString& path, const QByteArray& b) {
        if (!firstWriteStarted.exchange(true)) {
            while (!releaseFirstWrite)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return PersistedStore::replaceFile(path, b);
    });
    store->write("SidebarCubit", QJsonObject{{"width", 1}});
    ASSERT_TRUE(spinUntil([&] { return firstWriteStarted.load(); }));
    store->write("SidebarCubit", QJsonObject{{"width", 2}});

    std::thread disk([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        releaseFirstWrite = true;
    });
    store->flush(); // waits for the older write, then writes the newest state
    disk.join();
    EXPECT_EQ(fileContents().value("SidebarCubit").toObject(), (QJsonObject{{"width", 2}}));

    ASSERT_TRUE(spinUntil([&] { return store->diskWriteCount() == 2; }));
    spinFor(std::chrono::milliseconds(2 * PersistedStore::kQuietMs));
    EXPECT_EQ(store->diskWriteCount(), 2);
    EXPECT_EQ(fileContents().value("SidebarCubit").toObject(), (QJsonObject{{"width", 2}}));
}

TEST_F(PersistedStoreTest, AStoreClosedWhileItsWriteIsInFlightEndsCleanly) {
    std::atomic<bool> started = false;
    auto store = PersistedStore::open(directory(), [&](const QString& path, const QByteArray& b) {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return PersistedStore::replaceFile(path, b);
    });
    store->write("SidebarCubit", kSidebar);
    ASSERT_TRUE(spinUntil([&] { return started.load(); }));
    store.reset(); // the completion that comes later finds nobody, and nothing breaks
    spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(fileContents().value("SidebarCubit").toObject(), kSidebar);
}
