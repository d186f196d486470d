#pragma once

#include <QWidget>

namespace vantrelle::console {

// Stands in for the firmware screen until it is built.
class FirmwarePlaceholderView : public QWidget {
    Q_OBJECT
public:
    explicit FirmwarePlaceholderView(QWidget* parent = nullptr);
};

} // namespace vantrelle::console
