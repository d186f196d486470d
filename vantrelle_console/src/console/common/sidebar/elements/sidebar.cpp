/*
 * Draws the sidebar and turns pointer input into calls on its SidebarCubit. Each SidebarCell is a
 * button painted from its SidebarItem, and a click runs the item's action. The SidebarDivider
 * reports drag positions in window coordinates, and the Sidebar hands them to the cubit's resize.
 * render is connected to the cubit's stateChanged and only reapplies the mode and drawn width to
 * the column, the cells and the collapse cell; rows are rebuilt only through rebuildCells. The
 * collapse cell is always the last widget in the column, below the bottom items.
 */
#include "console/common/sidebar/elements/sidebar.h"

#include "console/common/sidebar/state/sidebar_cubit.h"
#include "console/theme/theme.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace vantrelle::console {

// ---- SidebarCell ----------------------------------------------------------------------

SidebarCell::SidebarCell(SidebarItem item, QWidget* parent)
    : QAbstractButton(parent), m_item(std::move(item)) {
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus); // reachable with Tab, pressed with Space
    // The lambda reads m_item when the click happens, so an action replaced through setItem
    // applies from the next click on. An item without an action makes the cell do nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_item.action)
            m_item.action();
    });
    setItem(m_item);
}

void SidebarCell::setItem(SidebarItem item) {
    m_item = std::move(item);
    setText(m_item.label);
    setAccessibleName(m_item.label);
    // The label becomes a tooltip only while collapsed, because paintEvent then draws the icon
    // alone.
    setToolTip(m_collapsed ? m_item.label : QString());
    update();
}

void SidebarCell::setCollapsed(bool collapsed) {
    m_collapsed = collapsed;
    // Collapsed, the cell is a kHeight square (48 by 48). Expanding removes the fixed width so the
    // layout can stretch the cell to the column.
    if (collapsed)
        setFixedWidth(kHeight);
    else {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
    setToolTip(collapsed ? m_item.label : QString());
    update();
}

void SidebarCell::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarCell::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SidebarCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = rect();
    // Selection outranks hover and focus, so a selected cell keeps the accent fill whatever the
    // pointer does.
    if (m_item.selected)
        painter.fillRect(area, theme::accent);
    else if (m_hovered || hasFocus())
        painter.fillRect(area, theme::subtleFill);

    const int iconSize = 24;
    // Centred in a kHeight square: (48 − 24) / 2 = 12. The icon sits at 12,12 in both modes and
    // stays put when the cell collapses.
    const QRect iconRect((kHeight - iconSize) / 2, (kHeight - iconSize) / 2, iconSize, iconSize);
    theme::materialIcon(m_item.icon, theme::text, iconSize).paint(&painter, iconRect);
    if (m_collapsed)
        return;

    painter.setPen(theme::text);
    painter.setFont(theme::uiFont(14));
    // The text starts right of the 48-pixel icon square and stops 8 pixels short of the edge. A
    // label longer than that space ends in an ellipsis.
    const QRect textRect = area.adjusted(kHeight, 0, -8, 0);
    const QString label =
        painter.fontMetrics().elidedText(m_item.label, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, label);
}

// ---- SidebarDivider -------------------------------------------------------------------

SidebarDivider::SidebarDivider(QWidget* parent) : QWidget(parent), m_color(Qt::transparent) {
    setFixedWidth(kWidth);
    setCursor(Qt::SizeHorCursor);
    setToolTip(QStringLiteral("Drag to resize the sidebar"));
    m_fade.setDuration(kFadeMs);
    // Each animation step stores the interpolated colour and repaints.
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_color = value.value<QColor>();
        update();
    });
}

void SidebarDivider::fadeTo(bool highlighted) {
    QColor target = theme::accent;
    if (!highlighted)
        target.setAlpha(0);
    m_fade.stop();
    // From a fully transparent strip, the fade starts at the target's own colour with alpha 0, so
    // only the opacity changes. Otherwise it continues from the current colour, so reversing a
    // fade halfway has no jump.
    m_fade.setStartValue(
        m_color.alpha() == 0 ? QColor(target.red(), target.green(), target.blue(), 0) : m_color);
    m_fade.setEndValue(target);
    m_fade.start();
}

void SidebarDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_color);
    // The one-pixel divider line at the right edge is drawn over the fade and stays visible at
    // every stage.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), theme::divider);
}

void SidebarDivider::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    fadeTo(true);
    QWidget::enterEvent(event);
}

void SidebarDivider::leaveEvent(QEvent* event) {
    m_hovered = false;
    // While a drag is on, leaving the strip keeps the highlight. mouseReleaseEvent fades it out if
    // the pointer is no longer over the strip.
    if (!m_dragging)
        fadeTo(false);
    QWidget::leaveEvent(event);
}

