/*
 * Builds the main window's column: the custom title bar, a divider, and a content area that holds
 * one shell at a time, chosen from the router's current match. route() runs on every
 * locationChanged. It reuses the home shell for home screens and the device shell while the device
 * id stays the same, and replaces the shell otherwise; unknown locations get an error page.
 * Closing is held back while a pad is being written: closeEvent() asks first, and
 * closeWithoutAsking() lets the next close through. The theme is applied to the application and to
 * this widget's background whenever the theme state changes.
 */
#include "console/app/view/app_view.h"

#include "console/app/app_scope.h"
#include "console/app/elements/window_edge_resizer.h"
#include "console/app/elements/window_title_bar.h"
#include "console/common/elements/divider_line.h"
#include "console/common/provider.h"
#include "console/device/stepbox/view/device_view.h"
#include "console/device_list/view/device_list_view.h"
#include "console/firmware/view/firmware_view.h"
#include "console/home/home_view.h"
#include "console/settings/settings_view.h"
#include "console/theme/theme.h"
#include "console/theme/theme_cubit.h"
#include "firmware_update/run/update_run.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QTimer>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrelle::console {
namespace {
// What stands at a location no route knows.
class ErrorPage : public QWidget {
public:
    // Shows the unmatched location as plain text, so markup in a typed address is displayed, not
    // rendered. The button sends the router to the initial location.
    ErrorPage(const QString& location, Router* router, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("errorPage"));
        auto* layout = new QVBoxLayout(this);
        layout->addStretch(1);
        auto* title = new QLabel(QStringLiteral("Page not found"), this);
        title->setFont(theme::titleFont());
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        auto* detail = new QLabel(this);
        detail->setTextFormat(Qt::PlainText);
        detail->setText(QStringLiteral("Nothing is shown at ") + location);
        detail->setAlignment(Qt::AlignCenter);
        layout->addWidget(detail);
        auto* home = new QPushButton(QStringLiteral("GO TO DEVICES"), this);
        connect(home, &QPushButton::clicked, this,
                [router] { router->go(QString::fromLatin1(Router::kInitialLocation)); });
        layout->addWidget(home, 0, Qt::AlignCenter);
        layout->addStretch(1);
    }
};

} // namespace

AppView::AppView(AppScope* scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
    setObjectName(QStringLiteral("appView"));
    scope->provideTo(this);
    new WindowEdgeResizer(this);
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_titleBar = new WindowTitleBar(this);
    column->addWidget(m_titleBar);
    column->addWidget(makeDividerLine(this));
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 gives the content area all the height left after the title bar and the divider.
    column->addLayout(m_content, 1);

    connect(&scope->router(), &Router::locationChanged, this, &AppView::route);
    connect(&scope->themeCubit(), &CubitBase::stateChanged, this, &AppView::applyTheme);
    // Both run once here, so the first frame has its theme and the initial page. Later changes
    // arrive through the two connections above.
    applyTheme();
    route();
}

void AppView::closeWithoutAsking() {
    // Set before close() so that closeEvent() lets this close through even while a write goes on.
    // An open question is rejected first so it does not stay behind.
    m_closeAgreed = true;
    if (m_closeQuestion)
        m_closeQuestion->reject();
    close();
}

void AppView::closeEvent(QCloseEvent* event) {
    // With no write running, or once closing has been agreed, the close goes ahead as usual.
    if (m_closeAgreed || !firmware::isDeviceBeingWritten()) {
        QWidget::closeEvent(event);
        return;
    }
    // The DFU utility goes on writing whatever happens to the window; a user who closes
    // the window now usually means to stop it, and would leave the pad in DFU mode.
    event->ignore();
    askBeforeClosingMidWrite();
}

