#pragma once

#include <QWidget>

class QToolButton;

namespace vantrelle::console {

// The program's own title bar on the frameless window: a drag area with the product
// name, and the minimise, maximise/restore and close buttons.
class WindowTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit WindowTitleBar(QWidget* parent = nullptr);

    static int standardHeight();
    QToolButton* minimizeButton() const { return m_minimize; }
    QToolButton* maximizeButton() const { return m_maximize; }
    QToolButton* closeButton() const { return m_close; }

    void toggleMaximized();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateMaximizeButton();

    QToolButton* m_minimize;
    QToolButton* m_maximize;
    QToolButton* m_close;
};

} // namespace vantrelle::console
