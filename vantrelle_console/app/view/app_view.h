#pragma once

#include "app/routes.h"

#include <QWidget>

class QVBoxLayout;

namespace vantrelle::console {

class AppScope;
class WindowTitleBar;

// The whole routed application inside the frameless window: the title bar, a divider
// line, and the shell of the current location (home or device) with its page. It redraws
// on every location change and follows the theme.
class AppView : public QWidget {
    Q_OBJECT
public:
    explicit AppView(AppScope* scope, QWidget* parent = nullptr);

    WindowTitleBar* titleBar() const { return m_titleBar; }
    // The shell widget now shown (HomeView, DeviceView, or the error page).
    QWidget* shell() const { return m_shell; }
    // The page inside the shell (nullptr on the error page).
    QWidget* page() const;

private:
    void route();
    void clearShell();
    void setShell(QWidget* shell);
    void applyTheme();
    QWidget* createPage(const RouteMatch& match);

    AppScope* m_scope;
    WindowTitleBar* m_titleBar;
    QVBoxLayout* m_content;
    QWidget* m_shell = nullptr;
};

} // namespace vantrelle::console
