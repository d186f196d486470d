/*
 * Builds the pad health card: a summary line, a guide shown while a check runs, a grid of eight
 * sensor cells, and a list of finding rows, each with a trace of its arrow's two sensors. The card
 * reuses a PadHealthCubit provided by an ancestor, or provides its own for the StepboxDevice
 * looked up from the parent. Its buttons forward to the cubit's startCheck, checkAgain and
 * cancelCheck. Every change of the cubit runs render(), which fills the summary, guide, cells and
 * findings from the cubit's one state; finding rows are rebuilt only when the findings differ,
 * while their traces are refreshed on every render.
 */
#include "console/device/stepbox/elements/pad_health_card.h"

#include "console/common/elements/expandable_card.h"
#include "console/common/elements/labels.h"
#include "console/common/provider.h"
#include "console/device/stepbox/state/pad_health_cubit.h"
#include "console/theme/theme.h"
#include "devices/stepbox/health/sensor_figures.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>

namespace vantrelle::console {

using namespace devices;

namespace {

// Maps an arrow and a side to a slot of the eight-cell array: the arrow's value modulo 4, times
// two, plus one for the right side. For example, arrow value 2 on the right side gives 2 * 2 + 1 =
// 5. The modulo keeps every index within 0..7.
std::size_t cellIndex(ArrowDirection arrow, SensorSide side) {
    return static_cast<std::size_t>(arrow) % 4 * 2 + (side == SensorSide::right ? 1 : 0);
}

// Only the first character is upper-cased. Empty text is returned as it is, so text[0] is never
// touched on an empty string.
QString capitalised(QString text) {
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// "Rests at 52, noise 2.1 counts, takes 50% of a foot in the middle; 31 steps, 12 s at rest"
QString figuresOf(const SensorSummary& sensor) {
    // When sensorFigures gives no figures, only the "seen" part is shown. Otherwise the figures
    // are joined with commas, then a semicolon and the seen part follow.
    const QStringList figures = sensorFigures(sensor, QLocale());
    const QString seen = sensorSeen(sensor, QLocale());
    return capitalised(figures.isEmpty() ? seen
                                         : figures.join(QStringLiteral(", ")) +
                                               QStringLiteral("; ") + seen);
}

// A swapped finding concerns both sides of its arrow, so both cells of that arrow show it. Other
// kinds concern only the side they name.
bool concerns(const SensorFinding& finding, ArrowDirection arrow, SensorSide side) {
    return finding.arrow == arrow && (finding.side == side || finding.kind == SensorFault::swapped);
}

// The button is parented, so Qt deletes it with its parent.
QPushButton* cardButton(const QString& icon, const QString& text, const QString& toolTip,
                        theme::ButtonKind kind, QWidget* parent) {
    auto* button = new QPushButton(theme::materialIcon(icon), text, parent);
    theme::setButtonKind(button, kind);
    button->setToolTip(toolTip);
    return button;
}

} // namespace

// With the fixed vertical policy, the trace keeps the height of its size hint (72 px) and may only
// widen.
SensorTraceView::SensorTraceView(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(72);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// This hides QWidget::show with a differently shaped one. It moves the points in, makes the widget
// visible, and schedules a repaint.
void SensorTraceView::show(std::vector<SensorTracePoint> points, SensorSide faulty, bool both) {
    m_points = std::move(points);
    m_faulty = faulty;
    m_both = both;
    QWidget::show();
    update();
}

void SensorTraceView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The frame is inset by half a pixel so its one-pixel antialiased outline lands on pixel
    // centres inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(theme::divider);
    painter.setBrush(theme::background);
    painter.drawRoundedRect(frame, 4, 4);
    // Fewer than two points cannot make a line, so a message is drawn instead.
    if (m_points.size() < 2) {
        painter.setPen(theme::secondaryText);
        painter.setFont(theme::uiFont(12));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("No readings of this arrow yet"));
        return;
    }
    // The range spans both sensors' readings, so the two traces share one vertical scale. low
    // starts at 4095, so any reading at or below that lowers it.
    int low = 4095;
    int high = 0;
    for (const SensorTracePoint& p : m_points) {
        low = std::min({low, int(p.left), int(p.right)});
        high = std::max({high, int(p.left), int(p.right)});
    }
    // The range is kept at least 16 counts tall. A trace resting flat at 52 is drawn against
    // 52..68, which also keeps the division below from ever being by zero.
    high = std::max(high, low + 16);
    const QRectF plot = frame.adjusted(6, 6, -6, -6);
    const double t0 = double(m_points.front().timeUs);
    // span is at least 1, so points sharing a single timestamp still divide safely. x runs from
    // the first point's time at the left edge to the last point's time at the right edge.
    const double span = std::max(1.0, double(m_points.back().timeUs) - t0);
    auto pathOf = [&](bool left) {
        QPainterPath path;
        for (std::size_t i = 0; i < m_points.size(); ++i) {
            const SensorTracePoint& p = m_points[i];
            const double x = plot.left() + plot.width() * (double(p.timeUs) - t0) / span;
            const double v = left ? p.left : p.right;
            // A reading at low sits on the bottom edge and one at high on the top. For example,
            // with low 50 and high 66, a reading of 58 lands halfway up.
            const double y = plot.bottom() - plot.height() * (v - low) / (high - low);
            if (i == 0)
                path.moveTo(x, y);
            else
                path.lineTo(x, y);
        }
        return path;
    };
    // When this is false, the right sensor is the faulty one. The path for the other side is drawn
    // first, so the faulty trace lies on top.
    const bool leftFaulty = m_faulty == SensorSide::left;
    // The partner first, the sensor at fault over it.
    painter.setBrush(Qt::NoBrush);
    // For a swapped finding (m_both), the partner is drawn in amber, since both sensors are
    // involved; otherwise it is grey.
    painter.setPen(QPen(m_both ? theme::amber : theme::secondaryText, 1.2));
    painter.drawPath(pathOf(!leftFaulty));
    painter.setPen(QPen(theme::error, 1.6));
    painter.drawPath(pathOf(leftFaulty));
    painter.setFont(theme::uiFont(11));
    painter.setPen(theme::error);
    // The faulty side's name goes top left in the error colour, the partner's top right in its own
    // colour.
    painter.drawText(plot, Qt::AlignTop | Qt::AlignLeft,
                     leftFaulty ? QStringLiteral("left sensor") : QStringLiteral("right sensor"));
    painter.setPen(m_both ? theme::amber : theme::secondaryText);
    painter.drawText(plot, Qt::AlignTop | Qt::AlignRight,
                     leftFaulty ? QStringLiteral("right sensor") : QStringLiteral("left sensor"));
}

PadHealthCard::PadHealthCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("padHealthCard"));
    // Reusing an ancestor's cubit lets cards under one provider share it. Otherwise a new cubit is
    // provided on this widget for the device looked up from the parent.
    m_cubit = findProvided<PadHealthCubit>(parent);
    if (!m_cubit)
        m_cubit = Provider::on(this).provide(
            std::make_shared<PadHealthCubit>(lookup<StepboxDevice>(parent)));

    // body has no parent here. The ExpandableCard made at the end of the constructor takes it as
    // its content.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    m_summary = plainLabel(QString(), theme::uiFont(14), theme::text, body);
    m_summary->setObjectName(QStringLiteral("padHealthSummary"));
    m_summary->setWordWrap(true);
    top->addWidget(m_summary, 1);
    m_check = cardButton(QStringLiteral("health_and_safety"), QStringLiteral("CHECK THE PAD"),
                         QStringLiteral("A guided check: stand off the pad for 10 s, then step "
                                        "on every arrow across it"),
                         theme::ButtonKind::primary, body);
    m_check->setObjectName(QStringLiteral("checkThePadButton"));
    m_again = cardButton(QStringLiteral("refresh"), QStringLiteral("CHECK AGAIN"),
                         QStringLiteral("Forget what was seen so far and judge the sensors "
                                        "afresh (after re-seating a connector, say)"),
                         theme::ButtonKind::subtle, body);
    m_again->setObjectName(QStringLiteral("checkAgainButton"));
    // CHECK AGAIN is added before CHECK THE PAD, so it sits to its left.
    top->addWidget(m_again, 0, Qt::AlignTop);
    top->addWidget(m_check, 0, Qt::AlignTop);
    column->addLayout(top);

    // The guide of a running check.
    m_guide = new QWidget(body);
    m_guide->setObjectName(QStringLiteral("padCheckGuide"));
    auto* guide = new QVBoxLayout(m_guide);
    guide->setContentsMargins(0, 8, 0, 8);
    guide->setSpacing(6);
    auto* guideTop = new QHBoxLayout;
    m_instruction = plainLabel(QString(), theme::uiFont(18, QFont::Medium), theme::accent, m_guide);
    m_instruction->setObjectName(QStringLiteral("padCheckInstruction"));
    m_instruction->setWordWrap(true);
    guideTop->addWidget(m_instruction, 1);
    m_cancel = cardButton(QStringLiteral("close"), QStringLiteral("CANCEL"),
                          QStringLiteral("End the check; what was seen so far is kept"),
                          theme::ButtonKind::subtle, m_guide);
    m_cancel->setObjectName(QStringLiteral("cancelCheckButton"));
    guideTop->addWidget(m_cancel, 0, Qt::AlignTop);
    guide->addLayout(guideTop);
    m_progress = new QProgressBar(m_guide);
    // The range of 0..1000 turns the fractional stageProgress into per-mille steps; 0.25 shows as
    // 250.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    guide->addWidget(m_progress);
    m_guideSteps = plainLabel(QString(), theme::uiFont(13), theme::secondaryText, m_guide);
    m_guideSteps->setObjectName(QStringLiteral("padCheckSteps"));
    guide->addWidget(m_guideSteps);
    column->addWidget(m_guide);

    // The eight sensors: an arrow a row, its left and right sensor side by side.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(4);
    grid->addWidget(captionLabel(QStringLiteral("ARROW"), body), 0, 0);
    grid->addWidget(captionLabel(QStringLiteral("LEFT SENSOR"), body), 0, 1);
    grid->addWidget(captionLabel(QStringLiteral("RIGHT SENSOR"), body), 0, 2);
    int row = 1;
    // Rows follow the order of kArrowDirections. Each cell is stored at cellIndex, so sensorCell
    // and renderSensors find it by arrow and side.
    for (ArrowDirection arrow : kArrowDirections) {
        grid->addWidget(plainLabel(capitalised(directionName(arrow)), theme::uiFont(14),
                                   theme::text, body),
                        row, 0);
        for (SensorSide side : {SensorSide::left, SensorSide::right}) {
            QLabel* cell = plainLabel(QString(), theme::uiFont(14, QFont::Medium),
                                      theme::secondaryText, body);
            cell->setObjectName(QStringLiteral("sensor_%1_%2")
                                    .arg(directionName(arrow), sideName(side)));
            // Plain text keeps the cell from ever being read as rich text.
            cell->setTextFormat(Qt::PlainText);
            grid->addWidget(cell, row, side == SensorSide::left ? 1 : 2);
            m_cells[cellIndex(arrow, side)] = cell;
        }
        ++row;
    }
    // The empty fourth column takes the spare width, so the three used columns stay packed to the
    // left.
    grid->setColumnStretch(3, 1);
    column->addLayout(grid);

    m_findings = new QVBoxLayout;
    m_findings->setSpacing(12);
    column->addLayout(m_findings);

    connect(m_check, &QPushButton::clicked, this, [this] { m_cubit->startCheck(); });
    connect(m_again, &QPushButton::clicked, this, [this] { m_cubit->checkAgain(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_cubit->cancelCheck(); });
    // render() runs once right away, so the current state shows before the cubit changes.
    observe(m_cubit.get(), this, [this] { render(); });
    render();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ExpandableCard(
        ExpandableCard::makeTitle(QStringLiteral("monitor_heart"), QStringLiteral("Pad health")),
        body, this));
}

