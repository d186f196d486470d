#include "app/view/shell_view.h"

#include <QVBoxLayout>

namespace vantrelle::console {

void ShellView::showPage(QWidget* page, const QString& location) {
    if (m_page) {
        m_pageArea->removeWidget(m_page);
        // Deleted now, not later: the old page's state holders must be closed before the
        // next page starts talking to the same pad.
        delete m_page;
    }
    m_page = page;
    page->setParent(this);
    m_pageArea->addWidget(page);
    page->show();
    updateSidebar(location);
}

} // namespace vantrelle::console
