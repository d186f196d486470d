#pragma once

#include "console/common/sidebar/models/sidebar_item.h"

#include <QAbstractButton>
#include <QVariantAnimation>
#include <QWidget>
#include <memory>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace vantrelle::console {

class PersistedStore;
class SidebarCubit;

// One 48-high row: icon and label when expanded, the icon alone when collapsed.
class SidebarCell : public QAbstractButton {
    Q_OBJECT
public:
    explicit SidebarCell(SidebarItem item, QWidget* parent = nullptr);

    void setItem(SidebarItem item);
    const SidebarItem& item() const { return m_item; }
    void setCollapsed(bool collapsed);
    bool isCollapsed() const { return m_collapsed; }

    static constexpr int kHeight = 48;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    SidebarItem m_item;
    bool m_collapsed = false;
    bool m_hovered = false;
};

// The strip on the sidebar's right edge that resizes it by dragging.
class SidebarDivider : public QWidget {
    Q_OBJECT
public:
    explicit SidebarDivider(QWidget* parent = nullptr);

    static constexpr int kWidth = 4;
    static constexpr int kFadeMs = 150;

    // Called with the pointer's horizontal position in the window on every move of a
    // drag that started here.
    std::function<void(double)> onDrag;
    bool isHighlighted() const { return m_hovered || m_dragging; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fadeTo(bool highlighted);

    bool m_hovered = false;
    bool m_dragging = false;
    QColor m_color;
    QVariantAnimation m_fade;
};

// The collapsible, resizable column of rows used by the home shell and the device frame.
// Each one restores its layout from the store and keeps it there, so every sidebar shows
// the same mode and width, across shells and runs.
class Sidebar : public QWidget {
    Q_OBJECT
public:
    Sidebar(std::vector<SidebarItem> topItems, std::vector<SidebarItem> bottomItems,
            std::shared_ptr<PersistedStore> store, QWidget* parent = nullptr);
    ~Sidebar() override;

    // New rows (for example a changed selection); the layout stays.
    void setItems(std::vector<SidebarItem> topItems, std::vector<SidebarItem> bottomItems);

    SidebarCubit& cubit() const { return *m_cubit; }
    SidebarDivider* divider() const { return m_divider; }
    SidebarCell* collapseCell() const { return m_collapseCell; }
    std::vector<SidebarCell*> cells() const { return m_cells; }

private:
    void render();
    void rebuildCells(std::vector<SidebarItem> topItems, std::vector<SidebarItem> bottomItems);

    SidebarCubit* m_cubit;
    QWidget* m_column;
    QVBoxLayout* m_columnLayout;
    std::vector<SidebarCell*> m_cells;
    SidebarCell* m_collapseCell;
    SidebarDivider* m_divider;
};

} // namespace vantrelle::console
