/*
 * Builds the "Device Info" card of the firmware screen for either kind of updatable device.
 * makeDeviceInfoCard picks by the variant's alternative: a pad gets VantrelleDeviceInfoCard with a
 * picture, model, serial number and firmware version, whose status icon follows the
 * OnlineVersionsCubit provided above the parent. A DFU device gets DfuDeviceInfoCard with six USB
 * properties in three columns. That card runs arrange on each resize, so the columns sit side by
 * side or wrap into more rows as the width allows.
 */
#include "console/firmware/elements/device_info_cards.h"

#include "console/common/elements/labels.h"
#include "console/common/provider.h"
#include "devices/protocol_device.h"
#include "console/firmware/elements/firmware_parts.h"
#include "firmware_update/state/online_versions_cubit.h"
#include "console/theme/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace vantrelle::console {

using namespace firmware_parts;

namespace {
// Shared by both card kinds.
constexpr int kInfoCardHeight = 260;
// Colour of the status icon when the newest firmware is installed; the next one is for an
// available update.
const QColor kUpToDate{0x00, 0xFF, 0x00};
const QColor kUpdateAvailable{0xFF, 0xB8, 0x0D};
// The narrowest a column of the DFU card gets before the columns wrap.
constexpr int kDfuColumnWidth = 170;

// The pad's picture on the background colour with rounded corners.
class PictureBox : public QWidget {
public:
    // Fixed 164 px square; the picture is loaded from the Qt resources once, when the box is made.
    explicit PictureBox(QWidget* parent) : QWidget(parent) {
        setFixedSize(164, 164);
        m_picture = QPixmap(QStringLiteral(":/assets/images/stepbox.png"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::background);
        painter.drawRoundedRect(rect(), theme::cornerRadius, theme::cornerRadius);
        // If the resource could not be loaded, only the rounded background is drawn.
        if (m_picture.isNull())
            return;
        // The picture keeps its aspect inside a 12 px margin and is centred: a 280x200 image in
        // the 140x140 inner area is drawn 140x100, with 20 px above and below.
        const QRect inner = rect().adjusted(12, 12, -12, -12);
        QSize size = m_picture.size().scaled(inner.size(), Qt::KeepAspectRatio);
        painter.drawPixmap(QRect(inner.center() - QPoint(size.width() / 2, size.height() / 2), size),
                           m_picture);
    }

private:
    QPixmap m_picture;
};
} // namespace

// m_versions is found among the providers above parent; the device is kept so render can read its
// type and version later.
VantrelleDeviceInfoCard::VantrelleDeviceInfoCard(const firmware::VantrelleUpdatableDevice& device,
                                                 QWidget* parent)
    : QWidget(parent), m_versions(lookup<firmware::OnlineVersionsCubit>(parent)), m_device(device) {
    setObjectName(QStringLiteral("vantrelleDeviceInfoCard"));
    // A device that is not a ProtocolDevice gets empty serial and version fields.
    const auto* pad = dynamic_cast<const devices::ProtocolDevice*>(device.device.get());

    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(32);
    row->addWidget(new PictureBox(body), 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(16);
    column->addWidget(propertyBox(QStringLiteral("MODEL"), valueLabel(QStringLiteral("Stepbox"), body),
                               body));
    column->addWidget(propertyBox(QStringLiteral("SERIAL NUMBER"),
                               valueLabel(pad ? QString::number(pad->serialNumber()) : QString(),
                                          body),
                               body));
    auto* version = new QWidget(body);
    auto* versionRow = new QHBoxLayout(version);
    versionRow->setContentsMargins(0, 0, 0, 0);
    versionRow->setSpacing(4);
    m_statusIcon = new QLabel(version);
    m_statusIcon->setObjectName(QStringLiteral("firmwareStatusIcon"));
    m_statusIcon->setFixedSize(16, 16);
    // Hidden until render knows whether the installed version is the newest.
    m_statusIcon->hide();
    versionRow->addWidget(m_statusIcon);
    m_versionText = valueLabel(pad ? u'v' + pad->version().toString() : QString(), version);
    m_versionText->setObjectName(QStringLiteral("firmwareVersionText"));
    versionRow->addWidget(m_versionText);
    versionRow->addStretch(1);
    column->addWidget(propertyBox(QStringLiteral("FIRMWARE VERSION"), version, body));
    column->addStretch(1);
    row->addLayout(column, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card(QStringLiteral("info_outline"), QStringLiteral("Device Info"), body,
                           kInfoCardHeight, this));
    // Re-renders the status whenever the online versions change, and once now for their current
    // state.
    observe(m_versions.get(), this, [this] { render(); });
    render();
}

// The icon shows only when the versions are loaded, the device is a ProtocolDevice and
// isLatestVersion gives an answer; in any other case it is hidden.
void VantrelleDeviceInfoCard::render() {
    const auto* pad = dynamic_cast<const devices::ProtocolDevice*>(m_device.device.get());
    const auto* loaded = std::get_if<firmware::OnlineVersionsLoadSuccess>(&m_versions->state());
    const std::optional<bool> latest =
        loaded && pad ? loaded->isLatestVersion(pad->deviceType(), pad->version()) : std::nullopt;
    if (!latest) {
        m_statusIcon->hide();
        return;
    }
    const QColor color = *latest ? kUpToDate : kUpdateAvailable;
    m_statusIcon->setPixmap(theme::materialPixmap(*latest ? QStringLiteral("check_circle")
                                                          : QStringLiteral("system_update"),
                                                  color, 16, devicePixelRatioF()));
    // The outcome and colour are also stored on the label as the dynamic properties "status" and
    // "color".
    m_statusIcon->setProperty("status", *latest ? QStringLiteral("upToDate")
                                                : QStringLiteral("updateAvailable"));
    m_statusIcon->setProperty("color", color);
    m_statusIcon->setToolTip(*latest ? QStringLiteral("The newest firmware is installed")
                                     : QStringLiteral("A newer firmware is available"));
    m_statusIcon->show();
}

DfuDeviceInfoCard::DfuDeviceInfoCard(const firmware::DfuUpdatableDevice& device, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("dfuDeviceInfoCard"));
    const dfulink::DfuDevice& dfu = *device.device;
    m_columnsBox = new QWidget;
    // Order matters: column c takes entries 2c and 2c+1, so vendor and product ID share column 0,
    // configuration and alt setting column 1, interface and serial column 2.
    const QList<std::pair<QString, QString>> properties = {
        {QStringLiteral("VENDOR ID"), dfulink::toHex4(dfu.vendorId())},
        {QStringLiteral("PRODUCT ID"), dfulink::toHex4(dfu.productId())},
        {QStringLiteral("CONFIGURATION"), QString::number(dfu.configuration())},
        {QStringLiteral("ALT SETTING"), QString::number(dfu.alternateSetting())},
        {QStringLiteral("INTERFACE"), QString::number(dfu.interface())},
        {QStringLiteral("SERIAL"), dfu.serial()},
    };
    for (int c = 0; c < 3; ++c) {
        auto* column = new QWidget(m_columnsBox);
        column->setMinimumWidth(kDfuColumnWidth);
        auto* pairs = new QVBoxLayout(column);
        pairs->setContentsMargins(0, 0, 0, 0);
        pairs->setSpacing(16);
        for (int i = 0; i < 2; ++i) {
            const auto& [caption, value] = properties[c * 2 + i];
            auto* text = valueLabel(value, column);
            // The caption doubles as the label's object name, which valueOf searches for.
            text->setObjectName(caption);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            pairs->addWidget(propertyBox(caption, text, column));
        }
        pairs->addStretch(1);
        m_columns << column;
    }
    // Installs itself on m_columnsBox; arrange fills it and reads it back through layout().
    new QGridLayout(m_columnsBox);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card(QStringLiteral("info_outline"), QStringLiteral("Device Info"),
                           m_columnsBox, kInfoCardHeight, this));
    // Before the first layout the box may still be 0 wide; arrange then assumes room for all three
    // columns.
    arrange();
}

