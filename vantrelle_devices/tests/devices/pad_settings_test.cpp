// Settings files and the point commands that bring a curve back, without a pad: the
// commands are replayed on a list that follows the pad's own rules.
#include "devices/stepbox/backup/pad_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantrelle::devices {
namespace {

using Points = std::vector<ArrowThresholdCurvePoint>;
using Kind = PointCommand::Kind;

// The pad keeps its points as singles, sorted, at least 0.035 apart, and never fewer than one.
struct PadCurve {
    std::vector<std::pair<float, float>> points;

    explicit PadCurve(const Points& from) {
        for (const auto& p : from)
            points.emplace_back(static_cast<float>(p.position()), static_cast<float>(p.force()));
    }

    bool fits(float position, std::size_t below, std::size_t above) const {
        constexpr float kGap = 0.035f - 1e-6f;
        return (below >= points.size() || position - points[below].first >= kGap) &&
               (above >= points.size() || points[above].first - position >= kGap);
    }

    // False when the pad would refuse the command.
    bool apply(const PointCommand& command) {
        const auto index = static_cast<std::size_t>(command.index);
        switch (command.kind) {
        case Kind::add: {
            const float position = static_cast<float>(command.point->position());
            if (index > points.size() || !fits(position, index - 1, index))
                return false;
            points.insert(points.begin() + command.index,
                          {position, static_cast<float>(command.point->force())});
            return true;
        }
        case Kind::move: {
            const float position = static_cast<float>(command.point->position());
            if (index >= points.size() || !fits(position, index - 1, index + 1))
                return false;
            points[index] = {position, static_cast<float>(command.point->force())};
            return true;
        }
        case Kind::remove:
            if (index >= points.size() || points.size() <= 1)
                return false;
            points.erase(points.begin() + command.index);
            return true;
        }
        return false;
    }
};

Points evenPoints(std::initializer_list<double> positions, double force = 0.5) {
    Points points;
    for (double position : positions)
        points.emplace_back(position, force);
    return points;
}

struct PlanCase {
    const char* name;
    Points current;
    Points target;
    int moves;
    int adds;
    int removes;
};

void PrintTo(const PlanCase& c, std::ostream* os) {
    *os << c.name;
}

class CurveRestorePlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(CurveRestorePlanTest, TheFewestCommandsReachTheTargetThroughCurvesThePadAccepts) {
    const PlanCase& c = GetParam();
    const std::vector<PointCommand> plan = planCurveRestore(c.current, c.target);

