/*
 * Builds the device list page: a hint bar above a stack that switches between the checking view,
 * the empty view and the card grid. render picks the page from DeviceListCubit's state. The list
 * cubit is created together with the view. The latest-version cubit is created only when a card
 * with a firmware version first needs it. Both cubits call render on every state change, the cards
 * are reused across refreshes, and the destructor closes both cubits.
 */
#include "console/device_list/view/device_list_view.h"

#include "console/app/app_scope.h"
#include "console/app/routes.h"
#include "console/common/elements/labels.h"
#include "console/common/elements/scrollable_container.h"
#include "console/common/provider.h"
#include "console/device_list/elements/access_hint_bar.h"
#include "console/device_list/elements/busy_indicator.h"
#include "console/device_list/elements/device_card.h"
#include "console/device_list/elements/flow_layout.h"
#include "console/device_list/state/device_list_cubit.h"
#include "console/device_list/state/latest_version_cubit.h"
#include "console/theme/theme.h"
#include "vantrelle/core/access_hint.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantrelle::console {
namespace {
QLabel* mutedText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(theme::uiFont(16));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, theme::muted);
    label->setPalette(pal);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QPushButton* makeListReloadButton(DeviceListCubit* cubit, QWidget* parent) {
    auto* button = new QPushButton(theme::materialIcon(QStringLiteral("refresh")),
                                   QStringLiteral("RELOAD"), parent);
    button->setObjectName(QStringLiteral("reloadButton"));
    theme::setButtonKind(button, theme::ButtonKind::primary);
    button->setToolTip(QStringLiteral("Look for devices again (F5)"));
    // QKeySequence::Refresh is the platform's standard refresh key, F5 on common desktops.
    button->setShortcut(QKeySequence::Refresh);
    // Using the cubit as the context object drops the connection if the cubit is destroyed first.
    QObject::connect(button, &QPushButton::clicked, cubit, [cubit] { cubit->reload(); });
    return button;
}
} // namespace

DeviceListLoadInProgressView::DeviceListLoadInProgressView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(faintLogo(this), 0, Qt::AlignHCenter);
    column->addWidget(mutedText(QStringLiteral("Checking for devices..."), this));
    column->addSpacing(12);
    column->addWidget(new BusyIndicator(this), 0, Qt::AlignHCenter);
    column->addStretch(1);
}

DeviceListEmptyView::DeviceListEmptyView(DeviceListCubit* cubit, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(faintLogo(this), 0, Qt::AlignHCenter);
    column->addWidget(mutedText(QStringLiteral("No devices connected!"), this));
    column->addSpacing(12);
    column->addWidget(makeListReloadButton(cubit, this), 0, Qt::AlignHCenter);

    // A note about ports that were not scanned, with a button that opens the settings. It stays
    // hidden until setUncheckedPorts yields text.
    m_unchecked = new QWidget(this);
    m_unchecked->setObjectName(QStringLiteral("uncheckedPortsNote"));
    auto* note = new QHBoxLayout(m_unchecked);
    note->setContentsMargins(0, 0, 0, 0);
    note->setSpacing(4);
    m_uncheckedText = plainLabel(QString(), theme::uiFont(13), theme::muted, m_unchecked);
    note->addWidget(m_uncheckedText);
    auto* toSettings = new QPushButton(QStringLiteral("LOOK ON EVERY PORT"), m_unchecked);
    toSettings->setObjectName(QStringLiteral("uncheckedPortsSettings"));
    theme::setButtonKind(toSettings, theme::ButtonKind::text);
    toSettings->setToolTip(QStringLiteral("Settings: look for pads on every serial port"));
    connect(toSettings, &QPushButton::clicked, this,
            [this] { AppScope::of(this).router().go(QStringLiteral("/settings")); });
    note->addWidget(toSettings);
    column->addSpacing(24);
    column->addWidget(m_unchecked, 0, Qt::AlignHCenter);
    m_unchecked->hide();
    column->addStretch(1);
}

void DeviceListEmptyView::setUncheckedPorts(qsizetype count) {
    const QString text = uncheckedPortsNote(count);
    if (text != m_uncheckedText->text())
        m_uncheckedText->setText(text);
    // The note shows only when uncheckedPortsNote returns text for the count.
    m_unchecked->setVisible(!text.isEmpty());
}

DeviceListLoadSuccessView::DeviceListLoadSuccessView(
    DeviceListCubit* cubit, std::function<LatestVersionCubit*()> latestVersions, QWidget* parent)
    : QWidget(parent), m_latestVersions(std::move(latestVersions)) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // The scrolled content is built without a parent and handed to ScrollableContainer below.
    column->setContentsMargins(24, 24, 24, 88); // room under the cards for the floating button
    column->setSpacing(16);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    m_count = new QLabel(content);
    m_count->setObjectName(QStringLiteral("deviceCount"));
    m_count->setFont(theme::uiFont(20, QFont::Bold));
    QPalette accent = m_count->palette();
    accent.setColor(QPalette::WindowText, theme::accent);
    m_count->setPalette(accent);
    m_header = new QLabel(QStringLiteral("Devices found"), content);
    m_header->setFont(theme::uiFont(20));
    header->addWidget(m_count);
    header->addWidget(m_header);
    header->addStretch(1);
    column->addLayout(header);

    m_cardArea = new QWidget(content);
    // The cards flow in rows with 16 px gaps, filling the width of the scroll area.
    m_flow = new FlowLayout(m_cardArea, 16);
    m_flow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_cardArea);
    column->addStretch(1);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(new ScrollableContainer(content, this));

    // The reload button is a direct child of the page, not of the scrolled content, so it floats
    // at the bottom right over the cards. raise keeps it above the scroll container.
    m_reload = makeListReloadButton(cubit, this);
    m_reload->raise();
}

