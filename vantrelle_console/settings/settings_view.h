#pragma once

#include <QWidget>

namespace vantrelle::console {

// Placeholder: the program has no settings of its own yet.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(QWidget* parent = nullptr);
};

} // namespace vantrelle::console
