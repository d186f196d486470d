/*
 * Declares a Qt page widget that shares ownership of cubits for the arrow direction, threshold
 * curve, live arrow state, pad health and recording. It builds its cards (header, threshold curve,
 * sensor values, force history) through private factory methods. Private render methods refresh
 * the shown reading, history controls, recording controls and sensor marks. Public accessors
 * expose the cubits by reference and the child widgets by raw pointer.
 */
#pragma once

#include "devices/stepbox/models/arrow_state.h"
#include "devices/stepbox/models/arrow_threshold_curve.h"

#include <QWidget>
#include <memory>
#include <optional>

class QBoxLayout;
class QComboBox;
class QLabel;
class QPushButton;
class QTabBar;

namespace vantrelle::console {

class ArrowDirectionCubit;
class ArrowStateCubit;
class ArrowThresholdCurveCubit;
class ForceHistoryStrip;
class PadHealthCubit;
class RecordingCubit;
class LinearGauge;
class LinearIndicator;
class ThresholdCurveChart;

// The page where the user picks an arrow, watches it live and tunes its threshold curve.
class SensorsView : public QWidget {
    Q_OBJECT
public:
    explicit SensorsView(QWidget* parent = nullptr);
    // A recording under way ends with the page, and says so.
    ~SensorsView() override;

    // Width limits for the page's wide layout and for its curve card's wide layout.
    static constexpr int wideLayoutWidth = 1200;
    static constexpr int wideCurveCardWidth = 850;

    // These dereference their shared pointers without a check, so the cubits must already be set;
    // a null pointer here is undefined behaviour.
    ArrowDirectionCubit& directionCubit() const { return *m_direction; }
    ArrowThresholdCurveCubit& curveCubit() const { return *m_curve; }
    ArrowStateCubit& arrowStateCubit() const { return *m_arrowState; }
    // Each widget pointer starts as nullptr, so these return nullptr until the matching card has
    // assigned it.
    ThresholdCurveChart* chart() const { return m_chart; }
    ForceHistoryStrip* forceHistory() const { return m_history; }
    QPushButton* historyPauseButton() const { return m_pauseButton; }
    QLabel* lastStepPeakText() const { return m_peakText; }
    QPushButton* recordButton() const { return m_recordButton; }
    QPushButton* saveRecordingButton() const { return m_saveRecordingButton; }
    QLabel* recordingStatusText() const { return m_recordingStatus; }
    QTabBar* directionBar() const { return m_tabs; }
    QComboBox* profileMenu() const { return m_profiles; }
    QLabel* positionText() const { return m_positionText; }
    QLabel* forceText() const { return m_forceText; }
    LinearIndicator* positionIndicator() const { return m_positionIndicator; }
    LinearGauge* forceGauge() const { return m_forceGauge; }
    // The sensor index must be 0 or 1, because the backing arrays hold two entries and are indexed
    // without a bounds check.
    QLabel* sensorText(int sensor) const { return m_sensorTexts[sensor]; }
    LinearGauge* sensorGauge(int sensor) const { return m_sensorGauges[sensor]; }
    // The mark beside a sensor the pad's health check found at fault (hidden otherwise).
    QLabel* sensorHealthMark(int sensor) const { return m_sensorMarks[sensor]; }
    bool isWide() const;
    bool isCurveCardWide() const;
    // Shows a reading (or none) in the figures, gauges and chart.
    void showArrowState(const std::optional<devices::ArrowState>& state);

private:
    QWidget* header();
    QWidget* thresholdCurveCard();
    QWidget* sensorValuesCard();
    QWidget* forceHistoryCard();
    void renderArrowState();
    void renderHistoryControls();
    // Takes the widget that will own the controls and returns a layout holding them, which the
    // caller inserts.
    QLayout* recordingControls(QWidget* parent);
    void renderRecording();
    void chooseRecordingFile();
    void renderSensorMarks();

    std::shared_ptr<ArrowDirectionCubit> m_direction;
    std::shared_ptr<ArrowThresholdCurveCubit> m_curve;
    std::shared_ptr<ArrowStateCubit> m_arrowState;
    QComboBox* m_profiles = nullptr;
    QTabBar* m_tabs = nullptr;
    ThresholdCurveChart* m_chart = nullptr;
    QBoxLayout* m_cards = nullptr;
    QBoxLayout* m_curveBody = nullptr;
    QLabel* m_positionText = nullptr;
    QLabel* m_forceText = nullptr;
    LinearIndicator* m_positionIndicator = nullptr;
    LinearGauge* m_forceGauge = nullptr;
    // One slot per sensor, indexed 0 and 1; the empty braces set every slot to nullptr.
    QLabel* m_sensorTexts[2] = {};
    LinearGauge* m_sensorGauges[2] = {};
    QLabel* m_sensorMarks[2] = {};
    std::shared_ptr<PadHealthCubit> m_health;
    // The reading last passed to showArrowState; empty means no reading is shown.
    std::optional<devices::ArrowState> m_shown;
    ForceHistoryStrip* m_history = nullptr;
    QPushButton* m_pauseButton = nullptr;
    QLabel* m_peakText = nullptr;
    std::shared_ptr<RecordingCubit> m_recording;
    QPushButton* m_recordButton = nullptr;
    QPushButton* m_saveRecordingButton = nullptr;
    QLabel* m_recordingStatus = nullptr;
    // The selected arrow's last curve read, which judges readings while the curve reloads.
    std::optional<devices::ArrowThresholdCurve> m_judgingCurve;
};

} // namespace vantrelle::console
