// Settings files and the point commands that bring a curve back: the commands are replayed
// on the virtual pad, without a connection.
#include "devices/stepbox/backup/pad_settings.h"
#include "devices/stepbox/commands/arrow_commands.h"
#include "devices/protocol/packet.h"
#include "sim/virtual_pad.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantrelle::devices {
namespace {

using Points = std::vector<ArrowThresholdCurvePoint>;
using Kind = PointCommand::Kind;

// Each command of a plan goes to the virtual pad itself, whose rules (sorted singles, the
// gap between neighbours, at least one and at most kMaxCurvePoints points) are the truth.
class PadCurve {
public:
    // The virtual pad starts with `from` as its up curve, narrowed to singles the way the pad
    // would store them.
    explicit PadCurve(const Points& from) : m_pad(configWith(from)) {}

    // False when the pad refuses the command.
    bool apply(const PointCommand& command) {
        // Every command targets the up arrow, the only curve that configWith seeds.
        const auto arrow = ArrowDirection::up;
        // Each command is encoded to the bytes the pad would receive and answered by the virtual
        // pad with no connection in between.
        const auto answer = [&]() -> sim::PadAnswer {
            switch (command.kind) {
            case Kind::add:
                return m_pad.answer(
                    encodeCommand(AddArrowThresholdPointCommand(arrow, *command.point, command.index))
                        .bytes());
            case Kind::move:
                return m_pad.answer(encodeCommand(MoveArrowThresholdPointCommand(
                                                      arrow, *command.point, command.index))
                                        .bytes());
            case Kind::remove:
                return m_pad.answer(
                    encodeCommand(RemoveArrowThresholdPointCommand(arrow, command.index)).bytes());
            }
            // A kind outside the three cases gets an empty answer, which apply() treats as a
            // refusal.
            return {};
        }();
        // A command counts as accepted only when exactly one frame comes back and that frame's
        // first byte is 0x41.
        return answer.frames.size() == 1 && PacketBase(answer.frames.front())[0] == 0x41;
    }

    // Read after each plan has been replayed, to compare the pad's final curve with the target.
    const std::vector<sim::CurvePoint>& points() { return m_pad.curve(sim::Arrow::up).points; }

    // Positions and forces become floats, so the target is compared exactly as the pad holds it
    // and not as the widened doubles of the plan.
    static std::vector<sim::CurvePoint> singles(const Points& from) {
        std::vector<sim::CurvePoint> points;
        for (const auto& p : from)
            points.push_back({static_cast<float>(p.position()), static_cast<float>(p.force())});
        return points;
    }

private:
    // Only the up curve is set; the other arrows keep the defaults of a new PadConfig.
    static sim::PadConfig configWith(const Points& from) {
        sim::PadConfig config;
        config.curves[sim::arrowIndex(sim::Arrow::up)].points = singles(from);
        return config;
    }

