/*
 * Places widgets left to right and starts a new row when the next item would cross the right edge,
 * with m_gap between items and between rows. arrange both places and measures: setGeometry calls
 * it with apply set to place items, while apply false only computes the height. Hidden widgets are
 * skipped and take no room. The layout owns its items and deletes them in its destructor.
 */
#include "console/device_list/elements/flow_layout.h"

#include <QWidget>

namespace vantrelle::console {

FlowLayout::FlowLayout(QWidget* parent, int gap) : QLayout(parent), m_gap(gap) {}

FlowLayout::~FlowLayout() {
    // Deleting a QWidgetItem does not delete its widget, so the widgets stay with their parent.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

QSize FlowLayout::minimumSize() const {
    // The minimum is the largest single item plus the margins, since any item can sit alone on a
    // row.
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->widget() && item->widget()->isHidden())
            continue;
        const QSize size = item->sizeHint();
        // An item wraps only if it is not first in its row, so an item wider than the area still
        // gets a row of its own. For example, with a width of 600, 256 px cards and a gap of 16,
        // the cards sit at 0 and 272. A third card at 544 would end at 800, so it wraps.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + m_gap;
            rowHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + m_gap;
        rowHeight = std::max(rowHeight, size.height());
    }
    // The result is the height used from the top of rect: the bottom of the last row plus the
    // bottom margin.
    return y + rowHeight - rect.y() + contentsMargins().bottom();
}

} // namespace vantrelle::console