void SidebarDivider::mousePressEvent(QMouseEvent* event) {
    // Buttons other than the left one go to the base class and start no drag.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragging = true;
    fadeTo(true);
}

void SidebarDivider::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && onDrag)
        onDrag(mapTo(window(), event->position()).x());
}

void SidebarDivider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_dragging = false;
    if (!m_hovered)
        fadeTo(false);
}

// ---- Sidebar --------------------------------------------------------------------------

Sidebar::Sidebar(std::vector<SidebarItem> topItems, std::vector<SidebarItem> bottomItems,
                 std::shared_ptr<PersistedStore> store, QWidget* parent)
    : QWidget(parent), m_cubit(new SidebarCubit(std::move(store), this)) {
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme::surface);
    setPalette(pal);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_column = new QWidget(this);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(0);
    row->addWidget(m_column);
    m_divider = new SidebarDivider(this);
    // Each drag move goes straight to the cubit; the widget follows through render on
    // stateChanged.
    m_divider->onDrag = [this](double x) { m_cubit->resize(x); };
    row->addWidget(m_divider);

    // Made once and parented to the column. rebuildCells deletes only m_cells, so this cell
    // survives every rebuild.
    m_collapseCell =
        new SidebarCell(SidebarItem{QStringLiteral("first_page"), QStringLiteral("Collapse"), false,
                                    [this] { m_cubit->toggleSidebarMode(); }},
                        m_column);
    rebuildCells(std::move(topItems), std::move(bottomItems));
    // render runs once directly as well, so the mode and width restored by the cubit show before
    // any change arrives.
    connect(m_cubit, &CubitBase::stateChanged, this, &Sidebar::render);
    render();
}

Sidebar::~Sidebar() {
    // The cubit is closed explicitly before Qt deletes it as a child of this widget.
    m_cubit->close();
}

void Sidebar::setItems(std::vector<SidebarItem> topItems, std::vector<SidebarItem> bottomItems) {
    // With the same row count, the cells are reused in order, top items first: three top and two
    // bottom items over five cells refill them without new widgets. A different count rebuilds
    // every row.
    const size_t count = topItems.size() + bottomItems.size();
    if (count != m_cells.size())
        return rebuildCells(std::move(topItems), std::move(bottomItems));
    size_t i = 0;
    for (auto& item : topItems)
        m_cells[i++]->setItem(std::move(item));
    for (auto& item : bottomItems)
        m_cells[i++]->setItem(std::move(item));
}

void Sidebar::rebuildCells(std::vector<SidebarItem> topItems,
                           std::vector<SidebarItem> bottomItems) {
    // takeAt returns the layout item, and deleting it leaves its widget alive. The stretch and the
    // collapse cell's entry go too, and both are added again below.
    while (QLayoutItem* item = m_columnLayout->takeAt(0))
        delete item; // widgets stay; the ones of removed rows are deleted below
    for (SidebarCell* cell : m_cells)
        delete cell;
    m_cells.clear();
    for (auto& item : topItems) {
        m_cells.push_back(new SidebarCell(std::move(item), m_column));
        m_columnLayout->addWidget(m_cells.back());
    }
    // The stretch pushes the bottom items and the collapse cell to the bottom of the column.
    m_columnLayout->addStretch(1);
    for (auto& item : bottomItems) {
        m_cells.push_back(new SidebarCell(std::move(item), m_column));
        m_columnLayout->addWidget(m_cells.back());
    }
    m_columnLayout->addWidget(m_collapseCell);
    // Gives the new cells the current collapse state.
    render();
}

void Sidebar::render() {
    const SidebarState& state = m_cubit->state();
    const bool collapsed = state.mode == SidebarMode::collapsed;
    // 64 while collapsed, otherwise the stored width (for example 200), truncated to int. The
    // sidebar adds the 4-pixel divider, so 200 gives 204.
    const int width = static_cast<int>(m_cubit->drawnWidth());
    m_column->setFixedWidth(width);
    setFixedWidth(width + SidebarDivider::kWidth);
    for (SidebarCell* cell : m_cells)
        cell->setCollapsed(collapsed);
    // The icon flips between first_page and last_page, while the label stays "Collapse".
    m_collapseCell->setItem(
        SidebarItem{collapsed ? QStringLiteral("last_page") : QStringLiteral("first_page"),
                    QStringLiteral("Collapse"), false, [this] { m_cubit->toggleSidebarMode(); }});
    m_collapseCell->setCollapsed(collapsed);
}

} // namespace vantrelle::console