QString DeviceListLoadSuccessView::headerCount() const {
    return m_count->text();
}
QString DeviceListLoadSuccessView::headerText() const {
    return m_header->text();
}

std::vector<DeviceCard*> DeviceListLoadSuccessView::cards() const {
    return m_cards;
}

void DeviceListLoadSuccessView::setDevices(const std::vector<DeviceInfoPtr>& devices) {
    m_devices = devices;
    m_count->setText(QString::number(devices.size()));
    // Reuse the cards: a refresh every 500 ms must not rebuild the page.
    while (m_cards.size() > devices.size()) {
        DeviceCard* card = m_cards.back();
        m_cards.pop_back();
        m_flow->removeWidget(card);
        delete card;
    }
    // The router is looked up once, and each card's callback captures the pointer.
    Router* router = &AppScope::of(this).router();
    while (m_cards.size() < devices.size()) {
        auto* card = new DeviceCard(
            [router](const QString& deviceId) {
                // Every card opens the Stepbox general page with its device id as a parameter.
                router->goNamed(QStringLiteral("/device/stepbox/general"),
                                {{QStringLiteral("deviceId"), deviceId}});
            },
            m_cardArea);
        m_flow->addWidget(card);
        m_cards.push_back(card);
    }
    for (size_t i = 0; i < devices.size(); ++i) {
        // The catalogue is asked only once a card has a version to compare.
        LatestVersionCubit* latest =
            devices[i]->firmwareVersion && m_latestVersions ? m_latestVersions() : nullptr;
        // A null catalogue leaves a card with a known version unmarked.
        m_cards[i]->setInfo(devices[i], latest);
    }
    // Adding or removing cards changes the flow height, so the scroll content is asked to
    // recompute its size.
    m_cardArea->updateGeometry();
}

void DeviceListLoadSuccessView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeReloadButton();
}

void DeviceListLoadSuccessView::placeReloadButton() {
    // The button is sized to its hint and placed 24 px from the bottom-right corner.
    m_reload->adjustSize();
    const QSize size = m_reload->sizeHint();
    m_reload->setGeometry(width() - size.width() - 24, height() - size.height() - 24, size.width(),
                          size.height());
}

DeviceListView::DeviceListView(QWidget* parent)
    : QWidget(parent), m_cubit(new DeviceListCubit(AppScope::of(parent).deviceManager(), this)) {
    m_stack = new QStackedWidget(this);
    m_loading = new DeviceListLoadInProgressView(m_stack);
    m_stack->addWidget(m_loading);
    m_accessHint = new AccessHintBar(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* hintRow = new QVBoxLayout;
    hintRow->setContentsMargins(24, 24, 24, 0);
    hintRow->addWidget(m_accessHint);
    layout->addLayout(hintRow);
    layout->addWidget(m_stack, 1);
    Provider::on(this).closeOnRetire(m_cubit);
    // Each emitted state, including every completed refresh, re-renders the page.
    connect(m_cubit, &CubitBase::stateChanged, this, &DeviceListView::render);
    // The first render shows the checking view for the cubit's initial in-progress state.
    render();
}

DeviceListView::~DeviceListView() {
    // Closing the list cubit stops its refresh timer.
    m_cubit->close();
    if (m_latest)
        m_latest->close();
}

QWidget* DeviceListView::currentView() const {
    return m_stack->currentWidget();
}

LatestVersionCubit* DeviceListView::latestVersions() {
    // The cubit is created on first use, which starts the single catalogue fetch. Its state
    // changes also re-render the cards' marks.
    if (!m_latest) {
        m_latest = new LatestVersionCubit(AppScope::of(this).firmwareRepository(), this);
        Provider::on(this).closeOnRetire(m_latest);
        connect(m_latest, &CubitBase::stateChanged, this, &DeviceListView::render);
    }
    return m_latest;
}

void DeviceListView::render() {
    const auto* loaded = std::get_if<DeviceListLoadSuccess>(&m_cubit->state());
    // Kept while a reload is checking again: only a completed scan can say the way is free.
    if (loaded) {
        QStringList hints;
        // The refused-port hint is built only when some port was refused. The busy-port note may
        // be empty; removeAll drops empty parts so the join has no stray spaces, and an all-empty
        // result hides the bar.
        if (!loaded->refusedPorts.isEmpty())
            hints << serialPortAccessHint(loaded->refusedPorts);
        hints << busyPortsNote(loaded->busyPorts);
        hints.removeAll(QString());
        m_accessHint->setHint(hints.join(QLatin1Char(' ')));
    }
    if (!loaded) {
        // While checking, the loading view is shown and the hint bar keeps its last text.
        m_stack->setCurrentWidget(m_loading);
    } else if (loaded->devices.empty()) {
        if (!m_empty) // built when first needed: most starts never show it
            m_stack->addWidget(m_empty = new DeviceListEmptyView(m_cubit, m_stack));
        // Only the number of unchecked ports reaches the empty view.
        m_empty->setUncheckedPorts(loaded->uncheckedPorts.size());
        m_stack->setCurrentWidget(m_empty);
    } else {
        if (!m_success)
            m_stack->addWidget(m_success = new DeviceListLoadSuccessView(
                                   m_cubit, [this] { return latestVersions(); }, m_stack));
        m_success->setDevices(loaded->devices);
        m_stack->setCurrentWidget(m_success);
    }
}

} // namespace vantrelle::console
