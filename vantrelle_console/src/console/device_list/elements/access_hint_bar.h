#pragma once

#include <QWidget>

class QLabel;

namespace vantrelle::console {

// A bar above the device list saying why a pad may be missing: the system refused to
// open a port. Hidden while it has nothing to say.
class AccessHintBar : public QWidget {
    Q_OBJECT
public:
    explicit AccessHintBar(QWidget* parent = nullptr);

    // An empty text hides the bar.
    void setHint(const QString& text);
    QString hint() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_text;
};

} // namespace vantrelle::console
