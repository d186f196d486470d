// The recording file: what goes in comes back exactly, and a file that is not a whole
// recording is refused with its line and reason.
#include "devices/stepbox/recording/recording_file.h"
#include "file_size_limit.h"
#include "vantrelle/core/file_replace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vantrelle::devices {
namespace {

using ::testing::HasSubstr;

// A recording that covers edge cases. The serial is near the top of the unsigned 32-bit range. The
// floats are chosen to test shortest round-trip printing, and 1.17549435e-38 is the smallest
// normal float. The sensor values sit at 0 and 65535. Two readings share a time, and the last
// stage sits exactly at the duration.
Recording sampleRecording() {
    Recording recording;
    RecordingHeader& header = recording.header;
    header.consoleVersion = QStringLiteral("0.9.0");
    header.started = QDateTime(QDate(2026, 12, 17), QTime(18, 5, 9, 250), Qt::UTC);
    // Quotes, a line break, a control character and text beyond Latin-1: the header stays
    // one line and the alias comes back as it was.
    header.pad = {QStringLiteral("Stepbox"), 4000000001u, QStringLiteral("1.2.12"),
                  QStringLiteral("Front \"room\"\n\x01 ステップ")};
    header.arrows = {ArrowDirection::up, ArrowDirection::left};
    header.curves = {{ArrowDirection::up,
                      ArrowThresholdCurve{0.05f, 0.0625f,
                                          {{-1.0, 0.5}, {0.1f, 0.333333343f}, {1.0, 0.5}}}}};
    // The field order follows the line layout checked below: pressed, position, force, then the
    // two sensor values.
    const ArrowState a{true, -0.123456791f, 0.87654322f, 4095, 0};
    const ArrowState b{false, 1.0f, 1.17549435e-38f, 48, 65535};
    recording.readings.append(RecordedReading::of(0, ArrowDirection::up, a));
    recording.readings.append(RecordedReading::of(371, ArrowDirection::left, b));
    recording.readings.append(RecordedReading::of(371, ArrowDirection::up, b));
    recording.durationUs = 1200;
    recording.end = {true, QStringLiteral("the pad was disconnected")};
    recording.stages = {{0, GuidedStage::idle, std::nullopt},
                        {371, GuidedStage::steps, ArrowDirection::left},
                        {1200, GuidedStage::setAside, std::nullopt}};
    return recording;
}

// Assembles text from the line builders in file order: the header, one line per reading, then the
// end line.
QByteArray fileText(const Recording& recording) {
    QByteArray text = recordingHeaderLine(recording.header);
    recording.readings.forEach([&](const RecordedReading& r) { appendReadingLine(text, r); });
    return text + recordingEndLine(recording);
}

TEST(RecordingFileTest, ARecordingComesBackExactlyAsItWasWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.jsonl"));
    const Recording written = sampleRecording();
    writeRecordingFile(written, path);

    const Recording read = readRecordingFile(path);
    EXPECT_EQ(read.header, written.header);
    EXPECT_EQ(read.readings, written.readings);
    EXPECT_EQ(read.durationUs, written.durationUs);
    EXPECT_EQ(read.end, written.end);
    EXPECT_EQ(read.stages, written.stages);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 6); // header, three readings, the end, and the final line break
    // Floats are printed in the shortest form that reads back to the same float, so -0.123456791f
    // appears as -0.12345679, and pressed true as 1.
    EXPECT_EQ(lines[1], "[0,\"up\",1,-0.12345679,0.8765432,4095,0]");
    EXPECT_EQ(lines[2], "[371,\"left\",0,1,1.1754944e-38,48,65535]");
}