QLabel* PadHealthCard::sensorCell(ArrowDirection arrow, SensorSide side) const {
    return m_cells[cellIndex(arrow, side)];
}

QList<QWidget*> PadHealthCard::findingRows() const {
    return m_findingRows;
}

void PadHealthCard::render() {
    const PadHealthStatus& status = m_cubit->state();
    // While a check runs, both buttons are off; only the guide's CANCEL ends it.
    m_check->setEnabled(!status.checking());
    m_again->setEnabled(!status.checking());
    // The summary takes the first case that holds: checking, then any findings, then all eight
    // judged, then no readings at all, then some judged. With no findings, readings seen, and 3
    // sensors judged, it reads "No fault in the 3 of eight sensors…".
    const std::size_t found = status.findings.size();
    int judged = 0;
    for (const SensorSummary& sensor : status.sensors)
        judged += sensor.enoughToJudge ? 1 : 0;
    QString summary;
    if (status.checking())
        summary = QStringLiteral("Checking the pad…");
    else if (found > 0)
        summary = found == 1 ? QStringLiteral("A sensor needs a look.")
                             : QStringLiteral("%1 sensors need a look.").arg(found);
    else if (judged == 8)
        summary = status.checked ? QStringLiteral("All eight sensors are healthy.")
                                 : QStringLiteral("All eight sensors look healthy so far.");
    else if (status.readings == 0)
        summary = QStringLiteral("Nothing seen of the sensors yet. CHECK THE PAD takes a "
                                 "minute; the sensors are also watched while a page reads them.");
    else if (judged > 0)
        summary = QStringLiteral("No fault in the %1 of eight sensors seen enough to judge. "
                                 "CHECK THE PAD to judge them all.")
                      .arg(judged);
    else
        summary = QStringLiteral("No fault seen so far, but too little play to be sure. "
                                 "CHECK THE PAD to judge every sensor.");
    // The note about the rest being cut short is added only when no check is running.
    if (status.restCutShort && !status.checking())
        summary += QStringLiteral(" The pad was not left alone for the rest, so its sensors' "
                                  "resting figures are rough.");
    if (!status.checkFailure.isEmpty())
        summary += QStringLiteral(" The last check could not finish: %1.").arg(status.checkFailure);
    m_summary->setText(summary);
    // The summary turns amber when there is at least one finding.
    setLabelColor(m_summary, found > 0 ? theme::amber : theme::text);
    // The guide, cells and findings are all redrawn from the same state on every render.
    renderGuide();
    renderSensors();
    renderFindings();
}

