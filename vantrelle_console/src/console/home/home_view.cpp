/*
 * Lays out the home shell as a row with the sidebar and a stretching page area, and builds the
 * sidebar rows from two fixed tables. Rows with a location navigate through the router and are
 * marked selected when the current location matches. Rows without one call openWebsite instead.
 */
#include "console/home/home_view.h"

#include "console/app/app_scope.h"
#include "console/app/routes.h"
#include "console/common/sidebar/elements/sidebar.h"
#include "vantrelle/core/log.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace vantrelle::console {
namespace {
// One sidebar entry; its strings are Latin-1 literals that updateSidebar converts to QString.
struct Row {
    const char* icon;
    const char* label;
    const char* location; // nullptr: never selected
};
constexpr Row kTopRows[] = {
    {"devices", "Devices", "/device_list"},
    {"system_update", "Firmware update", "/firmware"},
    {"language", "Open website", nullptr},
    {"support", "Support", nullptr},
};
constexpr Row kBottomRows[] = {{"settings", "Settings", "/settings"}};
} // namespace

HomeView::HomeView(QWidget* parent) : ShellView(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_pageArea = new QVBoxLayout;
    m_pageArea->setContentsMargins(0, 0, 0, 0);
    // Builds the sidebar for the location the router is on when the shell is made.
    updateSidebar(AppScope::of(parent).router().current().location);
    row->addWidget(m_sidebar);
    row->addLayout(m_pageArea, 1);
}

bool HomeView::openWebsite() {
    const QString address = QStringLiteral(VANTRELLE_WEBSITE_URL);
    if (QDesktopServices::openUrl(QUrl(address)))
        return true;
    // Nothing on screen for this: the browser simply did not come up.
    logLine(QStringLiteral("Failed to open ") + address + QStringLiteral("."));
    return false;
}

void HomeView::updateSidebar(const QString& location) {
    Router* router = &AppScope::of(parentWidget()).router();
    auto build = [&](const Row& row) {
        SidebarItem item;
        item.icon = QString::fromLatin1(row.icon);
        item.label = QString::fromLatin1(row.label);
        if (row.location) {
            const QString target = QString::fromLatin1(row.location);
            item.selected = location == target;
            // The router pointer and the target are captured by value, so the action does not
            // depend on this lambda's locals after it returns.
            item.action = [router, target] { router->go(target); };
        } else {
            item.action = [] { openWebsite(); };
        }
        return item;
    };
    setSidebarRows(kTopRows, kBottomRows, build);
}

} // namespace vantrelle::console
