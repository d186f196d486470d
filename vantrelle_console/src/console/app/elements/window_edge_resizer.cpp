/*
 * Resizes a frameless window from its borders by watching every mouse event in the application and
 * acting only on those sent to the window's QWindow. Hovering near a border sets an override
 * cursor through setShape; a left press there asks the platform for startSystemResize. If the
 * platform refuses, the press records the edges, pointer and geometry, and each later move sets
 * the geometry that resized computes until release. m_shape and m_overriding track the cursor;
 * m_dragEdges, m_dragStart and m_startGeometry track the self-driven drag.
 */
#include "console/app/elements/window_edge_resizer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace vantrelle::console {

// Parented to the window, so the filter is removed when the window is deleted.
WindowEdgeResizer::WindowEdgeResizer(QWidget* window) : QObject(window), m_window(window) {
    // Children cover the border, so pointer events are looked at on their way to them.
    qApp->installEventFilter(this);
}

// With grip 6 and an 800-pixel-wide window, x 0..5 is the left edge and x 794..799 the right;
// point (3,3) gives Left|Top. The result is empty while maximised or full screen.
Qt::Edges WindowEdgeResizer::edgesAt(QPoint pos) const {
    Qt::Edges edges;
    if (m_window->isMaximized() || m_window->isFullScreen())
        return edges;
    const QRect r = m_window->rect();
    if (pos.x() < grip)
        edges |= Qt::LeftEdge;
    if (pos.x() >= r.width() - grip)
        edges |= Qt::RightEdge;
    if (pos.y() < grip)
        edges |= Qt::TopEdge;
    if (pos.y() >= r.height() - grip)
        edges |= Qt::BottomEdge;
    return edges;
}

// Returns early for unchanged edges, so at most one override cursor is pushed and it is popped
// before another is set. Empty edges leave no override, and the widgets' own cursors show again.
void WindowEdgeResizer::setShape(Qt::Edges edges) {
    if (edges == m_shape)
        return;
    m_shape = edges;
    if (m_overriding) {
        QApplication::restoreOverrideCursor();
        m_overriding = false;
    }
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        shape = Qt::SizeFDiagCursor;
    else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        shape = Qt::SizeBDiagCursor;
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        shape = Qt::SizeHorCursor;
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        shape = Qt::SizeVerCursor;
    if (edges) {
        QApplication::setOverrideCursor(shape);
        m_overriding = true;
    }
}

// Moves only the held edges by the pointer's travel, clamped to the minimum size. Example: left
// 100, right 899, minimum width 300; dragging the left edge 600 to the right gives min(700, 600) =
// 600, which is width 300.
QRect WindowEdgeResizer::resized(QPoint globalPos) const {
    const QPoint delta = globalPos - m_dragStart;
    QRect g = m_startGeometry;
    const QSize min = m_window->minimumSize();
    if (m_dragEdges & Qt::LeftEdge)
        g.setLeft(std::min(g.left() + delta.x(), g.right() - min.width() + 1));
    if (m_dragEdges & Qt::RightEdge)
        g.setRight(std::max(g.right() + delta.x(), g.left() + min.width() - 1));
    if (m_dragEdges & Qt::TopEdge)
        g.setTop(std::min(g.top() + delta.y(), g.bottom() - min.height() + 1));
    if (m_dragEdges & Qt::BottomEdge)
        g.setBottom(std::max(g.bottom() + delta.y(), g.top() + min.height() - 1));
    return g;
}

bool WindowEdgeResizer::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress &&
        type != QEvent::MouseButtonRelease)
        return false;
    // The window handle sees every pointer event before the widget under it does,
    // including moves over widgets that do not track the mouse.
    if (!m_window->windowHandle() || watched != m_window->windowHandle())
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint global = mouse->globalPosition().toPoint();

    // During a self-driven drag, moves, presses and releases are all consumed, so nothing beneath
    // reacts.
    if (m_dragEdges) {
        if (type == QEvent::MouseMove)
            m_window->setGeometry(resized(global));
        else if (type == QEvent::MouseButtonRelease)
            m_dragEdges = {};
        return true;
    }
    const Qt::Edges edges = edgesAt(m_window->mapFromGlobal(global));
    // A plain hover only updates the cursor and lets the event through.
    if (type == QEvent::MouseMove && !(mouse->buttons() & Qt::LeftButton)) {
        setShape(edges);
        return false;
    }
    // A left press on a border starts a resize: the platform's own if available, otherwise the
    // drag state is recorded.
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges) {
        QWindow* handle = m_window->windowHandle();
        if (!handle || !handle->startSystemResize(edges)) {
            m_dragEdges = edges;
            m_dragStart = global;
            m_startGeometry = m_window->geometry();
        }
        return true; // the press belongs to the border, not to what lies under it
    }
    return false;
}

} // namespace vantrelle::console
