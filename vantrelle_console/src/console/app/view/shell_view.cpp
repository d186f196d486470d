#include "console/app/view/shell_view.h"

#include "console/app/app_scope.h"
#include "console/common/provider.h"
#include "console/common/sidebar/elements/sidebar.h"

#include <QVBoxLayout>

namespace vantrelle::console {

void ShellView::showPage(QWidget* page, const QString& location) {
    if (m_page) {
        m_pageArea->removeWidget(m_page);
        // Its holders close now, so nothing of the old page talks to the pad any more; the
        // widgets go later, since the call that navigated may be running in one of them.
        retireWidget(m_page);
    }
    m_page = page;
    page->setParent(this);
    m_pageArea->addWidget(page);
    page->show();
    updateSidebar(location);
}

void ShellView::setSidebarItems(std::vector<SidebarItem> top, std::vector<SidebarItem> bottom) {
    if (m_sidebar)
        m_sidebar->setItems(std::move(top), std::move(bottom));
    else
        m_sidebar = new Sidebar(std::move(top), std::move(bottom),
                                AppScope::of(parentWidget()).store(), this);
}

} // namespace vantrelle::console
