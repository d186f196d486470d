#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace vantrelle {

// Starts a coroutine nobody awaits. QCoro drops the exception of such a task silently,
// so this wrapper catches everything and writes "<what>: <error text>" to the log.
void startDetached(QCoro::Task<> task, QString what);

// How many detached tasks have not ended yet (tests drain them before exiting).
int detachedTasksRunning();

} // namespace vantrelle
