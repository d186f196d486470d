#pragma once

#include "console/device/stepbox/models/force_history.h"

#include <QWidget>
#include <optional>

namespace vantrelle::console {

// The selected arrow's force over the last ten seconds, with the press and release
// thresholds it was judged against at each reading and its pressed moments shaded.
// New readings scroll the picture and paint only the slice they add. Space (with the
// focus) or setPaused() holds the picture still to look at a step; readings go on being
// kept meanwhile, and the picture jumps to them when it runs again.
class ForceHistoryStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int leftAxisSize = 40;
    static constexpr int bottomAxisSize = 20;

    explicit ForceHistoryStrip(QWidget* parent = nullptr);

    // A reading, judged against `curve` when one is known; `at` in milliseconds on a
    // monotonic clock (now when left out).
    void addReading(const devices::ArrowState& state, const devices::ArrowThresholdCurve* curve,
                    std::optional<qint64> at = std::nullopt);
    // Forgets every reading: another arrow, or the page shown again.
    void restart();

    bool isPaused() const { return m_frozen.has_value(); }
    void setPaused(bool paused);
    // What the picture shows: the frozen readings while paused, else the live ones.
    const ForceHistory& shown() const { return m_frozen ? *m_frozen : m_live; }
    std::optional<double> lastStepPeak() const { return shown().lastStepPeak(); }

    QRect plotRect() const;
    // Where the reading taken at `at` is drawn, horizontally, in the picture shown.
    int xAt(qint64 at) const;

    QSize sizeHint() const override { return {640, 160}; }
    QSize minimumSizeHint() const override { return {200, 100}; }

signals:
    void pausedChanged(bool paused);
    // The peak of the last step shown changed (a new step, a higher force, a restart).
    void lastStepPeakChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Whole pixels from the first reading to `at`, so that a reading keeps its place in
    // the picture from one scroll to the next.
    qint64 pixelOf(qint64 at) const;
    void paintAxes(QPainter& painter, const QRect& plot) const;
    void paintReadings(QPainter& painter, const QRect& plot, const QRect& exposed) const;
    void paintPeak(QPainter& painter, const QRect& plot) const;

    ForceHistory m_live;
    std::optional<ForceHistory> m_frozen;
    qint64 m_origin = 0;
};

} // namespace vantrelle::console
