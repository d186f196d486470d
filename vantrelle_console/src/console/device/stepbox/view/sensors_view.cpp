/*
 * Builds the sensors page of a pad: a header with a profile menu, switches and arrow tabs, then
 * the threshold-curve and sensor-value cards (side by side or stacked by width), then the
 * force-history card with its recording controls, all scrolling. The chosen arrow, its threshold
 * curve and its live state get holders made here and registered with this page's Provider; the
 * recording and pad-health holders come from the parent and may be absent. A tab choice changes
 * the direction holder, which repoints the other two and restarts the strip. Each reading feeds
 * the strip, unless a recording feeds it instead, and feeds the health holder. The render methods
 * change labels and values in place at the polling rate.
 */
#include "console/device/stepbox/view/sensors_view.h"

#include "console/common/elements/breakpoint_box.h"
#include "console/common/elements/expandable_card.h"
#include "console/common/elements/labels.h"
#include "console/common/elements/linear_gauge.h"
#include "console/common/elements/linear_indicator.h"
#include "console/common/elements/scrollable_container.h"
#include "console/common/elements/switch.h"
#include "console/common/provider.h"
#include "console/device/stepbox/elements/force_history_strip.h"
#include "console/device/stepbox/elements/threshold_colors.h"
#include "console/device/stepbox/elements/threshold_curve_chart.h"
#include "console/device/stepbox/state/arrow_direction_cubit.h"
#include "console/device/stepbox/state/arrow_state_cubit.h"
#include "console/device/stepbox/state/arrow_threshold_curve_cubit.h"
#include "console/device/stepbox/state/pending_changes_cubit.h"
#include "console/device/stepbox/state/pad_health_cubit.h"
#include "console/device/stepbox/state/recording_cubit.h"
#include "vantrelle/core/detached.h"
#include "console/device_list/elements/flow_layout.h"
#include "console/theme/theme.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>

namespace vantrelle::console {

using devices::ArrowDirection;

namespace {
// The two cards above the force history: side by side at one height when the page is wide,
// one above the other (the curve's taller) when it is not.
constexpr int kCardGap = 16;
constexpr int kWideCardHeight = 420;
constexpr int kNarrowCurveCardHeight = 500;
constexpr int kNarrowValuesCardHeight = 320;
// The fixed height of the box holding both cards, e.g. 420 when wide and 500 + 16 + 320 = 836 when
// stacked.
constexpr int cardsHeight(bool wide) {
    return wide ? kWideCardHeight : kNarrowCurveCardHeight + kCardGap + kNarrowValuesCardHeight;
}
const QColor kForceGreen{0x00, 0xFF, 0x00};

// One entry of the profile menu: its text and the colour of its dot.
struct Profile {
    const char* label;
    QColor color;
};
// Eight menu entries, shown only in the combo box in header().
const Profile kProfiles[] = {
    {"PROFILE 1", QColor(0x3A, 0xA7, 0xDF)}, {"PROFILE 2", QColor(0x51, 0xDF, 0x3A)},
    {"PROFILE 3", QColor(0xDF, 0x3A, 0x3A)}, {"PROFILE 4", QColor(0xFF, 0xB8, 0x0D)},
    {"PROFILE 5", QColor(0xB0, 0x6A, 0xF0)}, {"PROFILE 6", QColor(0x3A, 0xDF, 0xC8)},
    {"PROFILE 7", QColor(0xF0, 0x6A, 0xB8)}, {"PROFILE 8", QColor(0xE0, 0xE0, 0xE0)},
};

struct Tab {
    const char* icon;
    const char* label;
    ArrowDirection direction;
};
// Tab order matters: header() maps tab index i to kTabs[i].direction, and its bound check allows
// indexes 0 to 3, the four entries here.
const Tab kTabs[] = {
    {"arrow_back", "LEFT", ArrowDirection::left},
    {"arrow_downward", "DOWN", ArrowDirection::down},
    {"arrow_upward", "UP", ArrowDirection::up},
    {"arrow_forward", "RIGHT", ArrowDirection::right},
};

// Tooltip of the controls that are shown but not connected to anything in this page.
const QString kNotYet = QStringLiteral("Not available in this version");

// A 24-by-24 pixel map at device ratio 2, i.e. 12 by 12 logical, filled by one antialiased circle.
QIcon dot(const QColor& color) {
    QPixmap pixmap(24, 24);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, 12, 12));
    return QIcon(pixmap);
}

// A switch, 8 of space and its label.
QWidget* switchRow(bool on, const QString& label, QWidget* parent, QWidget* extra = nullptr) {
    // The switch starts in the given state with the not-yet tooltip; `extra`, when given, follows
    // the label after 4 more pixels.
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* toggle = new Switch(on, box);
    toggle->setToolTip(kNotYet);
    row->addWidget(toggle);
    row->addSpacing(8);
    row->addWidget(plainLabel(label, theme::uiFont(14), theme::text, box));
    if (extra) {
        row->addSpacing(4);
        row->addWidget(extra);
    }
    return box;
}

