#pragma once

#include "console/theme/theme.h"

#include <QWidget>

class QHBoxLayout;
class QPushButton;

namespace vantrelle::console {

// The action bar of a dialog: 64 high, its buttons right-aligned, 8 apart.
class DialogActionBar : public QWidget {
    Q_OBJECT
public:
    explicit DialogActionBar(QWidget* parent = nullptr);

    QPushButton* addButton(const QString& text, theme::ButtonKind kind,
                           const QString& iconName = QString());

private:
    QHBoxLayout* m_row;
};

} // namespace vantrelle::console
