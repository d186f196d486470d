/*
 * Builds the cards of the device list. DeviceFirmwareInfo shows the version with a mark taken from
 * the latest-version state. DeviceCard lays out the name, the elided alias, the picture, that
 * firmware line and a connection button. DeviceCard::setInfo stores the shared record and passes
 * it down to the firmware line. A click, Return, Enter, Space and the connection button all go
 * through openDeviceView, which hands the device id to the callback given at construction.
 */
#include "console/device_list/elements/device_card.h"

#include "console/device_list/state/latest_version_cubit.h"
#include "console/theme/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrelle::console {
namespace {
QLabel* textLabel(const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Names and aliases come from the pad: never let them be read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    // Mouse events pass through the labels to the card, so a click on text still opens the device.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QPixmap markPixmap(const QString& icon, const QColor& color) {
    return theme::materialIcon(icon, color, 16).pixmap(16, 16);
}
} // namespace

DeviceFirmwareInfo::DeviceFirmwareInfo(QWidget* parent) : QWidget(parent) {
    // The whole firmware line is transparent to the mouse, so clicks on it also reach the card.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* caption = textLabel(theme::captionFont(), theme::secondaryText, this);
    caption->setText(QStringLiteral("Firmware"));
    column->addWidget(caption);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(16, 16);
    m_version = textLabel(theme::uiFont(14), theme::text, this);
    line->addWidget(m_icon);
    line->addWidget(m_version);
    line->addStretch(1);
    column->addLayout(line);
}

QString DeviceFirmwareInfo::versionText() const {
    return m_version->text();
}

void DeviceFirmwareInfo::setInfo(const DeviceInfo& info, const LatestVersionCubit* latest) {
    // The mark starts as outdated, so a record without a version keeps the amber mark and shows
    // "Unknown".
    Mark mark = Mark::outdated;
    if (!info.firmwareVersion) {
        m_version->setText(QStringLiteral("Unknown"));
    } else {
        // With a known version there is no mark unless the catalogue has loaded and lists this
        // device type.
        mark = Mark::none;
        if (latest) {
            if (const auto* loaded = std::get_if<LatestVersionLoadSuccess>(&latest->state())) {
                // An empty optional means the catalogue has no entry for the type, so the mark
                // stays none.
                if (const auto isLatest = loaded->isLatestVersion(info.type, *info.firmwareVersion))
                    mark = *isLatest ? Mark::latest : Mark::outdated;
            }
        }
        m_version->setText(info.firmwareVersion->toString());
    }
    // The outdated tooltip is split by cause: a known older version, or no version at all. With no
    // mark, the tooltip is cleared.
    setToolTip(mark == Mark::latest ? QStringLiteral("The latest firmware")
               : mark == Mark::outdated
                   ? (info.firmwareVersion ? QStringLiteral("A newer firmware is available")
                                           : QStringLiteral("Firmware version unknown"))
                   : QString());
    // The list redraws every 500 ms; the glyph is drawn again only when the mark changes.
    if (mark == m_mark && m_drawn)
        return;
    m_mark = mark;
    // m_drawn makes the first call apply the mark even when it equals the initial none, so the
    // empty icon slot gets hidden.
    m_drawn = true;
    switch (m_mark) {
    case Mark::none:
        m_icon->clear();
        m_icon->setToolTip(QString());
        // Hiding the icon removes its 16 px slot and the spacing, so the version text starts at
        // the left edge.
        m_icon->hide();
        break;
    case Mark::latest:
        m_icon->setPixmap(markPixmap(QStringLiteral("check_circle"), theme::green));
        m_icon->show();
        break;
    case Mark::outdated:
        m_icon->setPixmap(markPixmap(QStringLiteral("warning"), theme::amber));
        m_icon->show();
        break;
    }
}

DeviceCard::DeviceCard(std::function<void(const QString&)> open, QWidget* parent)
    : QFrame(parent), m_open(std::move(open)) {
    setObjectName(QStringLiteral("deviceCard"));
    // Every card has the fixed size kSize (256 by 304), so rows in the flow layout line up evenly.
    setFixedSize(kSize);
    setCursor(Qt::PointingHandCursor);
    // Strong focus lets Tab reach the card, which enables the key handling and the accent outline
    // in paintEvent.
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 12, 12);
    column->setSpacing(4);
    m_name = textLabel(theme::titleFont(), theme::text, this);
    m_alias = textLabel(theme::uiFont(14), theme::secondaryText, this);
    column->addWidget(m_name);
    column->addWidget(m_alias);

    auto* picture = new QLabel(this);
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(QIcon(QStringLiteral(":/assets/images/stepbox.png")).pixmap(150, 150));
    column->addWidget(picture, 1);

    auto* footer = new QHBoxLayout;
    m_firmware = new DeviceFirmwareInfo(this);
    footer->addWidget(m_firmware, 1);
    m_connection = new QToolButton(this);
    m_connection->setIcon(theme::materialIcon(QStringLiteral("usb"), theme::text, 22));
    m_connection->setIconSize(QSize(22, 22));
    m_connection->setAutoRaise(true);
    m_connection->setToolTip(QStringLiteral("Connected over USB: open the device"));
    connect(m_connection, &QToolButton::clicked, this, &DeviceCard::openDeviceView);
    footer->addWidget(m_connection, 0, Qt::AlignBottom);
    column->addLayout(footer);
}

QString DeviceCard::nameText() const {
    return m_name->text();
}
QString DeviceCard::aliasText() const {
    return m_alias->text();
}

void DeviceCard::setInfo(DeviceInfoPtr info, const LatestVersionCubit* latest) {
    m_info = std::move(info);
    m_name->setText(m_info->name);
    const QString alias = m_info->alias.value_or(QStringLiteral("Unnamed device"));
    // The alias is cut to the card width minus 32, that is 224 px. The 16 and 12 px side margins
    // leave 228 px, so the text fits with a little room to spare.
    m_alias->setText(m_alias->fontMetrics().elidedText(alias, Qt::ElideRight, kSize.width() - 32));
    // A tooltip with the full alias appears only when the text was actually elided.
    m_alias->setToolTip(alias != m_alias->text() ? theme::plainToolTip(alias) : QString());
    // The screen-reader name uses the full alias, or "Unnamed device" when there is none.
    setAccessibleName(m_info->name + QStringLiteral(", ") + alias);
    m_firmware->setInfo(*m_info, latest);
    // Only records filled in as pads carry a connection method. Other devices, and an unknown
    // method, hide the button.
    m_connection->setVisible(m_info->connectionMethod.has_value() &&
                             *m_info->connectionMethod != devices::ConnectionMethod::unknown);
}

void DeviceCard::openDeviceView() {
    // Before the first setInfo, m_info is null and the action does nothing.
    if (m_info && m_open)
        m_open(m_info->deviceId);
}

void DeviceCard::mouseReleaseEvent(QMouseEvent* event) {
    // The card opens only if the left button is released over it, so pressing and then dragging
    // off cancels.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        openDeviceView();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void DeviceCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        openDeviceView();
        return;
    }
    QFrame::keyPressEvent(event);
}

void DeviceCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The outline turns accent-coloured while the card has keyboard focus.
    painter.setPen(QPen(hasFocus() ? theme::accent : theme::divider, 1));
    painter.setBrush(theme::surface);
    painter.drawRoundedRect(area, theme::cornerRadius, theme::cornerRadius);
}

} // namespace vantrelle::console