// Starts showing "-", the text the page uses when there is no reading.
QLabel* bigFigure(const QColor& color, QWidget* parent) {
    QLabel* label = plainLabel(QStringLiteral("-"), theme::uiFont(24, QFont::Medium), color, parent);
    // A fixed size: a new figure ten times a second then repaints the label and nothing
    // else (a label that may change size makes the whole page lay itself out again).
    label->setFixedSize(label->fontMetrics().horizontalAdvance(QStringLiteral("-0.00")),
                        label->sizeHint().height());
    return label;
}

// The value label and the track are reparented into the box: caption, value, 8 of space, then the
// 24-pixel-high track.
QWidget* figureBox(const QString& caption, QLabel* value, LinearTrack* track, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(captionLabel(caption, box));
    value->setParent(box);
    column->addWidget(value);
    column->addSpacing(8);
    track->setParent(box);
    track->setFixedHeight(24);
    column->addWidget(track);
    return box;
}

// A 40-by-48 subtle button with the not-yet tooltip and no connection.
QPushButton* stepButton(const QString& icon, QWidget* parent) {
    auto* button = new QPushButton(theme::materialIcon(icon), QString(), parent);
    theme::setButtonKind(button, theme::ButtonKind::subtle);
    button->setFixedSize(40, 48);
    button->setToolTip(kNotYet);
    return button;
}

// A card's content on the card's own colour, inside its padding (clear of the rounded
// corners). Opaque: a figure or gauge that changes at every reading then repaints itself
// and this box beneath it, rather than the card, the scroll area and the window too.
class CardBody : public QWidget {
public:
    // WA_OpaquePaintEvent tells Qt the widget paints every pixel it is asked for, so paintEvent()
    // must fill the whole dirty rectangle, as it does.
    CardBody() { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter(this).fillRect(event->rect(), theme::surface);
    }
};

// Wraps a body in a widget with 16 of space on each side, the form in which the cards are given
// their content.
QWidget* padded(QWidget* body) {
    auto* inner = new QWidget;
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(body);
    return inner;
}

// A swatch (a short line, or a filled block) and what it stands for.
QWidget* legendItem(const QColor& color, const QString& text, bool filled, QWidget* parent) {
    auto* item = new QWidget(parent);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Drawn at twice its 16-by-12 size with device ratio 2. A filled swatch is a faint block
    // (alpha 0.2) with a stronger 3-pixel bar (alpha 0.8) along its bottom; a line swatch is a
    // 2-pixel line across its middle.
    QPixmap swatch(QSize(16, 12) * 2);
    swatch.setDevicePixelRatio(2);
    swatch.fill(Qt::transparent);
    {
        QPainter painter(&swatch);
        if (filled) {
            painter.fillRect(QRectF(0, 0, 16, 12), threshold_colors::withAlpha(color, 0.2));
            painter.fillRect(QRectF(0, 9, 16, 3), threshold_colors::withAlpha(color, 0.8));
        } else {
            painter.fillRect(QRectF(0, 5, 16, 2), color);
        }
    }
    auto* icon = new QLabel(item);
    icon->setPixmap(swatch);
    row->addWidget(icon);
    row->addWidget(plainLabel(text, theme::uiFont(12), theme::secondaryText, item));
    return item;
}
} // namespace

