#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

namespace vantrelle::console {

// The track shared by LinearGauge and LinearIndicator: a rounded strip on the background
// colour with a divider-coloured border, and one filled mark inside it that stands for
// a fraction of the full scale.
class LinearTrack : public QWidget {
public:
    // Clamped to 0..1 when drawn; a value that is not a number counts as 1, so that a
    // reading that overflowed into NaN shows as full rather than as nothing.
    void setValue(double value);
    // The clamped value.
    double value() const { return m_value; }
    // The track inside its border, in widget coordinates.
    QRectF innerRect() const;

    QSize sizeHint() const override { return {160, 24}; }
    QSize minimumSizeHint() const override { return {24, 8}; }

    static constexpr qreal borderWidth = 1.0;
    static constexpr qreal radius = 4.0;

protected:
    explicit LinearTrack(QWidget* parent);
    virtual QRectF markRect() const = 0;
    virtual QColor markColor() const = 0;
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value = 0.0;
};

} // namespace vantrelle::console
