#pragma once

#include <QWidget>

namespace vantrelle::console {

// A card on the surface colour with a divider-coloured border and rounded corners: a
// fixed-height title bar with a line under it, and the body filling the rest. The
// card's user gives it its height. The body is always shown.
class ExpandableCard : public QWidget {
public:
    ExpandableCard(QWidget* title, QWidget* body, QWidget* parent = nullptr);

    static constexpr int titleHeight = 48;

    // The usual title: a Material icon, 8 of space and the text (plain) in the card title
    // font. Its layout is a QHBoxLayout, so callers may append to it (an information icon).
    static QWidget* makeTitle(const QString& iconName, const QString& text);

    QWidget* titleBar() const { return m_titleBar; }
    QWidget* body() const { return m_body; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_titleBar;
    QWidget* m_body;
};

} // namespace vantrelle::console