// The three holders made here are registered with this page's Provider; the recording and health
// holders are found from the parent, may be null, and every use below checks them.
SensorsView::SensorsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sensorsView"));
    const auto device = lookup<devices::StepboxDevice>(parent);
    Provider& provider = Provider::on(this);
    m_direction = provider.provide(std::make_shared<ArrowDirectionCubit>());
    m_curve = provider.provide(std::make_shared<ArrowThresholdCurveCubit>(device));
    m_arrowState = provider.provide(std::make_shared<ArrowStateCubit>(device));
    m_recording = findProvided<RecordingCubit>(parent);
    m_health = findProvided<PadHealthCubit>(parent);

    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(theme::pagePadding, theme::pagePadding, theme::pagePadding, theme::pagePadding);
    layout->setSpacing(0);
    layout->addWidget(header());
    layout->addSpacing(16);

    // The curve card is item 0 and the values card item 1, in the order they are added below; each
    // arrangement sets their stretch, their fixed heights and the box's height from cardsHeight().
    auto* cards = new BreakpointBox(
        wideLayoutWidth,
        [this](bool wide) {
            m_cards->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
            auto* curve = m_cards->itemAt(0)->widget();
            auto* values = m_cards->itemAt(1)->widget();
            m_cards->setStretchFactor(curve, wide ? 3 : 0);
            m_cards->setStretchFactor(values, wide ? 1 : 0);
            curve->setFixedHeight(wide ? kWideCardHeight : kNarrowCurveCardHeight);
            values->setFixedHeight(wide ? kWideCardHeight : kNarrowValuesCardHeight);
            m_cards->parentWidget()->setFixedHeight(cardsHeight(wide));
        },
        column);
    cards->setObjectName(QStringLiteral("sensorCards"));
    // Starts stacked, and the box starts at cardsHeight(false), i.e. 836, to match.
    m_cards = new QBoxLayout(QBoxLayout::TopToBottom, cards);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(kCardGap);
    m_cards->addWidget(thresholdCurveCard(), 0, Qt::AlignTop);
    m_cards->addWidget(sensorValuesCard(), 0, Qt::AlignTop);
    cards->setFixedHeight(cardsHeight(false));
    layout->addWidget(cards);
    layout->addSpacing(16);
    layout->addWidget(forceHistoryCard());
    layout->addStretch(1);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(new ScrollableContainer(column, this));

    // The arrow's holders follow the chosen tab; the curve is read back whenever the
    // pad's list of pending changes is read anew (an edit, a save, a revert).
    observe(m_direction.get(), this, [this] {
        // Both holders follow the new arrow; the curve that judges readings is dropped until the
        // new arrow's curve loads, and the strip starts over so it never mixes two arrows'
        // readings.
        m_curve->updateDirection(m_direction->state());
        m_arrowState->updateDirection(m_direction->state());
        m_judgingCurve.reset();
        m_history->restart();
    });
    // Only a successful load replaces the judging curve; in other states it keeps the last curve
    // loaded for this arrow.
    observe(m_curve.get(), this, [this] {
        if (const auto* success = std::get_if<ArrowThresholdCurveLoadSuccess>(&m_curve->state()))
            m_judgingCurve = success->curve;
    });
    // Every reading the page polls, the unchanged ones too: time goes on along the strip.
    // While a recording runs, the strip shows every reading it takes of the arrow instead.
    const auto recording = [this] {
        // True only while the phase is recording, not while it is starting; without a recording
        // holder it is always false.
        return m_recording && m_recording->state().phase == RecordingStatus::Phase::recording;
    };
    connect(m_arrowState.get(), &ArrowStateCubit::readingTaken, m_history,
            [this, recording](const devices::ArrowState& reading) {
                // Page readings reach the strip only when no recording feeds it; the judging curve
                // goes along as a pointer, or null when none is loaded.
                if (!recording())
                    m_history->addReading(reading, m_judgingCurve ? &*m_judgingCurve : nullptr);
            });
    // What the page reads anyway tells the pad's health too; the sensors it finds at fault
    // are marked here.
    if (m_health) {
        // Each reading goes to the health holder together with the arrow the state holder is
        // reading.
        connect(m_arrowState.get(), &ArrowStateCubit::readingTaken, m_health.get(),
                [this](const devices::ArrowState& reading) {
                    m_health->take(m_arrowState->direction(), reading);
                });
        // The marks depend on both the findings and the chosen arrow, so either change redraws
        // them.
        observe(m_health.get(), this, [this] { renderSensorMarks(); });
        observe(m_direction.get(), this, [this] { renderSensorMarks(); });
        renderSensorMarks();
    }
    if (m_recording) {
        connect(m_recording.get(), &RecordingCubit::readingTaken, m_history,
                [this](const devices::RecordedReading& reading) {
                    // Recorded readings of other arrows are skipped; the time is passed in
                    // milliseconds from the recording's microseconds, e.g. 2 500 000 becomes 2500.
                    if (reading.direction() == m_direction->state())
                        m_history->addReading(reading.state(),
                                              m_judgingCurve ? &*m_judgingCurve : nullptr,
                                              reading.timeUs / 1000);
                });
        // The recording's clock starts at zero: the strip starts again when it takes over
        // and when it hands back to the page's readings.
        observe(m_recording.get(), this, [this, recording, fed = false]() mutable {
            if (std::exchange(fed, recording()) != fed)
                m_history->restart();
            // Runs on every change of the recording's state, including each new elapsed time and
            // reading count.
            renderRecording();
        });
    }
    if (const auto pending = findProvided<PendingChangesCubit>(parent)) {
        observe(pending.get(), this, [this, cubit = pending.get()] {
            // Only a successful read of the pending changes reloads the curve; a read in progress
            // or failed leaves it as it is.
            if (std::holds_alternative<PendingChangesLoadSuccess>(cubit->state()))
                m_curve->reload();
        });
    }
    // Drawn once now as well, so the figures show "-" before the first reading.
    observe(m_arrowState.get(), this, [this] { renderArrowState(); });
    renderArrowState();
}

