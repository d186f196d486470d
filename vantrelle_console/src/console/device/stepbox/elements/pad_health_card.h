#pragma once

#include "devices/stepbox/health/sensor_health.h"

#include <QWidget>
#include <array>
#include <memory>

class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace vantrelle::console {

class PadHealthCubit;
struct SensorTracePoint;

// A small drawing of an arrow's two sensors over the last minute or so, the one a finding
// names drawn in the error colour over its partner: a dead sensor flat while its partner
// takes every step, a stuck one level while nothing is pressed.
class SensorTraceView : public QWidget {
    Q_OBJECT
public:
    explicit SensorTraceView(QWidget* parent = nullptr);
    void show(std::vector<SensorTracePoint> points, devices::SensorSide faulty, bool both);
    QSize sizeHint() const override { return {360, 72}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<SensorTracePoint> m_points;
    devices::SensorSide m_faulty = devices::SensorSide::left;
    bool m_both = false;
};

// The general page's "Pad health" card: the eight sensors, each OK or what is wrong with
// it in words, with the figures and a trace of what the finding rests on; CHECK THE PAD
// guides the owner through a check, CHECK AGAIN forgets what was seen.
class PadHealthCard : public QWidget {
    Q_OBJECT
public:
    explicit PadHealthCard(QWidget* parent);

    PadHealthCubit& cubit() const { return *m_cubit; }
    QPushButton* checkButton() const { return m_check; }
    QPushButton* checkAgainButton() const { return m_again; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* summary() const { return m_summary; }
    // The cell of one sensor: its word ("OK", "DEAD") and the tooltip with its figures.
    QLabel* sensorCell(devices::ArrowDirection arrow, devices::SensorSide side) const;
    // The findings shown, one widget each.
    QList<QWidget*> findingRows() const;

private:
    void render();
    void renderGuide();
    void renderSensors();
    void renderFindings();

    std::shared_ptr<PadHealthCubit> m_cubit;
    QLabel* m_summary;
    QPushButton* m_check;
    QPushButton* m_again;
    QWidget* m_guide;
    QLabel* m_instruction;
    QProgressBar* m_progress;
    QLabel* m_guideSteps;
    QPushButton* m_cancel;
    std::array<QLabel*, 8> m_cells{};
    QVBoxLayout* m_findings;
    QList<QWidget*> m_findingRows;
    std::vector<devices::SensorFinding> m_shownFindings;
};

} // namespace vantrelle::console
