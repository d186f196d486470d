#pragma once

#include <QDialog>
#include <QPointer>

namespace vantrelle::console {

// A modal dialog in the program's dialog style: from top to bottom the title, the
// content and the action bar, which is set off on the background colour with rounded
// bottom corners. The dialog is exactly as large as its parts need and follows them when
// they change size. The buttons are the caller's; the dialog adds none. Open it with
// open() and await finished() (see openDialog); Escape rejects it unless switched off.
// While it is open, the window below it is dimmed.
class ActionDialog : public QDialog {
public:
    ActionDialog(QWidget* title, QWidget* content, QWidget* actionBar, QWidget* parent);
    ~ActionDialog() override;

    static constexpr int padding = 24;

    // Whether Escape closes the dialog (it does unless a dialog shows work that must be
    // acknowledged with its own button).
    void setCloseOnEscape(bool enabled) { m_closeOnEscape = enabled; }
    bool closesOnEscape() const { return m_closeOnEscape; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* m_actionBar;
    QPointer<QWidget> m_scrim;
    bool m_closeOnEscape = true;
};

} // namespace vantrelle::console