void AppView::askBeforeClosingMidWrite() {
    // One question at a time: a second close attempt brings the open one to the front.
    if (m_closeQuestion) {
        m_closeQuestion->raise();
        m_closeQuestion->activateWindow();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Vantrelle Console"),
                                QStringLiteral("A pad is being written. Closing now can leave it "
                                               "in DFU mode."),
                                QMessageBox::NoButton, this);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QStringLiteral(
        "Keep the program running until the update is done. If you close anyway, the program "
        "waits for the DFU utility to finish its write before it ends."));
    QPushButton* keep = box->addButton(QStringLiteral("Keep running"), QMessageBox::RejectRole);
    QPushButton* closeAnyway =
        box->addButton(QStringLiteral("Close anyway"), QMessageBox::DestructiveRole);
    keep->setObjectName(QStringLiteral("keepRunningButton"));
    closeAnyway->setObjectName(QStringLiteral("closeAnywayButton"));
    // Keep running is both the default and the escape button, so Enter and Esc pick it.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    // Deleted once it closes by any route: a button, Esc, or reject() from the watch below.
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, closeAnyway](QAbstractButton* button) {
        // Deferred with a zero timer so the window closes after the box has finished handling the
        // click, not inside it.
        if (button == closeAnyway)
            QTimer::singleShot(0, this, &AppView::closeWithoutAsking);
    });
    // Once the write has ended there is nothing left to warn about: the question goes, and
    // the window stays (a close still wanted is one click away, now without a question).
    auto* writeWatch = new QTimer(box);
    // Checked every 200 ms. The timer is a child of the box and goes with it.
    writeWatch->setInterval(200);
    connect(writeWatch, &QTimer::timeout, box, [box] {
        if (!firmware::isDeviceBeingWritten())
            box->reject();
    });
    writeWatch->start();
    m_closeQuestion = box;
    // open() shows the box window-modal and returns at once, so closeEvent() does not wait for an
    // answer.
    box->open();
    keep->setFocus();
}

QWidget* AppView::page() const {
    // DeviceView is tried first. Otherwise a ShellView gives its page, and anything else, such as
    // the error page, gives nullptr.
    if (auto* device = qobject_cast<DeviceView*>(m_shell))
        return device->page();
    auto* shell = qobject_cast<ShellView*>(m_shell);
    return shell ? shell->page() : nullptr;
}

void AppView::applyTheme() {
    // The application-wide theme needs a QApplication. Under a bare QCoreApplication, only this
    // widget's palette is set.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        theme::applyTheme(*app, m_scope->themeCubit().state().brightness);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme::background);
    setPalette(pal);
}

void AppView::clearShell() {
    if (!m_shell)
        return;
    m_content->removeWidget(m_shell);
    // Its state holders (the device list's timer, a pad session) close now, before the
    // next screen opens the same pad; the widgets are deleted later, since the handler
    // that navigated may still be running in one of them.
    retireWidget(m_shell);
    m_shell = nullptr;
}

// Replaces whatever shell was shown. The new one joins the content layout and is shown at once.
void AppView::setShell(QWidget* shell) {
    clearShell();
    m_shell = shell;
    m_content->addWidget(shell);
    shell->show();
}

void AppView::route() {
    const RouteMatch match = m_scope->router().current();
    if (match.isError()) {
        clearShell();
        // Each error match gets a new page, even when an error page is already showing.
        setShell(new ErrorPage(match.location, &m_scope->router(), this));
        return;
    }
    if (*match.shell == Shell::home) {
        // The home shell is kept across home screens; only its page is created anew on each visit.
        auto* home = qobject_cast<HomeView*>(m_shell);
        if (!home) {
            clearShell();
            setShell(home = new HomeView(this));
        }
        home->showPage(createPage(match), match.location);
        return;
    }
    auto* device = qobject_cast<DeviceView*>(m_shell);
    // A DeviceView is kept while the id matches. Going from "/device/stepbox/COM7/general" to
    // ".../COM7/sensors" switches the screen in place, while going to COM8 builds a new view.
    if (!device || device->deviceId() != match.deviceId) {
        clearShell();
        setShell(device = new DeviceView(match.deviceId, this));
    }
    device->showScreen(*match.screen, match.location);
}

QWidget* AppView::createPage(const RouteMatch& match) {
    // Only home screens reach this switch. The default covers Screen::settings, the one home
    // screen not named here.
    switch (*match.screen) {
    case Screen::deviceList:
        return new DeviceListView(this);
    case Screen::firmware:
        return new FirmwareView(this);
    default:
        return new SettingsView(this);
    }
}

} // namespace vantrelle::console
