/*
 * Runs the arrange callback on the first resize, and after that only when a resize moves the width
 * across the breakpoint.
 */
#include "console/common/elements/breakpoint_box.h"

#include <QResizeEvent>

namespace vantrelle::console {

BreakpointBox::BreakpointBox(int breakpoint, std::function<void(bool)> arrange, QWidget* parent)
    : QWidget(parent), m_breakpoint(breakpoint), m_arrange(std::move(arrange)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void BreakpointBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int wide = event->size().width() >= m_breakpoint ? 1 : 0;
    // m_wide starts at -1, so the first resize always arranges.
    if (wide == m_wide)
        return;
    m_wide = wide;
    m_arrange(wide == 1);
}

} // namespace vantrelle::console
