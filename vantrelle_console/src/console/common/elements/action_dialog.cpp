#include "console/common/elements/action_dialog.h"

#include "console/theme/theme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vantrelle::console {

namespace {

// Dims the window under the dialog and follows its size.
class Scrim : public QWidget {
public:
    explicit Scrim(QWidget* window) : QWidget(window) {
        window->installEventFilter(this);
        setGeometry(window->rect());
        raise();
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 0x8A));
    }
};

} // namespace

ActionDialog::ActionDialog(QWidget* title, QWidget* content, QWidget* actionBar, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_actionBar(new QWidget(this)) {
    setModal(true);
    // The rounded surface is painted here; the corners outside it stay transparent.
    setAttribute(Qt::WA_TranslucentBackground);

    // The title style, unless the caller chose a font. Set on the title itself: a font
    // inherited from a new parent does not reach a widget the style sheet has polished.
    if (!title->testAttribute(Qt::WA_SetFont))
        title->setFont(theme::titleFont());
    auto* titleArea = new QWidget(this);
    auto* titleLayout = new QVBoxLayout(titleArea);
    titleLayout->setContentsMargins(padding, padding, padding, 16);
    titleLayout->addWidget(title);

    auto* contentArea = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(contentArea);
    contentLayout->setContentsMargins(padding, 0, padding, 0);
    contentLayout->addWidget(content);

    auto* barLayout = new QVBoxLayout(m_actionBar);
    barLayout->setContentsMargins(16, 0, 16, 0);
    barLayout->addWidget(actionBar);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The dialog takes the size its parts ask for, and no more.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(titleArea);
    layout->addWidget(contentArea);
    layout->addWidget(m_actionBar);
}

ActionDialog::~ActionDialog() {
    delete m_scrim;
}

void ActionDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath surface;
    surface.addRoundedRect(outline, theme::cornerRadius, theme::cornerRadius);
    painter.fillPath(surface, theme::surface);

    // The action bar's band: square at the top, rounded with the dialog at the bottom.
    QPainterPath band;
    band.addRect(QRectF(outline.left(), m_actionBar->y(), outline.width(),
                        outline.bottom() - m_actionBar->y()));
    painter.fillPath(band.intersected(surface), theme::background);

    painter.setPen(QPen(theme::divider, 1));
    painter.drawPath(surface);
}

void ActionDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_scrim && parentWidget())
        m_scrim = new Scrim(parentWidget()->window());
}

void ActionDialog::hideEvent(QHideEvent* event) {
    delete m_scrim;
    QDialog::hideEvent(event);
}

void ActionDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && !m_closeOnEscape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace vantrelle::console
