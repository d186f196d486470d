/*
 * Each advance call feeds one output line to DfuProgressTracker and checks the update it returns,
 * with steps 0 Init, 1 Erase and 2 Download out of three. A line with brackets, a percentage and a
 * step word containing Erase or Download sets that step and its progress, capped at 1.0. A plain
 * line keeps the step and progress and only replaces the message. A bracketed line without a
 * known, correctly cased step word returns the previous update unchanged, even the initial one.
 */
#include "desktop/dfu_progress_tracker.h"

#include "run_task.h"
#include <QStringList>

#include <gtest/gtest.h>

namespace dfulink {
namespace {

struct Report {
    int step;
    double progress;
    QString message;
};

// lines are fed in order to one tracker, and reports lists the expected update for each line at
// the same index.
struct TrackCase {
    const char* name;
    QStringList lines;
    QList<Report> reports;
};

TEST(DfuProgressTrackerTest, ReportsOneUpdatePerLine) {
    const QString erase40 =
        QStringLiteral("Erase   \t[==========               ]  40%         8192 bytes");
    const QString download10 =
        QStringLiteral("Download\t[==                       ]  10%         2048 bytes");
    // Upload is no tracked step, so its bar changes nothing.
    const QString upload = QStringLiteral("Upload\t[====   ]  70%   100 bytes");
    const TrackCase cases[] = {
        {"plain lines keep the initial step",
         {"dfu-util 0.11", ""},
         {{0, 0.0, "dfu-util 0.11"}, {0, 0.0, ""}}},
        {"erase bar then its done line",
         {erase40, "Erase    done."},
         {{1, 0.4, erase40}, {1, 0.4, "Erase    done."}}},
        {"download bar",
         {download10, "File downloaded successfully"},
         {{2, 0.1, download10}, {2, 0.1, "File downloaded successfully"}}},
        {"a bar of another step repeats the previous update",
         {download10, upload},
         {{2, 0.1, download10}, {2, 0.1, download10}}},
        {"the step word may carry more letters",
         {"PreErase  [..] 5%"},
         {{1, 0.05, "PreErase  [..] 5%"}}},
        {"a percentage past 100 ends the step, no further",
         {"Download [====] 250%"},
         {{2, 1.0, "Download [====] 250%"}}},
        {"a bar needs its brackets", {"Erase 40%"}, {{0, 0.0, "Erase 40%"}}},
        {"the step word is case-sensitive", {"erase [==] 40%"}, {{0, 0.0, "Calling dfu-util..."}}},
    };
    for (const TrackCase& c : cases) {
        // A fresh tracker for each case, so no step or progress carries over from the case before.
        DfuProgressTracker tracker;
        ASSERT_EQ(c.lines.size(), c.reports.size()) << c.name;
        for (qsizetype i = 0; i < c.lines.size(); ++i) {
            // The returned update is checked at once, before the next advance call.
            const DfuProgressUpdate& update = tracker.advance(c.lines.at(i));
            const Report& expected = c.reports.at(i);
            EXPECT_EQ(update.step(), expected.step) << c.name << " line " << i;
            EXPECT_DOUBLE_EQ(update.stepProgress(), expected.progress) << c.name << " line " << i;
            EXPECT_EQ(update.message(), expected.message) << c.name << " line " << i;
            // The step name follows the step index: Init, Erase, Download.
            EXPECT_EQ(update.stepName(),
                      QStringList({"Init", "Erase", "Download"}).at(expected.step))
                << c.name;
            EXPECT_EQ(update.totalSteps(), 3);
        }
    }
}

} // namespace
} // namespace dfulink
