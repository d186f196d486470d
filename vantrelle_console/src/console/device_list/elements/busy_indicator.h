#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace vantrelle::console {

// A spinning arc in the accent colour, `size` across with a stroke of `stroke`. It only
// animates while it is visible.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* parent = nullptr, int size = 36, int stroke = 4);
    bool isSpinning() const { return m_spin.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation m_spin;
    int m_stroke;
};

} // namespace vantrelle::console
