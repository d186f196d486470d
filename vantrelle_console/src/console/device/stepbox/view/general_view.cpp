/*
 * Builds the general page of an opened pad: a path line, the device-info and firmware cards in one
 * box, then the settings and health cards, all in a column that scrolls. The two top cards sit in
 * a row or a column depending on the width their box is given, and arrange() also resizes the box
 * to match. The info card reads the alias from the DeviceAliasCubit it is handed and renames the
 * pad through a dialog. The firmware card makes its own DeviceLatestFirmwareCubit and registers it
 * with its Provider. Each card redraws from its holder's state on every change, and once during
 * construction so it does not wait for a first change.
 */
#include "console/device/stepbox/view/general_view.h"

#include "console/app/app_scope.h"
#include "console/app/routes.h"
#include "console/common/dialogs.h"
#include "console/common/elements/breakpoint_box.h"
#include "console/common/elements/expandable_card.h"
#include "console/common/elements/labels.h"
#include "console/common/elements/scrollable_container.h"
#include "console/common/provider.h"
#include "console/device/stepbox/dialogs/device_alias_change_dialog.h"
#include "console/device/stepbox/elements/pad_health_card.h"
#include "console/device/stepbox/elements/pad_settings_card.h"
#include "console/device/stepbox/state/device_alias_cubit.h"
#include "console/device/stepbox/state/device_latest_firmware_cubit.h"
#include "console/device_list/elements/busy_indicator.h"
#include "devices/protocol_device.h"
#include "console/theme/theme.h"
#include "vantrelle/core/detached.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>

namespace vantrelle::console {

namespace {
// Height of every card made by card(); arrange() derives the box height from it: 300 in a row, 2 *
// 300 + 16 = 616 when stacked.
constexpr int kCardHeight = 300;
// Status colours: green for up to date, amber for a newer firmware, red for a failed lookup.
const QColor kUpToDate{0x0D, 0xFF, 0x17};
const QColor kUpdateAvailable{0xFF, 0xB8, 0x0D};
const QColor kFetchFailed{0xFF, 0x0D, 0x0D};

// A 36-by-36 text-kind button with a 20-pixel icon and no text; the tooltip is also its accessible
// name, since there is no caption to read out.
QPushButton* iconButton(const QString& icon, const QString& toolTip, QWidget* parent) {
    auto* button = new QPushButton(theme::materialIcon(icon), QString(), parent);
    theme::setButtonKind(button, theme::ButtonKind::text);
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(36, 36);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    return button;
}

// A card filled by `body` with 16 of space around it.
QWidget* card(const QString& icon, const QString& title, QWidget* body, QWidget* parent) {
    // The padding belongs to a wrapper widget that the card receives as its content, so it
    // surrounds the body only.
    auto* inner = new QWidget;
    auto* padding = new QVBoxLayout(inner);
    padding->setContentsMargins(16, 16, 16, 16);
    padding->addWidget(body);
    auto* result = new ExpandableCard(ExpandableCard::makeTitle(icon, title), inner, parent);
    result->setFixedHeight(kCardHeight);
    return result;
}

// Starts hidden with a placeholder icon; showStatus() swaps in the real pixmap and shows it, so a
// card with no result yet shows no mark.
QLabel* statusIcon(QWidget* parent) {
    QLabel* icon = theme::iconLabel(QStringLiteral("check_circle"), kUpToDate, 16, parent);
    icon->hide();
    return icon;
}

// The pixmap is drawn at the label's device pixel ratio, so the 16-pixel icon matches the screen's
// density; an empty tooltip clears any earlier one.
void showStatus(QLabel* icon, const QString& name, const QColor& color, const QString& toolTip) {
    icon->setPixmap(theme::materialPixmap(name, color, 16, icon->devicePixelRatioF()));
    icon->setToolTip(toolTip);
    icon->show();
}
} // namespace

// The column stops widening at 1200 + 2 * 24 = 1248, so the cards keep a readable width in a wide
// window.
GeneralView::GeneralView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("generalView"));
    m_column = new QWidget(this);
    m_column->setMaximumWidth(1200 + 2 * padding);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(0);
    column->addWidget(pathLine({QStringLiteral("Device"), QStringLiteral("Stepbox"),
                                QStringLiteral("General")},
                               m_column));
    column->addSpacing(16);

    // Arranged by the width the cards are given, not the window's.
    auto* cards = new BreakpointBox(wideLayoutWidth, [this](bool wide) { arrange(wide); }, m_column);
    cards->setObjectName(QStringLiteral("generalCards"));
    // Starts in the wide arrangement (a row, stretch 2 to 1, one card high), the same state
    // arrange(true) sets.
    m_cards = new QBoxLayout(QBoxLayout::LeftToRight, cards);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(16);
    // The info card and the settings card are each given the alias holder that lookup() finds from
    // this page.
    m_info = new DeviceInfoCard(lookup<DeviceAliasCubit>(this), cards);
    m_firmware = new DeviceFirmwareCard(cards);
    m_cards->addWidget(m_info, 2);
    m_cards->addWidget(m_firmware, 1);
    cards->setFixedHeight(kCardHeight);
    column->addWidget(cards);
    column->addSpacing(16);
    m_settings = new PadSettingsCard(lookup<DeviceAliasCubit>(this), m_column);
    column->addWidget(m_settings);
    column->addSpacing(16);
    m_health = new PadHealthCard(m_column);
    column->addWidget(m_health);
    // The stretch keeps the cards at the top when the page is taller than they are.
    column->addStretch(1);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    // The column is handed to a ScrollableContainer, which is the only widget in the page's own
    // layout.
    auto* scroll = new ScrollableContainer(m_column, this);
    page->addWidget(scroll);
}

