#pragma once

#include <QRect>
#include <QWidget>

class QScrollArea;
class QScrollBar;

namespace vantrelle::console {

// A vertically scrolling page area. The child scrolls as one piece and takes the page's
// width. The platform's scrollbars are off; the container draws its own thin scrollbar
// over the right edge, driven by the same position, and its thumb shows whenever the
// content can scroll (it never fades out). The wheel, the keyboard (once the page has
// focus), dragging the thumb and clicking the track all scroll.
class ScrollableContainer : public QWidget {
public:
    explicit ScrollableContainer(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const;
    // The scroll position (the one both the content and the thumb follow).
    QScrollBar* scrollBar() const;

    bool thumbVisible() const;
    // In the container's coordinates; empty when the content fits.
    QRect thumbRect() const;

    static constexpr int barWidth = 12;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QScrollArea* m_area;
    QWidget* m_bar;
};

} // namespace vantrelle::console