SensorsView::~SensorsView() {
    // The recording holder comes from the parent, so leaving the page stops it explicitly, passing
    // a reason text along.
    if (m_recording)
        m_recording->stopEarly(QStringLiteral("the sensors page was left"));
}

// Both queries read the direction the breakpoint callbacks last set.
bool SensorsView::isWide() const {
    return m_cards->direction() == QBoxLayout::LeftToRight;
}

bool SensorsView::isCurveCardWide() const {
    return m_curveBody->direction() == QBoxLayout::LeftToRight;
}

QWidget* SensorsView::header() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(pathLine({QStringLiteral("Device"), QStringLiteral("Stepbox"),
                                QStringLiteral("Sensors")},
                               box));

    auto* controls = new QWidget(box);
    // The controls go in a FlowLayout with 16 of spacing; the tab bar sits below it.
    auto* flow = new FlowLayout(controls, 16);
    m_profiles = new QComboBox(controls);
    m_profiles->setObjectName(QStringLiteral("profileMenu"));
    m_profiles->setFixedSize(200, 48);
    // One item per profile, with its coloured dot; the menu is not connected to anything in this
    // page.
    for (const Profile& profile : kProfiles)
        m_profiles->addItem(dot(profile.color), QString::fromLatin1(profile.label));
    m_profiles->setToolTip(QStringLiteral("Settings profile (stored on the pad in a later version)"));
    flow->addWidget(m_profiles);
    flow->addWidget(switchRow(false, QStringLiteral("Profile enabled"), controls,
                              infoIcon(QStringLiteral("Switching profiles will rotate between "
                                                      "enabled profiles only."),
                                       controls)));
    flow->addWidget(switchRow(true, QStringLiteral("Advanced mode"), controls));
    column->addWidget(controls);

    m_tabs = new QTabBar(box);
    m_tabs->setObjectName(QStringLiteral("directionBar"));
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setDrawBase(false);
    for (const Tab& tab : kTabs)
        m_tabs->addTab(theme::materialIcon(QString::fromLatin1(tab.icon)), QString::fromLatin1(tab.label));
    m_tabs->setToolTip(QStringLiteral("The arrow to watch and tune"));
    m_tabs->setStyleSheet(QStringLiteral(
        "QTabBar::tab { background: transparent; border: none; padding: 8px 16px; color: %1; }"
        "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; }"
        "QTabBar::tab:hover { background: rgba(255,255,255,0.06); }")
                              .arg(theme::secondaryText.name(), theme::accent.name()));
    // The index is -1 when no tab is current; the upper bound matches the four kTabs entries.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index < 4)
            m_direction->select(kTabs[index].direction);
    });
    column->addWidget(m_tabs, 0, Qt::AlignLeft);
    return box;
}