// Reads the direction arrange() last set instead of keeping a separate flag.
bool GeneralView::isWide() const {
    return m_cards->direction() == QBoxLayout::LeftToRight;
}

// In a column the stretch factors are set to 0, since stretch only matters along a row; the box's
// fixed height follows, e.g. 616 when stacked.
void GeneralView::arrange(bool wide) {
    m_cards->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_cards->setStretchFactor(m_info, wide ? 2 : 0);
    m_cards->setStretchFactor(m_firmware, wide ? 1 : 0);
    m_cards->parentWidget()->setFixedHeight(wide ? kCardHeight : 2 * kCardHeight + 16);
}

// The pad is looked up from the parent once; its serial number is read here and never refreshed.
DeviceInfoCard::DeviceInfoCard(std::shared_ptr<DeviceAliasCubit> alias, QWidget* parent)
    : QWidget(parent), m_aliasCubit(std::move(alias)) {
    const auto device = lookup<devices::ProtocolDevice>(parent);
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* picture = new QLabel(body);
    picture->setFixedSize(256, 200);
    picture->setAlignment(Qt::AlignCenter);
    // The picture is scaled to the 256-by-200 box multiplied by the widget's device pixel ratio,
    // keeping its aspect ratio.
    picture->setPixmap(QPixmap(QStringLiteral(":/assets/images/stepbox.png"))
                           .scaled(256 * devicePixelRatioF(), 200 * devicePixelRatioF(),
                                   Qt::KeepAspectRatio, Qt::SmoothTransformation));
    row->addWidget(picture, 0, Qt::AlignTop);
    row->addSpacing(32);

    auto* entries = new QVBoxLayout;
    entries->setSpacing(24);
    entries->addWidget(propertyBox(QStringLiteral("MODEL"), valueLabel(QStringLiteral("Stepbox"), body), body));
    entries->addWidget(propertyBox(QStringLiteral("SERIAL NUMBER"),
                             valueLabel(QString::number(device->serialNumber()), body), body));

    // The alias: a caption with an information mark, the alias on one line, and its
    // edit button beside them.
    auto* aliasRow = new QHBoxLayout;
    aliasRow->setSpacing(16);
    auto* aliasColumn = new QVBoxLayout;
    aliasColumn->setSpacing(4);
    auto* caption = new QHBoxLayout;
    caption->setSpacing(4);
    caption->addWidget(captionLabel(QStringLiteral("ALIAS"), body));
    caption->addWidget(infoIcon(QStringLiteral("The alias is the name you give to your pad"), body));
    caption->addStretch(1);
    aliasColumn->addLayout(caption);
    // Empty until render() fills it; the Ignored policy with a zero minimum width lets the layout
    // give the label less than its text needs, so a long alias never widens the card and render()
    // elides it instead.
    m_aliasText = valueLabel(QString(), body);
    m_aliasText->setObjectName(QStringLiteral("aliasText"));
    m_aliasText->setMinimumWidth(0);
    m_aliasText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    aliasColumn->addWidget(m_aliasText);
    aliasRow->addLayout(aliasColumn, 1);
    // Both pages of this 36-by-36 stack, the edit button and a disabled busy indicator, share one
    // slot, so switching between them does not move the row.
    auto* editBox = new QStackedWidget(body);
    editBox->setFixedSize(36, 36);
    m_edit = iconButton(QStringLiteral("edit"), QStringLiteral("Rename the pad"), editBox);
    m_edit->setObjectName(QStringLiteral("editAliasButton"));
    editBox->addWidget(m_edit);
    auto* busy = new QWidget(editBox);
    auto* busyLayout = new QVBoxLayout(busy);
    busyLayout->addWidget(new BusyIndicator(busy, 16, 2), 0, Qt::AlignCenter);
    busy->setEnabled(false);
    editBox->addWidget(busy);
    aliasRow->addWidget(editBox, 0, Qt::AlignVCenter);
    entries->addLayout(aliasRow);
    entries->addStretch(1);
    row->addLayout(entries, 1);

    // The coroutine is started without being awaited; the text names the job being started.
    connect(m_edit, &QPushButton::clicked, this, [this] {
        startDetached(onEditAliasButtonPressed(), QStringLiteral("Renaming the pad"));
    });
    // render() runs first because it decides whether the button is enabled; the stack then shows
    // the button, or the busy page while the alias loads. If the card itself holds the focus, as
    // render() leaves it when it disables the button, the focus goes back to the button.
    observe(m_aliasCubit.get(), this, [this, editBox, busy] {
        render();
        editBox->setCurrentWidget(m_edit->isEnabled() ? static_cast<QWidget*>(m_edit) : busy);
        if (m_edit->isEnabled() && window()->focusWidget() == this)
            m_edit->setFocus(Qt::OtherFocusReason); // shown again: the focus it lent goes back
    });
    // The same two steps as the observer, so the card is right before the first change of state.
    render();
    editBox->setCurrentWidget(m_edit->isEnabled() ? static_cast<QWidget*>(m_edit) : busy);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card(QStringLiteral("info_outline"), QStringLiteral("Device Info"), body, this));
}

void DeviceInfoCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    render(); // the alias is cut to the width it now has
}

// Three cases: in progress shows "Loading...", a success shows the alias, any other state shows
// "Failed to load!". The elide width is at least 120, so a label not yet laid out (width 0) still
// shows 120 pixels of text. A shown text that differs from the full one gets the full alias as its
// tooltip; one that fits gets none.
void DeviceInfoCard::render() {
    const DeviceAliasState& state = m_aliasCubit->state();
    QString text;
    if (std::holds_alternative<DeviceAliasLoadInProgress>(state))
        text = QStringLiteral("Loading...");
    else if (const auto* loaded = std::get_if<DeviceAliasLoadSuccess>(&state))
        text = loaded->alias;
    else
        text = QStringLiteral("Failed to load!");
    // One line, cut with an ellipsis; the whole alias stays in the tooltip.
    const QString shown = m_aliasText->fontMetrics().elidedText(
        text, Qt::ElideRight, std::max(m_aliasText->width(), 120));
    m_aliasText->setText(shown);
    m_aliasText->setToolTip(shown == text ? QString() : theme::plainToolTip(text));
    // The button is enabled in every state but loading, so a pad whose alias failed to load can
    // still be renamed.
    const bool editable = !std::holds_alternative<DeviceAliasLoadInProgress>(state);
    // A disabled button hands the focus on to the next one, and the page would scroll to
    // it (the firmware card's buttons, at the bottom): the card keeps the focus while the
    // alias is read again and gives it back to the button once it shows again.
    // (The window's focus widget: the alias dialog may still be the active window.)
    if (!editable && window()->focusWidget() == m_edit)
        setFocus(Qt::OtherFocusReason);
    m_edit->setEnabled(editable);
}

// The holder is copied into a local shared pointer so it outlives both awaits even if the card
// goes; the QPointer tells whether the card itself still exists. The dialog starts with the loaded
// alias, or empty text after a failed load. Nothing is renamed when the card is gone or retired,
// or when the dialog gives no value; otherwise the rename goes through the local copy.
QCoro::Task<> DeviceInfoCard::onEditAliasButtonPressed() {
    QPointer<DeviceInfoCard> self(this);
    const auto cubit = m_aliasCubit;
    const auto* loaded = std::get_if<DeviceAliasLoadSuccess>(&cubit->state());
    const QString initial = loaded ? loaded->alias : QString();
    const auto alias = co_await openDialog(new DeviceAliasChangeDialog(initial, this),
                                           &DeviceAliasChangeDialog::result);
    if (!self || isRetired(self) || !alias)
        co_return;
    co_await cubit->changeAlias(*alias);
}

