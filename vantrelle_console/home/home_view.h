#pragma once

#include "app/routes.h"

#include <QWidget>

class QVBoxLayout;

namespace vantrelle::console {

class Sidebar;

// The home shell: the sidebar on the left and the routed page filling the rest.
class HomeView : public QWidget {
    Q_OBJECT
public:
    explicit HomeView(QWidget* parent);

    // Replaces the page; the previous one (and its state holders) goes away.
    void showPage(QWidget* page, const QString& location);
    QWidget* page() const { return m_page; }
    Sidebar* sidebar() const { return m_sidebar; }

    // Opens the maker's website in the default browser; false when that failed.
    static bool openWebsite();

private:
    void updateSidebar(const QString& location);

    Sidebar* m_sidebar = nullptr;
    QVBoxLayout* m_pageArea;
    QWidget* m_page = nullptr;
};

} // namespace vantrelle::console
