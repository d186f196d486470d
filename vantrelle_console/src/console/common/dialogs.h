#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <coroutine>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrelle::console {

namespace detail {
// Resumes one waiting coroutine exactly once, on a clean turn of the event loop: never
// inside the dialog's destructor or inside the handler that closed it.
struct DialogWait {
    std::coroutine_handle<> handle;
    bool finished = false;

    void resumeLater(const std::shared_ptr<DialogWait>& self) {
        if (finished)
            return;
        finished = true;
        QTimer::singleShot(0, QCoreApplication::instance(), [self] {
            if (self->handle)
                std::exchange(self->handle, nullptr).resume();
        });
    }
};
} // namespace detail

// Opens `dialog` window-modal (open(), never exec()) and completes once it is closed, with
// what `result` reads from it at that moment. It completes with nothing when the dialog is
// destroyed before it closes, for example because the screen that opened it went away.
// The dialog is deleted once closed. A caller that touches its own widget after the wait
// must check that the widget still exists.
template <typename R, typename Dialog>
QCoro::Task<std::optional<R>> openDialog(Dialog* dialog,
                                         std::optional<R> (Dialog::*result)() const) {
    auto wait = std::make_shared<detail::DialogWait>();
    auto value = std::make_shared<std::optional<R>>();
    QPointer<Dialog> guard(dialog);
    QObject::connect(dialog, &QDialog::finished, QCoreApplication::instance(),
                     [wait, value, guard, result] {
                         if (guard) {
                             *value = ((*guard).*result)();
                             guard->deleteLater();
                         }
                         wait->resumeLater(wait);
                     });
    QObject::connect(dialog, &QObject::destroyed, QCoreApplication::instance(),
                     [wait] { wait->resumeLater(wait); });

    struct Awaiter {
        std::shared_ptr<detail::DialogWait> wait;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { wait->handle = handle; }
        void await_resume() const noexcept {}
    };
    dialog->open();
    Awaiter awaiter{wait}; // GCC 12: no braced temporary inside co_await
    co_await awaiter;
    std::optional<R> out = std::move(*value);
    co_return out;
}

} // namespace vantrelle::console