// The card owns its latest-firmware holder, built from the app's firmware repository and the pad,
// and registers it with the Provider on this card.
DeviceFirmwareCard::DeviceFirmwareCard(QWidget* parent) : QWidget(parent) {
    const auto device = lookup<devices::ProtocolDevice>(parent);
    m_cubit = Provider::on(this).provide(std::make_shared<DeviceLatestFirmwareCubit>(
        AppScope::of(parent).firmwareRepository(), device));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(captionLabel(QStringLiteral("CURRENT VERSION"), body));
    column->addSpacing(4);
    auto* current = new QHBoxLayout;
    current->setSpacing(4);
    m_currentStatus = statusIcon(body);
    m_currentStatus->setObjectName(QStringLiteral("currentStatus"));
    current->addWidget(m_currentStatus);
    // The pad's current version, prefixed with "v", is read once here.
    current->addWidget(valueLabel(u'v' + device->version().toString(), body));
    current->addStretch(1);
    column->addLayout(current);
    column->addSpacing(24);

    column->addWidget(captionLabel(QStringLiteral("LATEST VERSION"), body));
    column->addSpacing(4);
    // Two pages: a spinner with "Fetching..." and the result row; the fixed 24-pixel height keeps
    // the card still when they swap.
    m_latest = new QStackedWidget(body);
    m_latestLoading = new QWidget(m_latest);
    auto* loading = new QHBoxLayout(m_latestLoading);
    loading->setContentsMargins(0, 0, 0, 0);
    loading->setSpacing(8);
    loading->addWidget(new BusyIndicator(m_latestLoading, 16, 2));
    loading->addWidget(valueLabel(QStringLiteral("Fetching..."), m_latestLoading));
    loading->addStretch(1);
    m_latest->addWidget(m_latestLoading);
    m_latestRow = new QWidget(m_latest);
    auto* latest = new QHBoxLayout(m_latestRow);
    latest->setContentsMargins(0, 0, 0, 0);
    latest->setSpacing(4);
    m_latestIcon = statusIcon(m_latestRow);
    m_latestText = valueLabel(QString(), m_latestRow);
    m_latestText->setObjectName(QStringLiteral("latestText"));
    latest->addWidget(m_latestIcon);
    latest->addWidget(m_latestText);
    latest->addStretch(1);
    m_latest->addWidget(m_latestRow);
    m_latest->setFixedHeight(24);
    column->addWidget(m_latest);
    column->addSpacing(24);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    m_refresh = iconButton(QStringLiteral("refresh"), QStringLiteral("Check for new firmware again"), body);
    m_refresh->setObjectName(QStringLiteral("refreshFirmwareButton"));
    actions->addWidget(m_refresh, 0, Qt::AlignBottom);
    m_update = new QPushButton(theme::materialIcon(QStringLiteral("system_update")),
                               QStringLiteral("UPDATE"), body);
    m_update->setObjectName(QStringLiteral("updateFirmwareButton"));
    m_update->setToolTip(QStringLiteral("Open the firmware update screen"));
    actions->addWidget(m_update, 0, Qt::AlignBottom);
    column->addLayout(actions, 1);

    // Refresh asks the holder to look up the latest firmware again; UPDATE moves the app's router
    // to the /firmware route.
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        startDetached(m_cubit->reload(), QStringLiteral("Latest firmware lookup"));
    });
    connect(m_update, &QPushButton::clicked, this,
            [this] { AppScope::of(this).router().go(QStringLiteral("/firmware")); });
    observe(m_cubit.get(), this, [this] { render(); });
    render();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card(QStringLiteral("memory"), QStringLiteral("Firmware"), body, this));
}

// The UPDATE button appears only after a successful lookup that finds the pad behind. The
// current-version mark is hidden in every state but success, then a green check or an amber
// warning. While loading, the latest row shows the spinner and returns early. Otherwise a success
// shows a green check and the latest version, and any other state a red error and "Failed to
// fetch".
void DeviceFirmwareCard::render() {
    const DeviceLatestFirmwareState& state = m_cubit->state();
    const auto* loaded = std::get_if<DeviceLatestFirmwareLoadSuccess>(&state);
    m_update->setVisible(loaded && !loaded->isUpToDate);
    if (!loaded)
        m_currentStatus->hide();
    else if (loaded->isUpToDate)
        showStatus(m_currentStatus, QStringLiteral("check_circle"), kUpToDate,
                   QStringLiteral("This is the latest firmware"));
    else
        showStatus(m_currentStatus, QStringLiteral("warning"), kUpdateAvailable,
                   QStringLiteral("A newer firmware is available"));

    if (std::holds_alternative<DeviceLatestFirmwareLoadInProgress>(state)) {
        m_latest->setCurrentWidget(m_latestLoading);
        return;
    }
    m_latest->setCurrentWidget(m_latestRow);
    if (loaded) {
        showStatus(m_latestIcon, QStringLiteral("check"), kUpToDate, QString());
        m_latestText->setText(u'v' + loaded->latestVersion.toString());
    } else {
        showStatus(m_latestIcon, QStringLiteral("error"), kFetchFailed, QString());
        m_latestText->setText(QStringLiteral("Failed to fetch"));
    }
}

} // namespace vantrelle::console
