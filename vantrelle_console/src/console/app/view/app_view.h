#pragma once

#include "console/app/routes.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QCloseEvent;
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

    // Closes the window without asking, also while a pad is being written: for a stop the
    // program was told to make (SIGTERM). The program then waits for the write to end.
    void closeWithoutAsking();
    // The question shown when the window is closed while a pad is being written; null
    // when none is open.
    QMessageBox* closeQuestion() const { return m_closeQuestion; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void askBeforeClosingMidWrite();
    void route();
    void clearShell();
    void setShell(QWidget* shell);
    void applyTheme();
    QWidget* createPage(const RouteMatch& match);

    AppScope* m_scope;
    WindowTitleBar* m_titleBar;
    QVBoxLayout* m_content;
    QWidget* m_shell = nullptr;
    bool m_closeAgreed = false;
    QPointer<QMessageBox> m_closeQuestion;
};

} // namespace vantrelle::console