QWidget* SensorsView::thresholdCurveCard() {
    auto* body = new CardBody;
    // The chart is handed the curve holder itself and draws from it.
    m_chart = new ThresholdCurveChart(m_curve.get(), body);
    m_chart->setObjectName(QStringLiteral("thresholdCurveChart"));

    m_positionText = bigFigure(theme::text, body);
    m_positionText->setObjectName(QStringLiteral("positionText"));
    m_positionIndicator = new LinearIndicator(body);
    m_forceText = bigFigure(kForceGreen, body);
    m_forceText->setObjectName(QStringLiteral("forceText"));
    m_forceGauge = new LinearGauge(body);
    m_forceGauge->setColor(kForceGreen);
    QWidget* position = figureBox(QStringLiteral("CURRENT POSITION"), m_positionText,
                                  m_positionIndicator, body);
    QWidget* force = figureBox(QStringLiteral("CURRENT FORCE"), m_forceText, m_forceGauge, body);

    auto* band = new QWidget(body);
    auto* bandColumn = new QVBoxLayout(band);
    bandColumn->setContentsMargins(0, 0, 0, 0);
    bandColumn->setSpacing(8);
    bandColumn->addWidget(captionLabel(QStringLiteral("HYSTERESIS BAND SIZE"), band));
    auto* bandRow = new QHBoxLayout;
    bandRow->setSpacing(8);
    bandRow->addWidget(stepButton(QStringLiteral("remove"), band));
    auto* field = new QLineEdit(band);
    field->setFixedHeight(48);
    field->setMinimumWidth(40);
    field->setToolTip(kNotYet);
    bandRow->addWidget(field, 1);
    bandRow->addWidget(stepButton(QStringLiteral("add"), band));
    bandColumn->addLayout(bandRow);

    // Chart beside the figures from 850 wide, above them when narrower.
    auto* figures = new QWidget(body);
    auto* figureLayout = new QBoxLayout(QBoxLayout::TopToBottom, figures);
    figureLayout->setContentsMargins(0, 0, 0, 0);
    figureLayout->addWidget(position, 1, Qt::AlignTop);
    figureLayout->addWidget(force, 1, Qt::AlignTop);
    figureLayout->addWidget(band, 1, Qt::AlignTop);
    // Under the figures in a column, a spring keeps them at the top; in a row it takes no room.
    auto* spring = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    figureLayout->addItem(spring);
    // The position, force and band boxes; the spring sits after them at index 3.
    constexpr int figureCount = 3;

    // Wide: chart and figures in a row at stretch 4 to 1, the figures in a column with the spring
    // expanding below them. Narrow: chart above the figures, the figures in a row at equal stretch
    // with the spring taking no room. changeSize() alone does not update a layout, so invalidate()
    // makes it recompute.
    auto* box = new BreakpointBox(
        wideCurveCardWidth,
        [this, figureLayout, spring](bool wide) {
            m_curveBody->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
            m_curveBody->setStretch(0, wide ? 4 : 1);
            m_curveBody->setStretch(1, wide ? 1 : 0);
            figureLayout->setDirection(wide ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
            figureLayout->setSpacing(24);
            for (int i = 0; i < figureCount; ++i)
                figureLayout->setStretch(i, wide ? 0 : 1);
            spring->changeSize(0, 0, QSizePolicy::Minimum,
                               wide ? QSizePolicy::Expanding : QSizePolicy::Minimum);
            figureLayout->setStretch(figureCount, wide ? 1 : 0);
            figureLayout->invalidate();
        },
        nullptr);
    box->setObjectName(QStringLiteral("curveCardBody"));
    // Starts stacked; the chart is item 0 and the figures item 1, the indexes the callback's
    // setStretch() calls use.
    m_curveBody = new QBoxLayout(QBoxLayout::TopToBottom, box);
    m_curveBody->setContentsMargins(0, 0, 0, 0);
    m_curveBody->setSpacing(16);
    m_curveBody->addWidget(m_chart, 1);
    m_curveBody->addWidget(figures, 0);
    // CardBody makes no layout of its own, so one is set here to hold the breakpoint box, which
    // also gives the box its parent.
    body->setLayout(new QVBoxLayout);
    body->layout()->setContentsMargins(0, 0, 0, 0);
    body->layout()->addWidget(box);

    QWidget* title = ExpandableCard::makeTitle(QStringLiteral("show_chart"),
                                               QStringLiteral("Threshold curve"));
    // Relies on the title's layout being a horizontal box layout; the info mark and a stretch are
    // appended after the title.
    static_cast<QHBoxLayout*>(title->layout())->addSpacing(4);
    static_cast<QHBoxLayout*>(title->layout())
        ->addWidget(infoIcon(QStringLiteral(
            "The force the arrow needs to register, across the panel. Click to add a point, "
            "drag a point to move it, drop it onto a neighbour to remove it. Left and Right "
            "select a point; Shift+arrows move it.")));
    static_cast<QHBoxLayout*>(title->layout())->addStretch(1);
    return new ExpandableCard(title, padded(body));
}

QWidget* SensorsView::sensorValuesCard() {
    auto* body = new CardBody;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(32);
    // Index 0 is the left sensor and 1 the right; the mark, text and gauge arrays use the same
    // indexes, and showArrowState() and renderSensorMarks() rely on them.
    const char* labels[] = {"Left Sensor / S0", "Right Sensor / S1"};
    for (int i = 0; i < 2; ++i) {
        auto* entry = new QVBoxLayout;
        entry->setSpacing(16);
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        auto* toggle = new Switch(true, body);
        toggle->setToolTip(kNotYet);
        row->addWidget(toggle);
        row->addSpacing(8);
        row->addWidget(plainLabel(QString::fromLatin1(labels[i]), theme::uiFont(14), theme::text, body));
        row->addSpacing(6);
        // Hidden until renderSensorMarks() finds something about this side.
        m_sensorMarks[i] = theme::iconLabel(QStringLiteral("warning_amber"), theme::amber, 18, body);
        m_sensorMarks[i]->setObjectName(i == 0 ? QStringLiteral("leftSensorHealthMark")
                                               : QStringLiteral("rightSensorHealthMark"));
        m_sensorMarks[i]->hide();
        row->addWidget(m_sensorMarks[i]);
        row->addStretch(1);
        m_sensorTexts[i] = plainLabel(QStringLiteral("0.00"), theme::uiFont(16), theme::text, body);
        // A fixed 72-by-48 box, so a new value repaints the label without laying out the row
        // again.
        m_sensorTexts[i]->setFixedSize(72, 48);
        m_sensorTexts[i]->setAlignment(Qt::AlignCenter);
        m_sensorTexts[i]->setStyleSheet(QStringLiteral(
            "border: 1px solid rgba(255,255,255,0.3); border-radius: 4px;"));
        row->addWidget(m_sensorTexts[i]);
        entry->addLayout(row);
        m_sensorGauges[i] = new LinearGauge(body);
        m_sensorGauges[i]->setColor(theme::accent);
        m_sensorGauges[i]->setFixedHeight(24);
        entry->addWidget(m_sensorGauges[i]);
        column->addLayout(entry);
    }
    column->addStretch(1);
    return new ExpandableCard(ExpandableCard::makeTitle(QStringLiteral("sensors"),
                                                        QStringLiteral("Sensor Values")),
                              padded(body));
}

QWidget* SensorsView::forceHistoryCard() {
    QWidget* title = ExpandableCard::makeTitle(QStringLiteral("timeline"),
                                               QStringLiteral("Force history"));
    auto* titleRow = static_cast<QHBoxLayout*>(title->layout());
    titleRow->addSpacing(4);
    titleRow->addWidget(infoIcon(QStringLiteral(
        "The selected arrow's last 10 seconds: its force, the force that presses it and the "
        "force it must fall below to release, where it is loaded at each reading, and the "
        "moments it was pressed. Pause (or Space on the strip) to look at a step.")));

    auto* body = new CardBody;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(16);
    controls->addWidget(legendItem(theme::text, QStringLiteral("Force"), false, body));
    controls->addWidget(legendItem(threshold_colors::press, QStringLiteral("Presses above"), false,
                                   body));
    controls->addWidget(legendItem(threshold_colors::release, QStringLiteral("Releases below"),
                                   false, body));
    controls->addWidget(legendItem(threshold_colors::press, QStringLiteral("Pressed"), true, body));
    controls->addStretch(1);
    controls->addWidget(captionLabel(QStringLiteral("PEAK OF LAST STEP"), body));
    m_peakText = plainLabel(QStringLiteral("-"), theme::uiFont(16, QFont::Medium), theme::text,
                            body);
    m_peakText->setObjectName(QStringLiteral("lastStepPeakText"));
    // Fixed, like the big figures: a new peak repaints the label alone.
    m_peakText->setFixedSize(m_peakText->fontMetrics().horizontalAdvance(QStringLiteral("0.00")) + 4,
                             m_peakText->sizeHint().height());
    controls->addWidget(m_peakText);
    m_pauseButton = new QPushButton(body);
    m_pauseButton->setObjectName(QStringLiteral("historyPauseButton"));
    m_pauseButton->setCheckable(true);
    theme::setButtonKind(m_pauseButton, theme::ButtonKind::subtle);
    m_pauseButton->setToolTip(QStringLiteral("Hold the force history still (Space on the strip)"));
    // Wide enough for either word: the row does not move when it changes.
    m_pauseButton->setMinimumWidth(120);
    controls->addWidget(m_pauseButton);
    column->addLayout(controls);
    column->addLayout(recordingControls(body));

    m_history = new ForceHistoryStrip(body);
    m_history->setObjectName(QStringLiteral("forceHistory"));
    m_history->setFixedHeight(160);
    column->addWidget(m_history);
    // The button pauses the strip; the strip's own pause changes, e.g. by Space, come back through
    // renderHistoryControls(), which sets the button's check state to match.
    connect(m_pauseButton, &QPushButton::toggled, m_history, &ForceHistoryStrip::setPaused);
    connect(m_history, &ForceHistoryStrip::pausedChanged, this, [this] { renderHistoryControls(); });
    connect(m_history, &ForceHistoryStrip::lastStepPeakChanged, this,
            [this] { renderHistoryControls(); });
    // renderRecording() needs the buttons recordingControls() has just made.
    renderHistoryControls();
    renderRecording();

    auto* card = new ExpandableCard(title, padded(body));
    // The card's height is the sum of its parts: the title, 2 * 16 padding, the 40-high controls
    // row, 8, the 40-high recording row, 8, the 160-high strip and 2, i.e. titleHeight + 290.
    card->setFixedHeight(ExpandableCard::titleHeight + 2 * 16 + 40 + 8 + 40 + 8 + 160 + 2);
    return card;
}

QLayout* SensorsView::recordingControls(QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    m_recordButton = new QPushButton(parent);
    m_recordButton->setObjectName(QStringLiteral("recordButton"));
    theme::setButtonKind(m_recordButton, theme::ButtonKind::subtle);
    m_recordButton->setMinimumWidth(120);
    // Both buttons at one height: the row stays put when SAVE RECORDING… comes and goes.
    m_recordButton->setFixedHeight(40);
    // Stops a recording that runs or is starting, starts one when idle or stopped, and ignores
    // clicks while saving, when renderRecording() also disables the button; without a recording
    // holder the click does nothing.
    connect(m_recordButton, &QPushButton::clicked, this, [this] {
        if (!m_recording)
            return;
        using Phase = RecordingStatus::Phase;
        const Phase phase = m_recording->state().phase;
        if (phase == Phase::recording || phase == Phase::starting)
            m_recording->stop();
        else if (phase != Phase::saving)
            m_recording->start();
    });
    row->addWidget(m_recordButton);
    m_recordingStatus = plainLabel(QString(), theme::uiFont(13), theme::secondaryText, parent);
    m_recordingStatus->setObjectName(QStringLiteral("recordingStatus"));
    m_recordingStatus->setTextFormat(Qt::PlainText);
    // The Ignored policy keeps a long status from widening the row; the label takes the space left
    // between the buttons.
    m_recordingStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Two lines fit beside the buttons: a failure's reason or a file's name is not cut.
    m_recordingStatus->setWordWrap(true);
    row->addWidget(m_recordingStatus, 1);
    m_saveRecordingButton = new QPushButton(theme::materialIcon(QStringLiteral("save")),
                                            QStringLiteral("SAVE RECORDING…"), parent);
    m_saveRecordingButton->setObjectName(QStringLiteral("saveRecordingButton"));
    theme::setButtonKind(m_saveRecordingButton, theme::ButtonKind::subtle);
    m_saveRecordingButton->setToolTip(
        QStringLiteral("Write the recording to a file, to look at later or to share"));
    m_saveRecordingButton->setFixedHeight(40);
    connect(m_saveRecordingButton, &QPushButton::clicked, this, &SensorsView::chooseRecordingFile);
    row->addWidget(m_saveRecordingButton);
    return row;
}

namespace {
// Microseconds to minutes, seconds and tenths: 83 450 000 is 834 tenths, so 834 / 600 = 1 minute,
// 834 / 10 % 60 = 23 seconds and 834 % 10 = 4, giving "01:23.4". Minutes are not folded into
// hours: an hour shows "60:00.0".
QString elapsedText(qint64 us) {
    const qint64 tenths = us / 100'000;
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600, 2, 10, QLatin1Char('0'))
        .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}
} // namespace

