/*
 * Wraps a child in a frameless QScrollArea with both platform scrollbars off, and lays a narrow
 * ThumbBar over its right edge. The area's hidden vertical QScrollBar is the one shared position:
 * the content follows it, and ThumbBar repaints on its valueChanged and shows or hides itself on
 * rangeChanged. Presses, drags and wheel turns on the bar become changes of that scrollbar, which
 * moves the content. resizeEvent keeps the bar at the container's right edge, full height.
 */
#include "console/common/elements/scrollable_container.h"

#include "console/theme/theme.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace vantrelle::console {

namespace {

constexpr int kThumbWidth = 6;
constexpr int kMargin = 3;
// The thumb is 6 wide, kept 3 from the bar's ends, and never shorter than 24.
constexpr int kMinThumbLength = 24;

// Draws the thumb of `model` (the scroll area's own vertical bar, hidden) and moves it.
// Painting it ourselves keeps it visible on every platform style, including those whose
// scrollbars fade out when idle.
class ThumbBar : public QWidget {
public:
    ThumbBar(QScrollBar* model, QWidget* parent) : QWidget(parent), m_model(model) {
        // Hover makes entering and leaving repaint, so the thumb brightens under the mouse.
        setAttribute(Qt::WA_Hover);
        connect(model, &QScrollBar::valueChanged, this, [this] { update(); });
        connect(model, &QScrollBar::rangeChanged, this, [this] { followRange(); });
        followRange();
    }

    bool canScroll() const { return m_model->maximum() > m_model->minimum(); }

    QRect thumbRect() const {
        if (!canScroll())
            return {};
        const int track = height() - 2 * kMargin;
        const int range = m_model->maximum() - m_model->minimum();
        const int page = m_model->pageStep();
        // Length is the visible share of the content: track 194, range 600, page 200 gives
        // 194·200/800 = 48; qint64 keeps large ranges from overflowing the product.
        const int length =
            qBound(kMinThumbLength, int(qint64(track) * page / (range + page)), track);
        // Offset spreads the value over the free track: value 300 gives 146·300/600 = 73, so the
        // thumb starts at y 76.
        const int offset =
            int(qint64(track - length) * (m_model->value() - m_model->minimum()) / range);
        return QRect((width() - kThumbWidth) / 2, kMargin + offset, kThumbWidth, length);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QRect thumb = thumbRect();
        if (thumb.isEmpty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = theme::text;
        colour.setAlphaF(m_dragOffset >= 0 || underMouse() ? 0.55f : 0.3f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(thumb, kThumbWidth / 2.0, kThumbWidth / 2.0);
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !canScroll())
            return;
        const QRect thumb = thumbRect();
        const int y = int(event->position().y());
        // A press on the thumb starts a drag and remembers where it was grabbed; a press above or
        // below it pages by one page step.
        if (y >= thumb.top() && y <= thumb.bottom()) {
            m_dragOffset = y - thumb.top();
            update();
        } else {
            m_model->triggerAction(y < thumb.top() ? QAbstractSlider::SliderPageStepSub
                                                   : QAbstractSlider::SliderPageStepAdd);
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_dragOffset < 0)
            return;
        const int length = thumbRect().height();
        const int span = height() - 2 * kMargin - length;
        if (span <= 0)
            return;
        // The inverse of thumbRect: top 73 over span 146 gives value 300; qBound holds a pointer
        // past either end at the limits.
        const int top = int(event->position().y()) - m_dragOffset - kMargin;
        const int range = m_model->maximum() - m_model->minimum();
        m_model->setValue(m_model->minimum() + int(qint64(range) * qBound(0, top, span) / span));
    }

    void mouseReleaseEvent(QMouseEvent*) override {
        m_dragOffset = -1;
        update();
    }

    // The scrollbar handles the wheel itself, so step and direction match its own.
    void wheelEvent(QWheelEvent* event) override { QCoreApplication::sendEvent(m_model, event); }

private:
    void followRange() {
        // Hidden while nothing can scroll, so it neither draws nor takes clicks over the content.
        setVisible(canScroll());
        update();
    }

    QScrollBar* m_model;
    int m_dragOffset = -1;
};

} // namespace

ScrollableContainer::ScrollableContainer(QWidget* child, QWidget* parent)
    : QWidget(parent), m_area(new QScrollArea(this)) {
    m_area->setFrameShape(QFrame::NoFrame);
    // The child is resized to the viewport's width; content taller than it scrolls.
    m_area->setWidgetResizable(true);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page shows through: the container sits on the page's own background.
    m_area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_area->viewport()->setAutoFillBackground(false);
    m_area->setWidget(child);
    child->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_area);

    m_bar = new ThumbBar(m_area->verticalScrollBar(), this);
    m_bar->raise();
}

QWidget* ScrollableContainer::child() const {
    return m_area->widget();
}

QScrollBar* ScrollableContainer::scrollBar() const {
    return m_area->verticalScrollBar();
}

bool ScrollableContainer::thumbVisible() const {
    // isVisibleTo counts only hiding within the container, so this answers even before the
    // container is shown.
    return m_bar->isVisibleTo(this) && !thumbRect().isEmpty();
}

QRect ScrollableContainer::thumbRect() const {
    const QRect thumb = static_cast<ThumbBar*>(m_bar)->thumbRect();
    return thumb.isEmpty() ? QRect() : thumb.translated(m_bar->pos());
}

void ScrollableContainer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_bar->setGeometry(width() - barWidth, 0, barWidth, height());
}

} // namespace vantrelle::console
