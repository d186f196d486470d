#pragma once

#include "run_task.h"

#include <QDir>
#include <QFile>
#include <chrono>

namespace vantrelle::testing {

// How many "QNetworkAccessManager thread"s this process has (Linux; 0 elsewhere). Each
// manager runs its HTTP work on a thread of its own, which ends a moment after the manager
// is deleted; OpenSSL frees that thread's state only as it ends.
inline int networkAccessThreads() {
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("QNetworkAccessM"))
            ++count;
    }
    return count;
}

// Lets replies and managers that were deleted later go, then waits until their threads have
// ended, so that the leak checker at exit sees a quiet process.
inline bool waitForNetworkThreadsToEnd() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return spinUntil([] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return networkAccessThreads() == 0;
    });
}

} // namespace vantrelle::testing