    int moves = 0, adds = 0, removes = 0;
    PadCurve pad(c.current);
    for (const PointCommand& command : plan) {
        moves += command.kind == Kind::move;
        adds += command.kind == Kind::add;
        removes += command.kind == Kind::remove;
        ASSERT_TRUE(pad.apply(command))
            << "refused: kind " << int(command.kind) << " at index " << command.index;
    }
    EXPECT_EQ(moves, c.moves);
    EXPECT_EQ(adds, c.adds);
    EXPECT_EQ(removes, c.removes);
    EXPECT_EQ(pad.points, PadCurve(c.target).points);
}

const Points kDefault{{-1.0, 0.5}, {-0.4, 0.38}, {0.4, 0.38}, {1.0, 0.5}};

INSTANTIATE_TEST_SUITE_P(
    Shapes, CurveRestorePlanTest,
    ::testing::Values(
        PlanCase{"Identical", kDefault, kDefault, 0, 0, 0},
        // What the pad sends back is the single the file's decimal was rounded to.
        PlanCase{"WidenedSingles",
                 {{-1.0, 0.5}, {double(-0.4f), double(0.38f)}, {0.4, double(0.38f)}, {1.0, 0.5}},
                 kDefault,
                 0,
                 0,
                 0},
        PlanCase{
            "ForcesOnly", kDefault, {{-1.0, 0.6}, {-0.4, 0.38}, {0.4, 0.2}, {1.0, 0.5}}, 2, 0, 0},
        // Each point passes where its right neighbour stands now: right to left.
        PlanCase{"CrowdedShiftRight", evenPoints({-0.5, -0.46, -0.42}),
                 evenPoints({-0.3, -0.26, -0.22}), 3, 0, 0},
        PlanCase{"CrowdedShiftLeft", evenPoints({0.3, 0.34, 0.38}), evenPoints({0.1, 0.14, 0.18}),
                 3, 0, 0},
        PlanCase{"TowardsEachOther", evenPoints({0.0, 0.5}), evenPoints({0.4, 0.45}), 2, 0, 0},
        PlanCase{"MorePoints", evenPoints({-1.0, 0.0, 1.0}),
                 evenPoints({-1.0, -0.5, 0.0, 0.5, 1.0}), 0, 2, 0},
        PlanCase{"FewerPoints", evenPoints({-1.0, -0.5, 0.0, 0.5, 1.0}),
                 evenPoints({-1.0, 0.0, 1.0}), 0, 0, 2},
        PlanCase{"MoreAndMoved",
                 evenPoints({-1.0, 1.0}),
                 {{-1.0, 0.4}, {0.0, 0.3}, {1.0, 0.4}},
                 2,
                 1,
                 0},
        // Into the gap that a removed point leaves, before the additions crowd it.
        PlanCase{"FewerAndMoved", evenPoints({-0.2, -0.16, -0.12, -0.08}),
                 evenPoints({-0.15, -0.05}), 2, 0, 2},
        // A whole curve one step along: one removal and one addition beat four moves.
        PlanCase{"SlidOneStep", evenPoints({-0.9, -0.6, -0.3, 0.0}),
                 evenPoints({-0.6, -0.3, 0.0, 0.3}), 0, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

PadSettings sampleSettings() {
    PadSettings settings;
    settings.serialNumber = 12345678;
    settings.version = QStringLiteral("1.2.12");
    settings.alias = QStringLiteral("Stage \"left\" <b>");
    for (ArrowDirection direction : kArrowDirections)
        settings.curve(direction) = ArrowThresholdCurve{double(0.05f), double(0.07f), kDefault};
    settings.curve(ArrowDirection::up).points = {{double(-0.3f), double(0.21f)}};
    return settings;
}

TEST(PadSettingsFileTest, AFileReadsBackAsThePadSentItWithinSinglePrecision) {
    const PadSettings written = sampleSettings();
    const PadSettings read = padSettingsFromFileContents(toFileContents(written));
    EXPECT_EQ(read.deviceType, QStringLiteral("stepbox"));
    EXPECT_EQ(read.serialNumber, written.serialNumber);
    EXPECT_EQ(read.version, written.version);
    EXPECT_EQ(read.alias, written.alias);
    for (ArrowDirection direction : kArrowDirections) {
        const auto& a = written.curve(direction);
        const auto& b = read.curve(direction);
        EXPECT_TRUE(sameOnPad(a.bottomHysteresis, b.bottomHysteresis));
        EXPECT_TRUE(sameOnPad(a.topHysteresis, b.topHysteresis));
        ASSERT_EQ(a.points.size(), b.points.size());
        for (std::size_t i = 0; i < a.points.size(); ++i) {
            EXPECT_TRUE(sameOnPad(a.points[i].position(), b.points[i].position()));
            EXPECT_TRUE(sameOnPad(a.points[i].force(), b.points[i].force()));
        }
    }
    // The shortest decimals, as `curve --json` prints them, not the widened doubles.
    EXPECT_THAT(toFileContents(written).toStdString(), ::testing::HasSubstr("0.05"));
    EXPECT_THAT(toFileContents(written).toStdString(),
                ::testing::Not(::testing::HasSubstr("0.0500000")));

    PadSettings unnamed = written;
    unnamed.alias.reset();
    EXPECT_EQ(padSettingsFromFileContents(toFileContents(unnamed)).alias, std::nullopt);
}

struct RefusedFile {
    const char* name;
    // Applied to a good file's JSON object.
    std::function<void(QJsonObject&)> spoil;
    const char* reason;
};

QJsonObject curveOf(const QJsonObject& file, const char* arrow) {
    return file["curves"].toObject()[arrow].toObject();
}

void setCurve(QJsonObject& file, const char* arrow, const QJsonObject& curve) {
    QJsonObject curves = file["curves"].toObject();
    curves[arrow] = curve;
    file["curves"] = curves;
}

void setPoint(QJsonObject& file, const char* arrow, int index, const char* field, QJsonValue v) {
    QJsonObject curve = curveOf(file, arrow);
    QJsonArray points = curve["points"].toArray();
    QJsonObject point = points[index].toObject();
    point[field] = v;
    points[index] = point;
    curve["points"] = points;
    setCurve(file, arrow, curve);
}

void PrintTo(const RefusedFile& c, std::ostream* os) {
    *os << c.name;
}

class PadSettingsRefusalTest : public ::testing::TestWithParam<RefusedFile> {};

TEST_P(PadSettingsRefusalTest, AFileThatCannotBeRestoredIsRefusedWithItsReason) {
    QJsonObject file = toJson(sampleSettings());
    GetParam().spoil(file);
    try {
        padSettingsFromFileContents(QJsonDocument(file).toJson());
        FAIL() << "accepted";
    } catch (const PadSettingsFileError& error) {
        EXPECT_THAT(error.message().toStdString(), ::testing::HasSubstr(GetParam().reason));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PadSettingsRefusalTest,
    ::testing::Values(
        RefusedFile{"NewerFormat", [](QJsonObject& f) { f["formatVersion"] = 2; },
                    "format version 2; this program reads up to version 1"},
        RefusedFile{"NoFormat", [](QJsonObject& f) { f.remove("formatVersion"); },
                    "no \"formatVersion\""},
        RefusedFile{"PositionOutOfRange",
                    [](QJsonObject& f) { setPoint(f, "down", 1, "position", 1.5); },
                    "point 1 of the down curve: Invalid argument (position)"},
        RefusedFile{"ForceOutOfRange",
                    [](QJsonObject& f) { setPoint(f, "right", 3, "force", -0.1); },
                    "point 3 of the right curve: Invalid argument (force)"},
        RefusedFile{"OutOfOrder", [](QJsonObject& f) { setPoint(f, "left", 2, "position", -0.5); },
                    "point 2 of the left curve lies left of the point before it (-0.5 < -0.4)"},
        RefusedFile{"TextForANumber",
                    [](QJsonObject& f) { setPoint(f, "left", 0, "force", "0.5"); },
                    "point 0 of the left curve has no number \"force\""},
        RefusedFile{"MissingCurve",
                    [](QJsonObject& f) {
                        QJsonObject curves = f["curves"].toObject();
                        curves.remove("up");
                        f["curves"] = curves;
                    },
                    "the file has no up curve"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PadSettingsFileTest, TextThatIsNoSettingsFileIsRefused) {
    EXPECT_THROW(padSettingsFromFileContents("{\"formatVersion\": 1,"), PadSettingsFileError);
    EXPECT_THROW(padSettingsFromFileContents("[1, 2]"), PadSettingsFileError);
    EXPECT_THROW(padSettingsFromFileContents(""), PadSettingsFileError);
}

} // namespace
} // namespace vantrelle::devices