void PadHealthCard::renderGuide() {
    const PadHealthStatus& status = m_cubit->state();
    // The guide is visible only during a check; outside one, nothing in it is updated.
    m_guide->setVisible(status.checking());
    if (!status.checking())
        return;
    // During the resting phase, the owner is told to stay off the pad. Any other phase of the
    // check asks for steps.
    if (status.phase == PadHealthStatus::Phase::resting) {
        m_instruction->setText(status.someoneOnThePad
                                   ? QStringLiteral("Someone is on the pad: step off it. %1 s")
                                         .arg(status.secondsLeft)
                                   : QStringLiteral("Stand off the pad: %1 s").arg(status.secondsLeft));
        m_guideSteps->setText(QStringLiteral("Its resting readings and noise are measured first."));
    } else {
        m_instruction->setText(
            QStringLiteral("Step on every arrow, across it: centre, both edges. %1 s")
                .arg(status.secondsLeft));
        QStringList steps;
        // steps[i] and judged[i] are read in step with kArrowDirections[i]. A judged arrow with 3
        // steps reads like "Left 3 ✓".
        for (std::size_t i = 0; i < kArrowDirections.size(); ++i)
            steps << QStringLiteral("%1 %2%3")
                         .arg(capitalised(directionName(kArrowDirections[i])))
                         .arg(status.steps[i])
                         .arg(status.judged[i] ? QStringLiteral(" ✓") : QString());
        m_guideSteps->setText(QStringLiteral("Steps so far: ") + steps.join(QStringLiteral(" · ")));
    }
    // stageProgress is clamped to 0..1 before scaling, so 0.42 shows as 420 and anything out of
    // range is pinned to an end.
    m_progress->setValue(int(std::clamp(status.stageProgress, 0.0, 1.0) * 1000));
}

