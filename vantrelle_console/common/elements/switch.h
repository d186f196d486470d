#pragma once

#include <QAbstractButton>

namespace vantrelle::console {

// An on/off switch in the theme's look. Controls of settings this version cannot change
// yet show a fixed position: clicking them changes nothing.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(bool on, QWidget* parent = nullptr);

    bool isOn() const { return m_on; }
    QSize sizeHint() const override { return {40, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_on;
};

} // namespace vantrelle::console
