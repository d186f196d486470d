#include "vantrelle/core/blocking_call.h"

#include <QRunnable>
#include <QThreadPool>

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

} // namespace vantrelle