void PadHealthCard::renderSensors() {
    const PadHealthStatus& status = m_cubit->state();
    for (ArrowDirection arrow : kArrowDirections) {
        for (SensorSide side : {SensorSide::left, SensorSide::right}) {
            QLabel* cell = m_cells[cellIndex(arrow, side)];
            const SensorFinding* finding = nullptr;
            // The first finding that concerns the cell is the one shown. Later ones still get
            // their own rows below.
            for (const SensorFinding& f : status.findings)
                if (concerns(f, arrow, side) && !finding)
                    finding = &f;
            const SensorSummary* summary = nullptr;
            // The loop has no break, so if several summaries match, the last one wins.
            for (const SensorSummary& s : status.sensors)
                if (s.arrow == arrow && s.side == side)
                    summary = &s;
            QString text;
            QString tip;
            QColor color = theme::secondaryText;
            // What the cell shows, in order of precedence: a finding, then a judged summary (OK),
            // then an unjudged summary, then nothing seen.
            if (finding) {
                text = faultName(finding->kind).toUpper();
                tip = finding->title + QStringLiteral("\n") + finding->evidence;
                color = theme::amber;
            } else if (summary && summary->enoughToJudge) {
                text = QStringLiteral("OK");
                tip = figuresOf(*summary);
                color = theme::green;
            } else if (summary) {
                text = QStringLiteral("not judged yet");
                tip = figuresOf(*summary);
            } else {
                text = QStringLiteral("not seen yet");
                tip = QStringLiteral("No reading of this arrow yet");
            }
            cell->setText(text);
            cell->setToolTip(tip);
            // The accessible name repeats the arrow, the side and the cell's word, since colour
            // alone carries the state.
            cell->setAccessibleName(QStringLiteral("%1 arrow, %2 sensor: %3")
                                        .arg(directionName(arrow), sideName(side), text));
            setLabelColor(cell, color);
        }
    }
}

