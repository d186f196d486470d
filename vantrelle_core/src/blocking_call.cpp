#include "vantrelle/core/blocking_call.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <mutex>

namespace vantrelle {

void runOnBlockingThread(std::function<void()> job) {
    // Deliberately never destroyed: QThreadPool's destructor waits for its jobs, and one
    // stuck in the OS would then keep the process from ending.
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        // A few calls stuck at once must not hold up the next scan or save.
        created->setMaxThreadCount(8);
        created->setObjectName(QStringLiteral("blocking calls"));
        return created;
    }();
    pool->start(std::move(job));
}

namespace {
std::mutex g_homeMutex;
QCoreApplication* g_home = nullptr;

void forgetHome() {
    const std::lock_guard lock(g_homeMutex);
    g_home = nullptr;
}
} // namespace

bool watchApplication() {
    QCoreApplication* app = QCoreApplication::instance();
    const std::lock_guard lock(g_homeMutex);
    if (app && g_home != app) {
        g_home = app;
        // Runs at the start of the application's destruction, on its thread.
        qAddPostRoutine(forgetHome);
    }
    return app != nullptr;
}

void postToApplicationThread(std::function<void()> task) {
    const std::lock_guard lock(g_homeMutex);
    if (g_home)
        QMetaObject::invokeMethod(g_home, std::move(task), Qt::QueuedConnection);
}

} // namespace vantrelle
