#pragma once

#include <QWidget>

namespace vantrelle::console {

// Pages of a pad that show only their name for now.
class LightingView : public QWidget {
    Q_OBJECT
public:
    explicit LightingView(QWidget* parent = nullptr);
};

class MappingView : public QWidget {
    Q_OBJECT
public:
    explicit MappingView(QWidget* parent = nullptr);
};

} // namespace vantrelle::console