void PadHealthCard::renderFindings() {
    const PadHealthStatus& status = m_cubit->state();
    // The rows are rebuilt only when what they say changes; their traces follow the readings.
    auto sameFindings = [&] {
        if (status.findings.size() != m_shownFindings.size())
            return false;
        for (std::size_t i = 0; i < status.findings.size(); ++i) {
            const SensorFinding& a = status.findings[i];
            const SensorFinding& b = m_shownFindings[i];
            if (a.kind != b.kind || a.arrow != b.arrow || a.side != b.side ||
                a.evidence != b.evidence)
                return false;
        }
        return true;
    };
    if (!sameFindings()) {
        // deleteLater lets Qt delete the old rows once control returns to the event loop.
        for (QWidget* row : m_findingRows)
            row->deleteLater();
        m_findingRows.clear();
        m_shownFindings = status.findings;
        for (const SensorFinding& finding : status.findings) {
            // Rows are parented to the summary's parent, which is body.
            auto* row = new QWidget(m_summary->parentWidget());
            row->setObjectName(QStringLiteral("healthFinding"));
            auto* column = new QVBoxLayout(row);
            column->setContentsMargins(0, 4, 0, 0);
            column->setSpacing(4);
            auto* heading = new QHBoxLayout;
            heading->setSpacing(8);
            heading->addWidget(theme::iconLabel(QStringLiteral("warning_amber"), theme::amber, 18, row),
                               0, Qt::AlignTop);
            QLabel* title = plainLabel(finding.title, theme::uiFont(15, QFont::Medium), theme::text, row);
            title->setObjectName(QStringLiteral("healthFindingTitle"));
            title->setWordWrap(true);
            title->setTextFormat(Qt::PlainText);
            heading->addWidget(title, 1);
            column->addLayout(heading);
            QLabel* evidence = plainLabel(finding.evidence, theme::uiFont(13), theme::secondaryText, row);
            evidence->setWordWrap(true);
            evidence->setTextFormat(Qt::PlainText);
            evidence->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(evidence);
            QLabel* advice = plainLabel(QStringLiteral("What to do: %1.").arg(finding.advice),
                                        theme::uiFont(13), theme::text, row);
            advice->setWordWrap(true);
            advice->setTextFormat(Qt::PlainText);
            column->addWidget(advice);
            auto* trace = new SensorTraceView(row);
            trace->setObjectName(QStringLiteral("healthFindingTrace"));
            trace->setToolTip(QStringLiteral("The %1 arrow's two sensors over the last readings")
                                  .arg(directionName(finding.arrow)));
            column->addWidget(trace);
            m_findings->addWidget(row);
            m_findingRows.append(row);
        }
    }
    // Traces are refreshed on every render, even when the rows are kept. Row i and
    // m_shownFindings[i] were built in the same loop, so their indices match.
    for (int i = 0; i < m_findingRows.size(); ++i) {
        const SensorFinding& finding = m_shownFindings[std::size_t(i)];
        if (auto* trace = m_findingRows[i]->findChild<SensorTraceView*>())
            trace->show(m_cubit->trace(finding.arrow), finding.side,
                        finding.kind == SensorFault::swapped);
    }
}

} // namespace vantrelle::console
