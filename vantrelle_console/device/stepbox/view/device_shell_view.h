#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace vantrelle::console {

class Sidebar;

// The frame of an opened pad's pages: a bar with the way back to the list and the
// pad's identifier, the device sidebar, and the page.
class DeviceShellView : public QWidget {
    Q_OBJECT
public:
    DeviceShellView(QString deviceId, QWidget* parent);

    const QString& deviceId() const { return m_deviceId; }
    void showPage(QWidget* page, const QString& location);
    QWidget* page() const { return m_page; }
    Sidebar* sidebar() const { return m_sidebar; }

private:
    void updateSidebar(const QString& location);

    QString m_deviceId;
    Sidebar* m_sidebar = nullptr;
    QVBoxLayout* m_pageArea;
    QWidget* m_page = nullptr;
};

// Stands in for the pad's pages that this build does not have yet.
class DevicePlaceholderPage : public QWidget {
    Q_OBJECT
public:
    DevicePlaceholderPage(const QString& title, const QString& deviceId, QWidget* parent = nullptr);
};

} // namespace vantrelle::console