// Without a recording holder the record button is disabled and the save button hidden. The
// button's text, icon and tooltip are set only when the action word changes, not on every
// elapsed-time update.
void SensorsView::renderRecording() {
    if (!m_recording) {
        m_recordButton->setEnabled(false);
        m_saveRecordingButton->hide();
        return;
    }
    using Phase = RecordingStatus::Phase;
    const RecordingStatus& status = m_recording->state();
    const bool running = status.phase == Phase::recording || status.phase == Phase::starting;
    const QString action = running ? QStringLiteral("STOP") : QStringLiteral("RECORD");
    if (m_recordButton->text() != action) {
        m_recordButton->setText(action);
        m_recordButton->setIcon(running ? theme::materialIcon(QStringLiteral("stop"))
                                        : theme::materialIcon(QStringLiteral("fiber_manual_record"),
                                                              theme::error));
        m_recordButton->setToolTip(
            running ? QStringLiteral("Stop the recording; it stays here to be saved")
                    : QStringLiteral("Record every reading of the four arrows, as fast as the "
                                     "pad answers"));
    }
    m_recordButton->setEnabled(status.phase != Phase::saving);

    // The default locale formats the file size and the counts.
    const QLocale locale;
    const QString size = locale.formattedDataSize(status.fileBytes);
    QString text;
    switch (status.phase) {
    case Phase::idle:
        text = QStringLiteral("Record the four arrows at full speed, to study your steps or share them.");
        break;
    case Phase::starting:
        text = QStringLiteral("Starting…");
        break;
    case Phase::recording:
        // The rate is rounded to a whole number of readings per second.
        text = QStringLiteral("REC %1 · %2 readings/s · %3")
                   .arg(elapsedText(status.elapsedUs),
                        locale.toString(qRound(status.readingsPerSecond)), size);
        break;
    case Phase::stopped:
    case Phase::saving:
        text = QStringLiteral("Recorded %1 · %2 readings · %3")
                   .arg(elapsedText(status.elapsedUs), locale.toString(status.readings), size);
        if (!status.endedEarlyBecause.isEmpty())
            text += QStringLiteral(" · ended early: ") + status.endedEarlyBecause;
        if (status.phase == Phase::saving)
            text += QStringLiteral(" · saving…");
        else if (!status.saveFailure.isEmpty())
            text += QStringLiteral(" · not saved: ") + status.saveFailure;
        else if (!status.savedTo.isEmpty())
            text += QStringLiteral(" · saved to ") + QFileInfo(status.savedTo).fileName();
        break;
    }
    m_recordingStatus->setText(text);
    // The tooltip shows the saved file's full path once there is one, otherwise the status text
    // itself.
    m_recordingStatus->setToolTip(status.savedTo.isEmpty() ? text : status.savedTo);
    // Red only when stopped with a save failure; while saving, the text keeps the default colour.
    m_recordingStatus->setStyleSheet(status.saveFailure.isEmpty() || status.phase != Phase::stopped
                                         ? QString()
                                         : QStringLiteral("color: %1;").arg(theme::error.name()));
    // The save button shows once a stopped or saving recording has at least one reading, and is
    // enabled only when stopped, so a second save cannot start during one.
    const bool saveable = (status.phase == Phase::stopped || status.phase == Phase::saving) &&
                          status.readings > 0;
    m_saveRecordingButton->setVisible(saveable);
    m_saveRecordingButton->setEnabled(status.phase == Phase::stopped);
}

