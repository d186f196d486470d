/*
 * Tests the CLI's curve-editing helpers and its renderers. They cover where a new curve point goes
 * and how far a point may move, and how reals, tables, JSON and firmware-update states are
 * printed. They also check that control characters in device-supplied text are escaped. Each test
 * builds model values directly and compares exact output strings, so any change to spacing, key
 * order or number formatting shows up here. Text renderers escape controls themselves; toJson
 * keeps raw strings and jsonLine escapes them when writing.
 */
#include "curve_edit.h"
#include "render.h"

#include <gtest/gtest.h>

namespace vantrelle::cli {
namespace {

using devices::ArrowThresholdCurvePoint;

// Every point gets the same second value, 0.5, which the JSON test shows as force, so only
// positions differ between cases.
std::vector<ArrowThresholdCurvePoint> pointsAt(std::initializer_list<double> positions) {
    std::vector<ArrowThresholdCurvePoint> points;
    for (double position : positions)
        points.emplace_back(position, 0.5);
    return points;
}

// The index is that of the first point whose position is strictly greater, so an equal position
// goes after its match and an empty list gives 0. For example, 0.0 in {-1, -0.4, 0.4, 1} stops at
// 0.4, giving index 2.
TEST(CurveEditTest, InsertsBeforeTheFirstPointFurtherRight) {
    struct Case {
        std::vector<ArrowThresholdCurvePoint> points;
        double position;
        int index;
    };
    const std::vector<Case> cases = {
        {{}, 0.0, 0},
        {pointsAt({-1, -0.4, 0.4, 1}), -1.0, 1}, // same position as the first: after it
        {pointsAt({-1, -0.4, 0.4, 1}), -0.5, 1},
        {pointsAt({-1, -0.4, 0.4, 1}), 0.0, 2},
        {pointsAt({-1, -0.4, 0.4, 1}), 0.4, 3}, // same position: after it
        {pointsAt({-1, -0.4, 0.4, 1}), 1.0, 4}, // nothing further right: at the end
        {pointsAt({-0.5, 0.5}), -1.0, 0},
        // A pad that hands back an unordered list: the first point further right decides.
        {pointsAt({0.5, -0.5}), 0.0, 0},
    };
    // Streaming the position names the failing case, since the cases share point lists.
    for (const Case& c : cases)
        EXPECT_EQ(insertionIndex(c.points, c.position), c.index) << c.position;
}

// A point's range runs from its left neighbour to its right one, and the ends are bounded by -1
// and 1. The point at 0.4 (index 2) gets -0.4..1, and a lone point at 0.2 gets the full -1..1.
TEST(CurveEditTest, AMovedPointStaysBetweenItsNeighbours) {
    const auto points = pointsAt({-1, -0.4, 0.4, 1});
    EXPECT_EQ(movableRange(points, 0).min, -1.0);
    EXPECT_EQ(movableRange(points, 0).max, -0.4);
    EXPECT_EQ(movableRange(points, 2).min, -0.4);
    EXPECT_EQ(movableRange(points, 2).max, 1.0);
    EXPECT_EQ(movableRange(points, 3).max, 1.0);
    EXPECT_EQ(movableRange(pointsAt({0.2}), 0).min, -1.0);
    EXPECT_EQ(movableRange(pointsAt({0.2}), 0).max, 1.0);
}

// 0.38f widened to double is not exactly 0.38. formatReal prints the shortest text that reads back
// as the same single, and wireReal yields a double equal to that text, so JSON shows 0.38 rather
// than a long tail of digits.
TEST(CliRenderTest, RealsShowTheShortestTextOfTheirSinglePrecisionValue) {
    // What the pad sends back is a single widened to double.
    EXPECT_EQ(formatReal(static_cast<double>(0.38f)), QStringLiteral("0.38"));
    EXPECT_EQ(formatReal(static_cast<double>(-0.4f)), QStringLiteral("-0.4"));
    EXPECT_EQ(formatReal(1.0), QStringLiteral("1"));
    EXPECT_EQ(formatReal(0.0), QStringLiteral("0"));
    EXPECT_EQ(wireReal(static_cast<double>(0.05f)), 0.05);
    EXPECT_EQ(jsonLine(QJsonObject{{"force", wireReal(static_cast<double>(0.38f))}}),
              QStringLiteral("{\"force\":0.38}\n"));
}

// Each column is padded to its widest cell plus two spaces, except the last cell of a row, which
// is printed unpadded with its own spaces kept. Rows may have fewer cells than others, and an
// empty last cell adds no separator.
TEST(CliRenderTest, TablesAlignColumnsAndLeaveTheLastCellAsItIs) {
    const QString table = formatTable({
        {"COM3", "stepbox", "1", "1.2.12", "  Pad  "},
        {"tcp:127.0.0.1:5555", "unknown", "12345678", "1.0.0"},
        {"x", "stepbox", "2", "1.0.0", ""},
    });
    EXPECT_EQ(table, QStringLiteral("COM3                stepbox  1         1.2.12    Pad  \n"
                                    "tcp:127.0.0.1:5555  unknown  12345678  1.0.0\n"
                                    "x                   stepbox  2         1.0.0\n"));
}

TEST(CliRenderTest, ControlCharactersFromOutsideAreShownEscaped) {
    const struct {
        QString text;
        bool keepLineBreaks;
        QString shown;
    } cases[] = {
        {"Stage left \u00e9", false, "Stage left \u00e9"},
        {"\x1b]52;c;SGk=\x07", false, "\\x1b]52;c;SGk=\\x07"},
        {"a\tb\nc\rd\x7f", false, "a\\x09b\\x0ac\\x0dd\\x7f"},
        {"line one\n\tline two\r\x1b[2J", true, "line one\n\tline two\\x0d\\x1b[2J"},
        {QString(QChar(0x9b)) + "31m", false, "\\x9b31m"}, // the one-character CSI
        {QString(QChar(0x9d)) + "0;PWNED" + QChar(0x9c), false, "\\x9d0;PWNED\\x9c"}, // 8-bit OSC
        {"zero\u200bwidth \u202eright-to-left", false, "zero\\u200bwidth \\u202eright-to-left"},
        {"tag \U000E0041", false, "tag \\ue0041"}, // beyond the first plane
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapeControls(c.text, c.keepLineBreaks), c.shown) << c.text.toStdString();

    // The alias holds an escape sequence. The table row and info text must show it escaped, while
    // toJson keeps it raw for jsonLine to encode.
    DeviceSummary pad{"COM3", devices::DeviceType::stepbox, 1, "1.2.12", true,
                      QStringLiteral("\x1b[31mred")};
    EXPECT_EQ(tableRow(pad).last(), QStringLiteral("\\x1b[31mred"));
    EXPECT_TRUE(infoText(pad).contains(QStringLiteral("\\x1b[31mred\n")));
    EXPECT_EQ(toJson(pad).value("alias").toString(), QStringLiteral("\x1b[31mred"));

    // Every cell of a table, whoever filled it.
    EXPECT_EQ(formatTable({{"a\x1b]0;x\x07", "b\x7f"}}), QStringLiteral("a\\x1b]0;x\\x07  b\\x7f\n"));
}

TEST(CliRenderTest, JsonWritesWhatATerminalActsOnAsEscapes) {
    const QString alias = QStringLiteral("\x1b]0;T\x07 \x7f") + QChar(0x9d) + QStringLiteral("\u202e\u00e9");
    const QString line = jsonLine(QJsonObject{{"alias", alias}});
    EXPECT_EQ(line, QStringLiteral("{\"alias\":\"\\u001b]0;T\\u0007 \\u007f\\u009d\\u202e\u00e9\"}\n"));
    // The same string to a JSON reader.
    EXPECT_EQ(QJsonDocument::fromJson(line.toUtf8()).object().value("alias").toString(), alias);
}

// Keys come out in alphabetical order, as QJsonObject keeps them. With the fifth field false and
// no alias, the alias key is left out; with it true and no alias, the key is null. A serial of
// 4000000000 must print exactly.
TEST(CliRenderTest, JsonCarriesTheModelsFieldNames) {
    const devices::ArrowThresholdCurve curve{0.05, 0.06, pointsAt({-1, 1})};
    EXPECT_EQ(jsonLine(toJson(curve)),
              QStringLiteral("{\"bottomHysteresis\":0.05,\"points\":[{\"force\":0.5,\"position\":"
                             "-1},{\"force\":0.5,\"position\":1}],\"topHysteresis\":0.06}\n"));
    const devices::ArrowState state{true, -0.25, 0.75, 1000, 65535};
    EXPECT_EQ(jsonLine(toJson(state)),
              QStringLiteral("{\"force\":0.75,\"leftSensor\":1000,\"position\":-0.25,\"pressed\":"
                             "true,\"rightSensor\":65535}\n"));
    EXPECT_EQ(toText(state), QStringLiteral("pressed=true position=-0.25 force=0.75 "
                                            "leftSensor=1000 rightSensor=65535\n"));

    DeviceSummary unknown{"COM4", devices::DeviceType::unknown, 4000000000u, "1.0.0", false, {}};
    EXPECT_EQ(jsonLine(toJson(unknown)),
              QStringLiteral("{\"deviceType\":\"unknown\",\"id\":\"COM4\",\"serialNumber\":"
                             "4000000000,\"version\":\"1.0.0\"}\n"));
    DeviceSummary unreadable{"COM3", devices::DeviceType::stepbox, 1, "1.2.12", true, {}};
    EXPECT_TRUE(toJson(unreadable).value("alias").isNull());
}

// A release row holds type, major.minor.patch, "latest" or an empty cell, and the URL. Size and
// md5 appear only in JSON. The empty cell still pads, so the URLs line up.
TEST(CliRenderTest, FirmwareReleasesShowOneLineEachWithTheLatestMarked) {
    using devices::DeviceType;
    using devices::OnlineVersion;
    const QList<OnlineVersion> versions = {
        {1, 10, 0, DeviceType::stepbox, "https://h/fw/a.bin", true, 1024, "abc"},
        {1, 9, 0, DeviceType::stepbox, "https://h/fw/b.bin", false, 2048, "def"},
    };
    QList<QStringList> rows;
    for (const OnlineVersion& version : versions)
        rows.append(tableRow(version));
    EXPECT_EQ(formatTable(rows), QStringLiteral("stepbox  1.10.0  latest  https://h/fw/a.bin\n"
                                                "stepbox  1.9.0           https://h/fw/b.bin\n"));
    EXPECT_EQ(
        jsonLine(toJson(versions[1])),
        QStringLiteral("{\"deviceType\":\"stepbox\",\"isLatest\":false,\"md5\":\"def\","
                       "\"size\":2048,\"url\":\"https://h/fw/b.bin\",\"version\":\"1.9.0\"}\n"));
}

// Progress 0.4 prints as 40%, and a negative progress means unknown: no percent in text and null
// in JSON. The JSON message is the last non-empty line of the utility output ("a\nErase 40%\n"
// gives "Erase 40%"). A failed update gives an empty line, and idle gives an empty object.
TEST(CliRenderTest, UpdateStatesShowStepProgressAndTheUtilitysLastLine) {
    using namespace firmware;
    const UpdateInProgress erasing{3, "Erasing flash", 0.4, 5, "a\nErase 40%\n"};
    EXPECT_EQ(updateLine(erasing), QStringLiteral("[3/5] Erasing flash 40%"));
    EXPECT_EQ(updateLine(UpdateInProgress{1, "Switching to DFU mode", -1.0, 5, ""}),
              QStringLiteral("[1/5] Switching to DFU mode"));
    EXPECT_EQ(updateLine(UpdateDone{{5, "Update done", 1.0, 5, "x\n"}}),
              QStringLiteral("[5/5] Update done"));
    EXPECT_EQ(updateLine(UpdateFailed{"Exception: no"}), QString());

    EXPECT_EQ(jsonLine(toJson(erasing)),
              QStringLiteral("{\"done\":false,\"message\":\"Erase 40%\",\"progress\":0.4,"
                             "\"step\":3,\"stepName\":\"Erasing flash\",\"totalSteps\":5}\n"));
    const QJsonObject unknown = toJson(UpdateInProgress{0, "Downloading firmware...", -1.0, 5, ""});
    EXPECT_TRUE(unknown.value(QStringLiteral("progress")).isNull());
    EXPECT_EQ(unknown.value(QStringLiteral("message")).toString(), QString());
    EXPECT_TRUE(toJson(UpdateDone{{5, "Update done", 1.0, 5, ""}}).value("done").toBool());
    EXPECT_TRUE(toJson(UpdateIdle{}).isEmpty());
}

} // namespace
} // namespace vantrelle::cli