// Empty for a caption that names no label.
QString DfuDeviceInfoCard::valueOf(const QString& caption) const {
    auto* label = m_columnsBox->findChild<QLabel*>(caption);
    return label ? label->text() : QString();
}

int DfuDeviceInfoCard::rowCount() const {
    return m_rows;
}

void DfuDeviceInfoCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void DfuDeviceInfoCard::arrange() {
    // perRow is how many 170 px columns fit, from 1 to 3, and rows is 3 divided by perRow rounded
    // up: width 400 gives 2 per row and 2 rows, 600 gives 3 and 1, 100 gives 1 and 3.
    const int width = m_columnsBox->width() > 0 ? m_columnsBox->width() : 3 * kDfuColumnWidth;
    const int perRow = std::clamp(width / kDfuColumnWidth, 1, 3);
    const int rows = (3 + perRow - 1) / perRow;
    // Each per-row count gives its own row count, so an unchanged row count means the grid already
    // matches and the resize costs nothing.
    if (rows == m_rows)
        return;
    m_rows = rows;
    auto* grid = static_cast<QGridLayout*>(m_columnsBox->layout());
    // Columns are taken out and placed again by index: row i / perRow, column i % perRow, so with
    // 2 per row the third column starts a second row.
    for (QWidget* column : m_columns)
        grid->removeWidget(column);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);
    for (int i = 0; i < m_columns.size(); ++i)
        grid->addWidget(m_columns[i], i / perRow, i % perRow, Qt::AlignTop);
}

// Any device that is not a pad gets the DFU card.
QWidget* makeDeviceInfoCard(const firmware::UpdatableDevice& device, QWidget* parent) {
    if (const auto* pad = std::get_if<firmware::VantrelleUpdatableDevice>(&device))
        return new VantrelleDeviceInfoCard(*pad, parent);
    return new DfuDeviceInfoCard(std::get<firmware::DfuUpdatableDevice>(device), parent);
}

} // namespace vantrelle::console