void SensorsView::chooseRecordingFile() {
    // Returns unless the holder exists and its recording() is true.
    if (!m_recording || !m_recording->recording())
        return;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when no documents folder is found.
    if (folder.isEmpty())
        folder = QDir::homePath();
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save recording"),
        QDir(folder).filePath(m_recording->suggestedFileName()),
        QStringLiteral("Recordings (*.jsonl);;All files (*)"));
    // An empty path means the dialog was closed without choosing a file.
    if (path.isEmpty())
        return;
    startDetached(m_recording->save(path), QStringLiteral("Saving the recording"));
}

void SensorsView::renderHistoryControls() {
    const bool paused = m_history->isPaused();
    if (m_pauseButton->isChecked() != paused) {
        // The blocker keeps setChecked() from emitting toggled, which would call setPaused()
        // again.
        const QSignalBlocker quiet(m_pauseButton);
        m_pauseButton->setChecked(paused);
    }
    // A new peak comes with most readings of a step: the button is set only when it
    // changes, since a new icon repaints it and lays out its row again.
    const QString action = paused ? QStringLiteral("RESUME") : QStringLiteral("PAUSE");
    if (m_pauseButton->text() != action) {
        m_pauseButton->setText(action);
        m_pauseButton->setIcon(theme::materialIcon(paused ? QStringLiteral("play_arrow")
                                                          : QStringLiteral("pause")));
    }
    const auto peak = m_history->lastStepPeak();
    // The strip's last-step peak with two decimals, or "-" when it has none.
    m_peakText->setText(peak ? twoDecimals(*peak) : QStringLiteral("-"));
}

