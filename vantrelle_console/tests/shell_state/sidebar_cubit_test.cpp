/*
 * Checks SidebarCubit, which holds a mode (expanded or collapsed) and a width, and keeps them in a
 * PersistedStore record under "SidebarCubit" with the keys "mode" and "width". resize takes a
 * pointer x position, clamps it to 100..300, and collapses the sidebar below 100; drawnWidth is 64
 * when collapsed and the width otherwise. Each test gets a fresh store in a temporary directory.
 * Restore tests write a record first, then check both the state and the record left afterwards.
 * One test reopens the store from disk to show that a long drag ends in a single disk write.
 */
#include "console/common/sidebar/state/sidebar_cubit.h"

#include "run_task.h"

#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <ostream>

using namespace vantrelle::console;

namespace vantrelle::console {
// Gives gtest a readable state in failure messages: the mode word followed by the width.
void PrintTo(const SidebarState& state, std::ostream* os) {
    *os << (state.mode == SidebarMode::expanded ? "expanded " : "collapsed ") << state.width;
}
} // namespace vantrelle::console

namespace {

// The width is kept in both modes; when collapsed it is the width to come back to.
constexpr SidebarState expanded(double width) {
    return {SidebarMode::expanded, width};
}
constexpr SidebarState collapsed(double width) {
    return {SidebarMode::collapsed, width};
}

class SidebarCubitTest : public ::testing::Test {
protected:
    // The stored record, or an empty object when the key is absent, so a missing record shows up
    // as a visible difference.
    QJsonObject record() const { return m_store->read("SidebarCubit").value_or(QJsonObject{}); }

    QTemporaryDir m_dir;
    // m_dir is declared before m_store, so its path exists when the store is opened in this
    // initialiser.
    std::shared_ptr<PersistedStore> m_store = PersistedStore::open(m_dir.path());
};

} // namespace

TEST_F(SidebarCubitTest, StartsExpandedAtTheDefaultWidth) {
    SidebarCubit cubit(m_store);
    // A new cubit over an empty store writes its initial state at once, as the record check shows.
    EXPECT_EQ(cubit.state(), expanded(200));
    EXPECT_EQ(cubit.drawnWidth(), 200);
    EXPECT_EQ(record(), (QJsonObject{{"mode", "expanded"}, {"width", 200}}));
}

