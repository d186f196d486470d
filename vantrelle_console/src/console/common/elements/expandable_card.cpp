/*
 * Lays out a card as a fixed-height title strip over a body that takes the remaining height,
 * inside a one-pixel margin for the border that theme::paintCard draws. The private CardTitle pads
 * the caller's title, left-aligns it and paints its own bottom divider line. makeTitle builds the
 * usual icon-and-text title that callers pass in.
 */
#include "console/common/elements/expandable_card.h"

#include "console/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vantrelle::console {

namespace {

class CardTitle : public QWidget {
public:
    CardTitle(QWidget* title, QWidget* parent) : QWidget(parent) {
        setFixedHeight(ExpandableCard::titleHeight);
        auto* layout = new QHBoxLayout(this);
        // 1 more at the bottom keeps the title clear of the line.
        layout->setContentsMargins(16, 0, 16, 1);
        layout->addWidget(title, 0, Qt::AlignLeft | Qt::AlignVCenter);
        layout->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() - 1, width(), 1), theme::divider);
    }
};

} // namespace

ExpandableCard::ExpandableCard(QWidget* title, QWidget* body, QWidget* parent)
    : QWidget(parent), m_titleBar(new CardTitle(title, this)), m_body(body) {
    auto* layout = new QVBoxLayout(this);
    // The border is 1 wide; children stay inside it.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    // Stretch 1 gives the body all the height beyond the title's fixed 48.
    layout->addWidget(m_body, 1);
}

QWidget* ExpandableCard::makeTitle(const QString& iconName, const QString& text) {
    auto* title = new QWidget;
    auto* layout = new QHBoxLayout(title);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(theme::iconLabel(iconName, theme::text, 20));
    auto* label = new QLabel(text);
    // Plain text, so markup characters in the text show as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::cardTitleFont());
    layout->addWidget(label);
    return title;
}

void ExpandableCard::paintEvent(QPaintEvent*) {
    theme::paintCard(this);
}

} // namespace vantrelle::console
