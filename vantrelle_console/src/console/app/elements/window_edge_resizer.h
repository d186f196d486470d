#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>

class QWidget;

namespace vantrelle::console {

// Lets a frameless window be resized from its edges and corners, as a framed one would:
// the pointer takes the resize shape near an edge, and pressing there starts the
// platform's own resize (or, where the platform has none, follows the pointer itself).
// The window's minimum size holds either way. Nothing happens while it is maximised.
class WindowEdgeResizer : public QObject {
    Q_OBJECT
public:
    explicit WindowEdgeResizer(QWidget* window);

    // How far in from the border the edges reach, in logical pixels.
    static constexpr int grip = 6;

    // The edges under `pos` (window coordinates); none when the window cannot be resized.
    Qt::Edges edgesAt(QPoint pos) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setShape(Qt::Edges edges);
    QRect resized(QPoint globalPos) const;

    QWidget* m_window;
    Qt::Edges m_shape;
    bool m_overriding = false;
    // A resize the program drives itself: the edges held, and where it started.
    Qt::Edges m_dragEdges;
    QPoint m_dragStart;
    QRect m_startGeometry;
};

} // namespace vantrelle::console