    sim::VirtualPad m_pad;
};

// One point per position, all with the same force, e.g. evenPoints({0.0, 0.5}) gives (0, 0.5) and
// (0.5, 0.5).
Points evenPoints(std::initializer_list<double> positions, double force = 0.5) {
    Points points;
    for (double position : positions)
        points.emplace_back(position, force);
    return points;
}

// Positions step evenly from `first`, e.g. spacedPoints(-0.9, 0.1, 3) gives -0.9, -0.8 and -0.7.
Points spacedPoints(double first, double step, int count, double force = 0.5) {
    Points points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(first + step * i, force);
    return points;
}

// The command counts of each kind that the plan is expected to contain.
struct PlanCase {
    const char* name;
    Points current;
    Points target;
    int moves;
    int adds;
    int removes;
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const PlanCase& c, std::ostream* os) {
    *os << c.name;
}

class CurveRestorePlanTest : public ::testing::TestWithParam<PlanCase> {};

// The plan is replayed one command at a time, so each intermediate curve must also pass the pad's
// rules and not just the final one.
TEST_P(CurveRestorePlanTest, TheFewestCommandsReachTheTargetThroughCurvesThePadAccepts) {
    const PlanCase& c = GetParam();
    const std::vector<PointCommand> plan = planCurveRestore(c.current, c.target);

    int moves = 0, adds = 0, removes = 0;
    PadCurve pad(c.current);
    for (const PointCommand& command : plan) {
        // A bool adds as 0 or 1, so each command increments exactly one counter.
        moves += command.kind == Kind::move;
        adds += command.kind == Kind::add;
        removes += command.kind == Kind::remove;
        // ASSERT stops at the first refused command, because the commands after it would run
        // against the wrong curve.
        ASSERT_TRUE(pad.apply(command))
            << "refused: kind " << int(command.kind) << " at index " << command.index;
    }
    EXPECT_EQ(moves, c.moves);
    EXPECT_EQ(adds, c.adds);
    EXPECT_EQ(removes, c.removes);
    EXPECT_EQ(pad.points(), PadCurve::singles(c.target));
}

// Four points mirrored around the centre, shared by the plan cases and the sample settings.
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
                 evenPoints({-0.6, -0.3, 0.0, 0.3}), 0, 1, 1},
        // A full curve stays within the pad's point cap: the removal goes first.
        PlanCase{"FullCurveSlid", spacedPoints(-0.9, 0.1, kMaxCurvePoints),
                 spacedPoints(-0.8, 0.1, kMaxCurvePoints), 0, 1, 1},
        PlanCase{"FullCurveNewForces", spacedPoints(-0.9, 0.1, kMaxCurvePoints),
                 spacedPoints(-0.9, 0.1, kMaxCurvePoints, 0.2), kMaxCurvePoints, 0, 0},
        // Points packed at the pad's gap, each moving into its neighbour's place.
        PlanCase{"PackedAtTheGap", spacedPoints(0.0, 0.035, 5), spacedPoints(0.035, 0.035, 5), 0,
                 1, 1},
        PlanCase{"OnePointToMany", evenPoints({0.0}), evenPoints({-0.5, 0.2, 0.9}), 1, 2, 0},
        PlanCase{"ManyToOnePointElsewhere", evenPoints({-0.5, 0.0, 0.5}), evenPoints({0.9}), 1, 0,
                 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The alias holds quotes and angle brackets so the round trip checks that the file keeps them
// verbatim.
PadSettings sampleSettings() {
    PadSettings settings;
    settings.serialNumber = 12345678;
    settings.version = QStringLiteral("1.2.12");
    settings.alias = QStringLiteral("Stage \"left\" <b>");
    for (ArrowDirection direction : kArrowDirections)
        settings.curve(direction) = ArrowThresholdCurve{double(0.05f), double(0.07f), kDefault};
    // The up curve gets a single point, so a curve of one point is round-tripped too.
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
        // sameOnPad compares the two values as the pad would hold them, not bit for bit as
        // doubles.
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
    // A value written in its shortest form never carries trailing zeros.
    EXPECT_THAT(toFileContents(written).toStdString(),
                ::testing::Not(::testing::HasSubstr("0.0500000")));

    // Points as close as the pad lets them be are kept.
    PadSettings packed = written;
    // Points exactly kMinPointGap apart lie on the boundary and must not be refused.
    packed.curve(ArrowDirection::left).points = spacedPoints(0.0, double(kMinPointGap), 3);
    EXPECT_EQ(padSettingsFromFileContents(toFileContents(packed))
                  .curve(ArrowDirection::left)
                  .points.size(),
              3u);

    // An alias left unset is written so that it reads back as unset and not as an empty string.
    PadSettings unnamed = written;
    unnamed.alias.reset();
    EXPECT_EQ(padSettingsFromFileContents(toFileContents(unnamed)).alias, std::nullopt);
}

// Each case spoils a good file in one way; `reason` must appear within the error message.
struct RefusedFile {
    const char* name;
    // Applied to a good file's JSON object.
    std::function<void(QJsonObject&)> spoil;
    const char* reason;
};

// toObject() returns a QJsonObject by value, so the setters below write every level back into the
// file.
QJsonObject curveOf(const QJsonObject& file, const char* arrow) {
    return file["curves"].toObject()[arrow].toObject();
}

void setCurve(QJsonObject& file, const char* arrow, const QJsonObject& curve) {
    QJsonObject curves = file["curves"].toObject();
    curves[arrow] = curve;
    file["curves"] = curves;
}

// The point, its array and its curve are each rebuilt and stored back, because editing a copy
// would leave the file unchanged.
void setPoint(QJsonObject& file, const char* arrow, int index, const char* field, QJsonValue v) {
    QJsonObject curve = curveOf(file, arrow);
    QJsonArray points = curve["points"].toArray();
    QJsonObject point = points[index].toObject();
    point[field] = v;
    points[index] = point;
    curve["points"] = points;
    setCurve(file, arrow, curve);
}

// `count` points spread over the panel, as far apart as a pad's curve can hold them.
void setPointList(QJsonObject& file, const char* arrow, int count) {
    QJsonObject curve = curveOf(file, arrow);
    QJsonArray points;
    // Positions run from -1 to 1, e.g. count 3 gives -1, 0 and 1; std::max keeps a count of 1 from
    // dividing by zero, and a count of 0 gives an empty array.
    for (int i = 0; i < count; ++i)
        points.append(QJsonObject{{"position", -1.0 + 2.0 * i / std::max(1, count - 1)},
                                  {"force", 0.5}});
    curve["points"] = points;
    setCurve(file, arrow, curve);
}

void PrintTo(const RefusedFile& c, std::ostream* os) {
    *os << c.name;
}

class PadSettingsRefusalTest : public ::testing::TestWithParam<RefusedFile> {};

// The sample file is turned into JSON, spoiled, and parsed again; any exception other than
// PadSettingsFileError propagates and fails the test.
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

// The left-curve cases rely on kDefault, whose point 1 lies at -0.4: moving point 2 to -0.5 puts
// it out of order, -0.38 leaves a 0.02 gap below 0.035, and -0.4 leaves no gap at all.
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
        RefusedFile{"TooClose", [](QJsonObject& f) { setPoint(f, "left", 2, "position", -0.38); },
                    "point 2 of the left curve lies 0.02 from the point before it; the pad keeps "
                    "points at least 0.035 apart"},
        RefusedFile{"SamePlace", [](QJsonObject& f) { setPoint(f, "left", 2, "position", -0.4); },
                    "point 2 of the left curve lies 0 from the point before it"},
        RefusedFile{"NoPoints", [](QJsonObject& f) { setPointList(f, "down", 0); },
                    "the down curve has no points; the pad keeps at least one"},
        RefusedFile{"MoreThanThePadKeeps",
                    [](QJsonObject& f) { setPointList(f, "right", kMaxCurvePoints + 1); },
                    "the right curve has 17 points; the pad keeps at most 16"},
        // Its index would not even fit the command's byte.
        RefusedFile{"MoreThanAnIndexReaches", [](QJsonObject& f) { setPointList(f, "up", 256); },
                    "the up curve has 256 points; the pad keeps at most 16"},
        RefusedFile{"MissingCurve",
                    [](QJsonObject& f) {
                        // The curve is removed from a copy of "curves", and that copy is written
                        // back into the file.
                        QJsonObject curves = f["curves"].toObject();
                        curves.remove("up");
                        f["curves"] = curves;
                    },
                    "the file has no up curve"}),
    [](const auto& info) { return std::string(info.param.name); });

// Truncated JSON, an array at the top level and empty text are each refused with the same error
// type.
TEST(PadSettingsFileTest, TextThatIsNoSettingsFileIsRefused) {
    EXPECT_THROW(padSettingsFromFileContents("{\"formatVersion\": 1,"), PadSettingsFileError);
    EXPECT_THROW(padSettingsFromFileContents("[1, 2]"), PadSettingsFileError);
    EXPECT_THROW(padSettingsFromFileContents(""), PadSettingsFileError);
}

} // namespace
} // namespace vantrelle::devices
