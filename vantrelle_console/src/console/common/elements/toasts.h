#pragma once

#include <QList>
#include <QString>
#include <chrono>

class QWidget;

namespace vantrelle::console {

enum class ToastKind { success, error };

// Notifications: cards 400 wide at the bottom-right corner of a window, each with an
// icon for its kind and a one-line title (plain text, cut with an ellipsis when too
// long). Several may be open at once; the newest is at the bottom and the older ones
// move up. Each closes by itself after five seconds, or earlier from its close button.
// They follow the window when it is resized.
class Toasts {
public:
    // Shows a notification in the window of `anyWidgetInWindow`.
    static void show(QWidget* anyWidgetInWindow, ToastKind kind, const QString& title);
    // The open notifications of that window, oldest first.
    static QList<QWidget*> open(QWidget* anyWidgetInWindow);

    static constexpr int width = 400;
    static constexpr int margin = 16;
    static constexpr int spacing = 8;
    static constexpr std::chrono::milliseconds lifetime{5000};
};

} // namespace vantrelle::console