void SensorsView::renderArrowState() {
    const auto* loaded = std::get_if<ArrowStateLoadSuccess>(&m_arrowState->state());
    // Every state but a success shows as no reading.
    showArrowState(loaded ? std::optional(loaded->arrowState) : std::nullopt);
}

void SensorsView::showArrowState(const std::optional<devices::ArrowState>& state) {
    // Returns when the reading equals the one shown; an empty state returns only once the position
    // already reads "-".
    if (state == m_shown && (state || m_positionText->text() == QStringLiteral("-")))
        return;
    m_shown = state;
    m_chart->setArrowState(state);
    // Figures change in place; nothing is rebuilt at the polling rate.
    m_positionText->setText(state ? twoDecimals(state->position) : QStringLiteral("-"));
    // Position p becomes (p + 1) / 2, so -1, 0 and 1 become 0, 0.5 and 1; no reading centres the
    // indicator at 0.5.
    m_positionIndicator->setValue(state ? (state->position + 1) / 2 : 0.5);
    m_forceText->setText(state ? twoDecimals(state->force) : QStringLiteral("-"));
    m_forceGauge->setValue(state ? state->force : 0);
    // Raw sensor values are divided by 4096, e.g. 2048 shows 0.50 and fills half the gauge; no
    // reading shows 0.00.
    const double sensors[2] = {state ? state->leftSensor / 4096.0 : 0.0,
                               state ? state->rightSensor / 4096.0 : 0.0};
    for (int i = 0; i < 2; ++i) {
        m_sensorTexts[i]->setText(twoDecimals(sensors[i]));
        m_sensorGauges[i]->setValue(sensors[i]);
    }
}

void SensorsView::renderSensorMarks() {
    // For each side, the titles of the chosen arrow's findings for that side are collected; a
    // swapped finding is listed under both sides.
    const devices::ArrowDirection arrow = m_direction->state();
    for (int i = 0; i < 2; ++i) {
        const auto side = i == 0 ? devices::SensorSide::left : devices::SensorSide::right;
        QStringList titles;
        for (const devices::SensorFinding& finding : m_health->state().findings) {
            if (finding.arrow == arrow &&
                (finding.side == side || finding.kind == devices::SensorFault::swapped))
                titles << finding.title;
        }
        // A side without findings is hidden; its tooltip is still set, with the pointer to the
        // general page after an empty first line.
        m_sensorMarks[i]->setVisible(!titles.isEmpty());
        m_sensorMarks[i]->setToolTip(titles.join(QLatin1Char('\n')) +
                                     QStringLiteral("\nThe general page's Pad health card says more."));
        m_sensorMarks[i]->setAccessibleName(titles.join(QLatin1Char(' ')));
    }
}

} // namespace vantrelle::console
