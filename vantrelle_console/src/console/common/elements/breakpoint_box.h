#pragma once

#include <QWidget>
#include <functional>

namespace vantrelle::console {

// A box whose arrangement depends on the width it is given: `arrange(wide)` runs when it
// is first laid out and whenever its width crosses `breakpoint` (wide: at least that).
class BreakpointBox : public QWidget {
    Q_OBJECT
public:
    BreakpointBox(int breakpoint, std::function<void(bool wide)> arrange, QWidget* parent = nullptr);

    bool isWide() const { return m_wide == 1; }
    int breakpoint() const { return m_breakpoint; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    const int m_breakpoint;
    std::function<void(bool)> m_arrange;
    int m_wide = -1; // not arranged yet
};

} // namespace vantrelle::console