TEST(RecordingFileTest, AFileOfManyBlocksComesBackWholeAndAnOverlongLineInItIsRefused) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.jsonl"));
    Recording written = sampleRecording();
    // Replaces the sample readings with 60,000 readings spaced 250 µs apart, so the duration comes
    // to 15,000,000 µs.
    written.readings = {};
    for (qint64 i = 0; i < 60'000; ++i)
        written.readings.append(RecordedReading::of(
            i * 250, ArrowDirection::up, ArrowState{i % 3 == 0, 0.001f * (i % 997), 0.25f, 60, 61}));
    written.durationUs = 60'000 * 250;
    writeRecordingFile(written, path);
    // 2 << 20 is 2 MiB, so the file spans more than one read block.
    ASSERT_GT(QFileInfo(path).size(), 2 << 20);
    const Recording read = readRecordingFile(path);
    EXPECT_EQ(read.readings, written.readings);
    EXPECT_EQ(read.stages, written.stages);

    // A line of 100 KiB in the middle of the second block.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // The first line break at least 1 MiB + 5000 bytes in. Inserting right after it puts the
    // overlong line at the start of a line.
    const qsizetype at = bytes.indexOf('\n', (1 << 20) + 5000) + 1;
    bytes.insert(at, QByteArray(100 * 1024, ' ') + "\n");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    try {
        readRecordingFile(path);
        ADD_FAILURE() << "accepted";
    } catch (const RecordingFileError& error) {
        // The error's line is the 1-based number of the inserted line: the count of line breaks
        // before it, plus one.
        EXPECT_EQ(error.line(), bytes.left(at).count('\n') + 1);
        EXPECT_THAT(error.reason().toStdString(), HasSubstr("too long"));
    }
}

TEST(RecordingFileTest, GuidedStagesRideInTheEndLineWhichOlderReadersPassOver) {
    Recording recording = sampleRecording();
    // The stage objects list their keys in sorted order, and a stage with no arrow has no arrow
    // key.
    EXPECT_EQ(recordingEndLine(recording),
              "{\"end\":{\"durationUs\":1200,\"endedEarly\":true,\"readings\":3,"
              "\"reason\":\"the pad was disconnected\",\"stages\":[{\"stage\":\"idle\","
              "\"t_us\":0},{\"arrow\":\"left\",\"stage\":\"steps\",\"t_us\":371},"
              "{\"stage\":\"setAside\",\"t_us\":1200}]}}\n");
    // Free play has no stages, and its end line is the one every reader knows.
    recording.stages.clear();
    EXPECT_EQ(recordingEndLine(recording),
              "{\"end\":{\"durationUs\":1200,\"endedEarly\":true,\"readings\":3,"
              "\"reason\":\"the pad was disconnected\"}}\n");
    // Text whose end line has no stages parses to an empty stage list.
    EXPECT_TRUE(parseRecording(fileText(recording)).stages.empty());
}

TEST(RecordingFileTest, AReadingThatIsNotANumberIsWrittenAsNullAndReadBackAsOne) {
    Recording recording = sampleRecording();
    Recording withNan = recording;
    withNan.readings = {};
    withNan.readings.append(RecordedReading::of(
        5, ArrowDirection::up, ArrowState{false, std::nan(""), INFINITY, 1, 2}));
    const QByteArray text = fileText(withNan);
    EXPECT_THAT(text.toStdString(), HasSubstr("[5,\"up\",0,null,null,1,2]"));
    const Recording read = parseRecording(text);
    ASSERT_EQ(read.readings.size(), 1u);
    EXPECT_TRUE(std::isnan(read.readings[0].position));
    EXPECT_TRUE(std::isnan(read.readings[0].force));
}