TEST_F(SidebarCubitTest, ResizeFollowsThePointerBetweenTheLimits) {
    struct Case {
        double x;
        SidebarState state;
        double drawn;
    };
    // Positions above 300 clamp to 300, and 100 is the narrowest expanded width. Anything below
    // 100, such as 99.5 or -20, collapses with width 100 and draws 64. Fractions are kept, as
    // 100.25 shows.
    const Case cases[] = {
        {350, expanded(300), 300},          {300, expanded(300), 300},  {250, expanded(250), 250},
        {100, expanded(100), 100},          {99.5, collapsed(100), 64}, {-20, collapsed(100), 64},
        {100.25, expanded(100.25), 100.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        SidebarCubit cubit(m_store);
        cubit.resize(c.x);
        EXPECT_EQ(cubit.state(), c.state);
        EXPECT_EQ(cubit.drawnWidth(), c.drawn);
        EXPECT_EQ(
            record(),
            (QJsonObject{{"mode", c.state.mode == SidebarMode::expanded ? "expanded" : "collapsed"},
                         {"width", c.state.width}}));
    }
}

// NaN and infinity leave the state at the last finite position, 250.
TEST_F(SidebarCubitTest, ResizeIgnoresAPositionThatIsNoNumber) {
    SidebarCubit cubit(m_store);
    cubit.resize(250);
    cubit.resize(std::nan(""));
    cubit.resize(INFINITY);
    EXPECT_EQ(cubit.state(), expanded(250));
}

// Collapsing keeps the width in the state, so toggling back restores 250, while the collapsed
// sidebar draws 64.
TEST_F(SidebarCubitTest, ToggleCollapsesAndRestoresTheWidth) {
    SidebarCubit cubit(m_store);
    cubit.resize(250);
    cubit.toggleSidebarMode();
    EXPECT_EQ(cubit.state(), collapsed(250));
    EXPECT_EQ(cubit.drawnWidth(), 64);
    cubit.toggleSidebarMode();
    EXPECT_EQ(cubit.state(), expanded(250));
}

// A collapse caused by dragging, or one made at the minimum width of 100, expands to the default
// 200 rather than to 100.
TEST_F(SidebarCubitTest, ExpandAfterADragCollapseUsesTheDefaultWidth) {
    SidebarCubit cubit(m_store);
    cubit.resize(99.5);
    EXPECT_EQ(cubit.state(), collapsed(100));
    cubit.expandSidebar();
    EXPECT_EQ(cubit.state(), expanded(200));

    cubit.resize(100); // dragged to exactly the minimum, then collapsed by the toggle
    cubit.collapseSidebar();
    cubit.toggleSidebarMode();
    EXPECT_EQ(cubit.state(), expanded(200));
}

TEST_F(SidebarCubitTest, ExpandAndCollapseOfTheCurrentModeChangeNothing) {
    SidebarCubit cubit(m_store);
    cubit.resize(150);
    int notified = 0;
    // Counts stateChanged emissions to show which calls actually change the state.
    QObject::connect(&cubit, &CubitBase::stateChanged, [&] { ++notified; });
    cubit.expandSidebar();
    EXPECT_EQ(notified, 0);
    cubit.collapseSidebar();
    cubit.collapseSidebar();
    // Only the first collapse changes anything. Expanding while already expanded, and the second
    // collapse, emit nothing.
    EXPECT_EQ(notified, 1);
}

// 211 moves down to 90 and 181 half-step moves back up to 180 must produce exactly one disk write.
// spinUntil waits for that delayed write.
TEST_F(SidebarCubitTest, DragWritesEveryMoveToMemoryAndTheLastToDisk) {
    SidebarCubit cubit(m_store);
    for (int x = 300; x >= 90; --x)
        cubit.resize(x);
    for (double x = 90; x <= 180; x += 0.5)
        cubit.resize(x);
    EXPECT_EQ(cubit.state(), expanded(180));
    ASSERT_TRUE(vantrelle::testing::spinUntil([&] { return m_store->diskWriteCount() > 0; }));
    EXPECT_EQ(m_store->diskWriteCount(), 1);
    auto reopened = PersistedStore::open(m_dir.path());
    // A cubit over the reopened store reads what reached disk, which shows the one write held the
    // final state.
    EXPECT_EQ(SidebarCubit(reopened).state(), expanded(180));
}

TEST_F(SidebarCubitTest, RestoresTheStoredRecord) {
    struct Case {
        const char* name;
        QJsonObject stored;
        SidebarState state;
    };
    // Widths outside 100..300 are restored as stored. A record is rejected as a whole when its
    // mode is unknown, miscased or not a string, or its width is missing, not a number or too
    // large in magnitude. Then the cubit starts at expanded(200) and rewrites the record.
    const Case cases[] = {
        {"collapsed", {{"mode", "collapsed"}, {"width", 250}}, collapsed(250)},
        {"expanded", {{"mode", "expanded"}, {"width", 120.5}}, expanded(120.5)},
        // Outside the limits: used as stored until the next drag.
        {"too wide", {{"mode", "expanded"}, {"width", 500}}, expanded(500)},
        {"too narrow", {{"mode", "expanded"}, {"width", 20}}, expanded(20)},
        {"extra keys", {{"mode", "collapsed"}, {"width", 150}, {"other", 1}}, collapsed(150)},
        // Undecodable: the initial state, and the record is rewritten with it.
        {"bad mode", {{"mode", "hidden"}, {"width", 250}}, expanded(200)},
        {"mode case", {{"mode", "Collapsed"}, {"width", 250}}, expanded(200)},
        {"mode not text", {{"mode", 1}, {"width", 250}}, expanded(200)},
        {"no mode", {{"width", 250}}, expanded(200)},
        {"no width", {{"mode", "collapsed"}}, expanded(200)},
        {"width text", {{"mode", "collapsed"}, {"width", "250"}}, expanded(200)},
        {"width null", {{"mode", "collapsed"}, {"width", QJsonValue::Null}}, expanded(200)},
        // Beyond any screen (and beyond an int once drawn): a damaged file.
        {"width huge", {{"mode", "expanded"}, {"width", 1e300}}, expanded(200)},
        {"width hugely negative", {{"mode", "collapsed"}, {"width", -3e9}}, expanded(200)},
        {"empty", {}, expanded(200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This write replaces whatever record the previous case left.
        m_store->write("SidebarCubit", c.stored);
        SidebarCubit cubit(m_store);
        EXPECT_EQ(cubit.state(), c.state);
        EXPECT_EQ(
            record(),
            (QJsonObject{{"mode", c.state.mode == SidebarMode::expanded ? "expanded" : "collapsed"},
                         {"width", c.state.width}}));
    }
}

// The same rewrite, but through the disk. The bad record is flushed and read by a second store,
// and that store's rewrite is flushed and read by a third.
TEST_F(SidebarCubitTest, BadModeOnDiskStartsExpandedAndIsRewrittenOnDisk) {
    m_store->write("SidebarCubit", QJsonObject{{"mode", "sideways"}, {"width", 250}});
    m_store->flush();
    auto store = PersistedStore::open(m_dir.path());
    {
        SidebarCubit cubit(store);
        EXPECT_EQ(cubit.state(), expanded(200));
    }
    store->flush();
    auto reopened = PersistedStore::open(m_dir.path());
    EXPECT_EQ(reopened->read("SidebarCubit"), (QJsonObject{{"mode", "expanded"}, {"width", 200}}));
}

// Cubits over one store see each other's changes. The second starts collapsed at 260, left by the
// first, and a third starts from the second's last resize.
TEST_F(SidebarCubitTest, SidebarsOverOneStoreShareModeAndWidth) {
    auto home = std::make_unique<SidebarCubit>(m_store);
    home->resize(260);
    home->collapseSidebar();
    home->close(); // the home shell leaves, the device shell's sidebar comes
    home.reset();

    SidebarCubit device(m_store);
    EXPECT_EQ(device.state(), collapsed(260));
    device.expandSidebar();
    device.resize(180);
    EXPECT_EQ(SidebarCubit(m_store).state(), expanded(180)); // and back to the home shell
}
