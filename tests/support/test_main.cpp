#include "run_task.h"
#include "vantrelle/core/detached.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#ifdef VANTRELLE_TEST_GUI
#include <QApplication>
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef VANTRELLE_TEST_GUI
    // Widget tests never need a display; listing them at build time must not either.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    const int result = RUN_ALL_TESTS();
    // Work a test left behind (an exchange still reading after its caller timed out) ends
    // within its own time limits; let it, so that the leak checker sees a quiet process.
    vantrelle::testing::spinUntil([] { return vantrelle::detachedTasksRunning() == 0; },
                                  std::chrono::seconds(3));
    return result;
}