TEST(RecordingFileTest, AFileThatIsNotAWholeRecordingIsRefusedWithItsLineAndReason) {
    const QByteArray good = fileText(sampleRecording());
    // The text ends in a line break, so the split leaves an empty sixth element, and rejoining
    // keeps the final break.
    const QList<QByteArray> lines = good.split('\n'); // 0 header, 1..3 readings, 4 end
    const auto with = [&](int index, const QByteArray& replacement) {
        QList<QByteArray> changed = lines;
        changed[index] = replacement;
        return changed.join('\n');
    };
    QByteArray header = lines[0];
    // Edits a copy of the header, so lines[0] stays as it was for the other cases.
    const auto headerWith = [&](const char* from, const char* to) {
        return with(0, QByteArray(header).replace(from, to));
    };
    struct Case {
        const char* name;
        QByteArray text;
        qint64 line;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", "", 0, "empty"},
        {"not json", "hello\n", 1, "not a JSON object"},
        {"another format", headerWith("vantrelle-recording", "something-else"), 1,
         "not a Vantrelle recording"},
        {"a later version", headerWith("\"version\":1", "\"version\":2"), 1, "version 2"},
        {"serial out of range", headerWith("4000000001", "5000000000"), 1, "serial"},
        {"a curve point off the panel", headerWith("[-1,0.5]", "[-1.5,0.5]"), 1, "out of the panel"},
        {"unknown arrow in the header", headerWith("\"left\"]", "\"middle\"]"), 1, "arrows"},
        {"unknown arrow", with(2, "[371,\"middle\",0,1,0,48,51]"), 3, "arrow"},
        {"arrow the header lacks", with(2, "[371,\"down\",0,1,0,48,51]"), 3, "does not list"},
        {"time going back", with(2, "[-1,\"left\",0,1,0,48,51]"), 3, "t_us"},
        {"time before the last", with(3, "[370,\"up\",0,1,0,48,51]"), 4, "goes back"},
        {"pressed is neither 0 nor 1", with(1, "[0,\"up\",2,0,0,48,51]"), 2, "pressed"},
        {"a sensor beyond 16 bits", with(1, "[0,\"up\",0,0,0,65536,51]"), 2, "leftSensor"},
        {"infinity", with(1, "[0,\"up\",0,inf,0,48,51]"), 2, "position"},
        {"a value too many", with(1, "[0,\"up\",0,0,0,48,51,7]"), 2, "expected ']'"},
        {"trailing text", with(1, "[0,\"up\",0,0,0,48,51] x"), 2, "after the reading"},
        {"a reading line of a kilobyte", with(1, "[0,\"up\",0,0," + QByteArray(1024, '0') + ",48,51]"),
         2, "too long"},
        {"cut short", lines.mid(0, 3).join('\n') + '\n', 4, "cut short"},
        {"a count that differs", with(4, QByteArray(lines[4]).replace("\"readings\":3", "\"readings\":4")),
         5, "counts 4 readings where the file holds 3"},
        {"more after the end", good + "[900,\"up\",0,0,0,48,51]\n", 6, "more after"},
        {"neither reading nor end", with(2, "{\"note\":1}"), 3, "neither"},
        {"a stage of no name", with(4, QByteArray(lines[4]).replace("\"idle\"", "\"nap\"")), 5,
         "not one of play"},
        {"a stage after the end", with(4, QByteArray(lines[4]).replace("\"t_us\":1200", "\"t_us\":1201")),
         5, "starts outside the recording"},
        {"stages back in time", with(4, QByteArray(lines[4]).replace("\"t_us\":0}", "\"t_us\":900}")),
         5, "not in time order"},
        {"a stage's arrow not recorded", with(4, QByteArray(lines[4]).replace("\"arrow\":\"left\"", "\"arrow\":\"down\"")),
         5, "names no arrow of the recording"},
        {"stages that are no list", with(4, QByteArray(lines[4]).replace("\"stages\":[", "\"stages\":{\"x\":[").replace("]}}", "]}}}")),
         5, "not a list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parseRecording(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const RecordingFileError& error) {
            EXPECT_EQ(error.line(), c.line);
            EXPECT_THAT(error.reason().toStdString(), HasSubstr(c.reason));
        }
    }
}

// A directory, a FIFO, a device and a missing path all throw the same error type, so a missing
// file is reported like any other refused path.
TEST(RecordingFileTest, OnlyARegularFileIsRead) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {dir.path(), fifo, QStringLiteral("/dev/zero"),
                                dir.filePath(QStringLiteral("missing"))}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_THROW(readRecordingFile(path), RecordingFileError);
    }
}

TEST(RecordingFileTest, AFullDiskFailsTheSaveAndLeavesTheOldFileAsItWas) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.jsonl"));
    // A known earlier file, so the test can check that a failed save leaves its content in place.
    replaceFile(path, "the earlier recording\n");
    Recording big = sampleRecording();
    for (int i = 0; i < 20000; ++i)
        big.readings.append(RecordedReading::of(400 + i, ArrowDirection::up, ArrowState{}));
    big.durationUs = 400 + 20000;
    {
        // The limit holds only inside this block, and the write of the much larger recording must
        // throw.
        testing::FileSizeLimit limit(64 * 1024);
        EXPECT_THROW(writeRecordingFile(big, path), FileWriteException);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "the earlier recording\n");
    // The folder holds only the original file, so the failed write left no other file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

} // namespace
} // namespace vantrelle::devices
