#pragma once

#include "console/common/sidebar/models/sidebar_item.h"

#include <QString>
#include <QWidget>
#include <vector>

class QVBoxLayout;

namespace vantrelle::console {

class Sidebar;

// What the home and device shells share: a sidebar that follows the location and one page
// at a time beside it.
class ShellView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Replaces the page. The previous one leaves the screen and closes its state holders at
    // once; its widgets are deleted later.
    void showPage(QWidget* page, const QString& location);
    QWidget* page() const { return m_page; }
    Sidebar* sidebar() const { return m_sidebar; }

protected:
    // Builds the sidebar, or updates its rows, for `location`.
    virtual void updateSidebar(const QString& location) = 0;
    // Creates the sidebar on first use (restored from the store), then only swaps its rows.
    void setSidebarItems(std::vector<SidebarItem> top, std::vector<SidebarItem> bottom);
    // The same from two tables of rows, each made into an item by `build`.
    template <typename Row, std::size_t N, std::size_t M, typename Build>
    void setSidebarRows(const Row (&top)[N], const Row (&bottom)[M], Build build) {
        std::vector<SidebarItem> topItems, bottomItems;
        for (const Row& row : top)
            topItems.push_back(build(row));
        for (const Row& row : bottom)
            bottomItems.push_back(build(row));
        setSidebarItems(std::move(topItems), std::move(bottomItems));
    }

    Sidebar* m_sidebar = nullptr;
    QVBoxLayout* m_pageArea = nullptr;

private:
    QWidget* m_page = nullptr;
};

} // namespace vantrelle::console
