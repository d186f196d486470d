#pragma once

#include <QWidget>

class QRadioButton;
class QVBoxLayout;

namespace vantrelle::console {

class SettingsSection;
class Switch;

// The program's own settings, one card per group: the appearance, which serial ports
// discovery opens, and the stream overlay. Each choice is stored at once and takes effect
// without a restart.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(QWidget* parent = nullptr);

    // A new, empty card at the end of the page.
    SettingsSection* addSection(const QString& iconName, const QString& title);

    Switch* everySerialPortSwitch() const { return m_everySerialPort; }
    QRadioButton* darkButton() const { return m_dark; }
    QRadioButton* lightButton() const { return m_light; }

private:
    void addAppearance();
    void addDiscovery();

    QVBoxLayout* m_sections;
    Switch* m_everySerialPort = nullptr;
    QRadioButton* m_dark = nullptr;
    QRadioButton* m_light = nullptr;
};

} // namespace vantrelle::console
