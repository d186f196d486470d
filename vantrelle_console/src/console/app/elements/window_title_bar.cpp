/*
 * Draws the caption of a frameless window: the app icon and name, an empty stretch that serves as
 * the drag area, and minimise, maximise and close buttons that act on the top-level window. A left
 * press on the bar hands the move to the window system, and a double-click toggles maximise. An
 * event filter on the top-level window catches WindowStateChange and updates the maximise button's
 * icon and tooltip, so the button follows state changes from any source, such as keyboard
 * shortcuts or snapping. standardHeight sets the height of both the bar and its buttons.
 */
#include "console/app/elements/window_title_bar.h"

#include "console/theme/theme.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

namespace vantrelle::console {
namespace {
// A flat caption button 46 pixels wide and as tall as the bar. It takes focus by Tab but not by
// click, and its accessible name is the same as its tooltip.
QToolButton* captionButton(const QString& icon, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("captionButton"));
    button->setIcon(theme::materialIcon(icon, theme::secondaryText, 18));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setFixedSize(46, WindowTitleBar::standardHeight());
    return button;
}

// Grey caption text at size 13 in the given weight.
QLabel* greyLabel(const QString& text, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(theme::uiFont(13, weight));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, theme::secondaryText);
    label->setPalette(pal);
    label->setAttribute(Qt::WA_TransparentForMouseEvents); // drags go to the bar
    return label;
}
} // namespace

// Example: a style reporting 24 gives 32, one reporting 40 gives 40.
int WindowTitleBar::standardHeight() {
    // The platform's own caption height where it reports one, never cramped.
    const int reported = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return std::max(32, reported);
}

WindowTitleBar::WindowTitleBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("windowTitleBar"));
    setFixedHeight(standardHeight());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 0, 0);
    layout->setSpacing(6);

    auto* icon = new QLabel(this);
    // The 48-pixel icon is drawn at 18×18; being transparent to the mouse, a press on it starts a
    // move.
    icon->setPixmap(QIcon(QStringLiteral(":/assets/icons/vantrelle-icon-48px.png")).pixmap(18, 18));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(icon);
    layout->addWidget(greyLabel(QStringLiteral("VANTRELLE"), QFont::Bold, this));
    layout->addWidget(greyLabel(QStringLiteral("CONSOLE"), QFont::Normal, this));
    layout->addStretch(1); // the empty drag area

    m_minimize = captionButton(QStringLiteral("minimize"), QStringLiteral("Minimize"), this);
    m_maximize = captionButton(QStringLiteral("crop_square"), QStringLiteral("Maximize"), this);
    m_close = captionButton(QStringLiteral("close"), QStringLiteral("Close"), this);
    layout->addWidget(m_minimize);
    layout->addWidget(m_maximize);
    layout->addWidget(m_close);

    connect(m_minimize, &QToolButton::clicked, this, [this] { window()->showMinimized(); });
    connect(m_maximize, &QToolButton::clicked, this, &WindowTitleBar::toggleMaximized);
    connect(m_close, &QToolButton::clicked, this, [this] { window()->close(); });
    // A bar with no parent is its own window, so nothing is watched and the maximise button keeps
    // its initial look.
    if (parent)
        window()->installEventFilter(this);
}

// Acts on the top-level window; the button's look is updated by the event filter, not here.
void WindowTitleBar::toggleMaximized() {
    QWidget* top = window();
    if (top->isMaximized())
        top->showNormal();
    else
        top->showMaximized();
}

// Only observes; the event is always passed on.
bool WindowTitleBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::WindowStateChange)
        updateMaximizeButton();
    return QWidget::eventFilter(watched, event);
}

void WindowTitleBar::updateMaximizeButton() {
    const bool maximized = window()->isMaximized();
    m_maximize->setIcon(theme::materialIcon(maximized ? QStringLiteral("filter_none")
                                                      : QStringLiteral("crop_square"),
                                            theme::secondaryText, 18));
    m_maximize->setToolTip(maximized ? QStringLiteral("Restore") : QStringLiteral("Maximize"));
}

// Only presses on the bar or its mouse-transparent children arrive here, since the buttons take
// their own. Without a native handle the press is still accepted and the window stays put.
void WindowTitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The window system moves the window: it knows the screens, snapping and the
        // compositor's rules better than any manual tracking could.
        if (QWindow* handle = window()->windowHandle())
            handle->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// Double-clicking the drag area toggles maximise, as on a native caption.
void WindowTitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        toggleMaximized();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

// Fills the whole bar with the theme background darkened by QColor::darker at factor 130.
void WindowTitleBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme::background.darker(130));
}

} // namespace vantrelle::console
