#pragma once

#include <QAbstractButton>

namespace vantrelle::console {

// An on/off switch in the theme's look. Controls of settings this version cannot change
// yet show a fixed position: clicking them changes nothing. An interactive switch turns
// over on a click or Space, and says so through toggled().
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(bool on, QWidget* parent = nullptr);

    void setInteractive(bool interactive);
    bool isOn() const { return isCheckable() ? isChecked() : m_on; }
    QSize sizeHint() const override { return {40, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_on;
};

} // namespace vantrelle::console
