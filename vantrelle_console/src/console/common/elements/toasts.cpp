#include "console/common/elements/toasts.h"

#include "console/theme/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace vantrelle::console {

namespace {

const auto kHostName = QStringLiteral("vantrelle-toasts");

// One line of plain text, cut with an ellipsis to the width it is given; the full text
// is then in its tooltip.
class ElidedLine : public QWidget {
public:
    ElidedLine(QString text, QWidget* parent) : QWidget(parent), m_text(std::move(text)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(m_text);
    }

    QSize sizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        const bool cut = fontMetrics().horizontalAdvance(m_text) > width();
        setToolTip(cut ? theme::plainToolTip(m_text) : QString());
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
};

class ToastCard : public QWidget {
public:
    ToastCard(ToastKind kind, const QString& title, QWidget* window) : QWidget(window) {
        setFixedWidth(Toasts::width);
        setAccessibleName(title);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 12, 8, 12);
        layout->setSpacing(12);
        const bool success = kind == ToastKind::success;
        layout->addWidget(
            theme::iconLabel(success ? QStringLiteral("check_circle") : QStringLiteral("error"),
                             success ? theme::green : theme::error, 24));
        auto* line = new ElidedLine(title, this);
        line->setFont(theme::uiFont(14, QFont::Medium));
        layout->addWidget(line, 1);
        auto* close = new QToolButton(this);
        close->setIcon(theme::materialIcon(QStringLiteral("close"), theme::secondaryText));
        close->setIconSize(QSize(18, 18));
        close->setToolTip(QStringLiteral("Close"));
        close->setAccessibleName(QStringLiteral("Close notification"));
        close->setFocusPolicy(Qt::TabFocus);
        connect(close, &QToolButton::clicked, this, &QWidget::close);
        layout->addWidget(close);
        setAttribute(Qt::WA_DeleteOnClose);
        resize(Toasts::width, sizeHint().height());
    }

protected:
    void paintEvent(QPaintEvent*) override { theme::paintCard(this); }
};

// Keeps the cards of one window stacked at its bottom-right corner and above the
// window's other children.
class ToastHost : public QObject {
public:
    explicit ToastHost(QWidget* window) : QObject(window), m_window(window) {
        setObjectName(kHostName);
        window->installEventFilter(this);
    }

    static ToastHost* of(QWidget* window) {
        auto* host = window->findChild<QObject*>(kHostName, Qt::FindDirectChildrenOnly);
        return host ? static_cast<ToastHost*>(host) : new ToastHost(window);
    }

    void add(ToastKind kind, const QString& title) {
        auto* card = new ToastCard(kind, title, m_window);
        m_cards.append(card);
        // The card is the timer's context: a card closed earlier takes its timer along.
        // Precise, because a coarse timer may fire up to 5 % early.
        QTimer::singleShot(Toasts::lifetime, Qt::PreciseTimer, card, &QWidget::close);
        card->installEventFilter(this);
        card->show();
        place();
    }

    QList<QWidget*> cards() {
        m_cards.removeAll(nullptr);
        QList<QWidget*> result;
        for (const auto& card : std::as_const(m_cards))
            result.append(card);
        return result;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window) {
            if (event->type() == QEvent::Resize)
                place();
            // A new child is raised by its own constructor after this event (a dialog's
            // dim layer, a page): the cards go back on top once it is done.
            else if (event->type() == QEvent::ChildAdded)
                QMetaObject::invokeMethod(
                    this, [this] { place(); }, Qt::QueuedConnection);
        } else if (event->type() == QEvent::Hide) {
            // A card closed by its timer or its button; a card only hidden along with
            // its window stays.
            auto* card = static_cast<QWidget*>(watched);
            if (card->isHidden()) {
                m_cards.removeAll(card);
                place();
            }
        }
        return false;
    }

private:
    void place() {
        int bottom = m_window->height() - Toasts::margin;
        const QList<QWidget*> open = cards();
        for (auto it = open.crbegin(); it != open.crend(); ++it) {
            QWidget* card = *it;
            card->move(m_window->width() - Toasts::margin - card->width(), bottom - card->height());
            card->raise();
            bottom -= card->height() + Toasts::spacing;
        }
    }

    QWidget* m_window;
    QList<QPointer<QWidget>> m_cards;
};

} // namespace

void Toasts::show(QWidget* anyWidgetInWindow, ToastKind kind, const QString& title) {
    if (!anyWidgetInWindow)
        return;
    ToastHost::of(anyWidgetInWindow->window())->add(kind, title);
}

QList<QWidget*> Toasts::open(QWidget* anyWidgetInWindow) {
    if (!anyWidgetInWindow)
        return {};
    QWidget* window = anyWidgetInWindow->window();
    auto* host = window->findChild<QObject*>(kHostName, Qt::FindDirectChildrenOnly);
    return host ? static_cast<ToastHost*>(host)->cards() : QList<QWidget*>{};
}

} // namespace vantrelle::console
