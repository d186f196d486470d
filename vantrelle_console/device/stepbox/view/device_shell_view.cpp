/*
 * Builds the frame around an opened pad's pages: a top bar with a back button to the device list
 * and the pad's identifier, a divider, then a row holding the sidebar and the page area. The
 * sidebar entries come from two fixed tables; updateSidebar turns each entry's route into a
 * location for this device id and marks the entry matching the router's current location. The
 * router comes from the AppScope found above the parent, so the view must be created beneath the
 * application root.
 */
#include "device/stepbox/view/device_shell_view.h"

#include "app/app_scope.h"
#include "app/routes.h"
#include "common/elements/divider_line.h"
#include "common/sidebar/elements/sidebar.h"
#include "theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrelle::console {
namespace {
// One sidebar entry: a Material icon name, the visible label, and a route that Router::locationFor
// fills with the deviceId parameter.
struct Row {
    const char* icon;
    const char* label;
    const char* route; // route name
};
// The upper sidebar group in display order; kBottomRows forms the lower group.
constexpr Row kTopRows[] = {
    {"info_outline", "General", "/device/stepbox/general"},
    {"tune", "Sensors", "/device/stepbox/sensors"},
    {"lightbulb_outline", "Lighting", "/device/stepbox/lighting"},
    {"gamepad", "Mapping", "/device/stepbox/mapping"},
};
constexpr Row kBottomRows[] = {{"settings", "Settings", "/device/stepbox/settings"}};

// Label that shows its text literally, coloured through the palette's WindowText role.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText); // device ids come from the machine, not from us
    label->setText(text);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}
} // namespace

DeviceShellView::DeviceShellView(QString deviceId, QWidget* parent)
    : ShellView(parent), m_deviceId(std::move(deviceId)) {
    // AppScope::of throws std::logic_error when parent has no scope above it, so the shell cannot
    // be built detached.
    Router* router = &AppScope::of(parent).router();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("deviceMenuBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 12, 4);
    auto* back = new QPushButton(theme::materialIcon(QStringLiteral("arrow_back")),
                                 QStringLiteral("DEVICES"), bar);
    theme::setButtonKind(back, theme::ButtonKind::text);
    back->setToolTip(QStringLiteral("Back to the device list"));
    connect(back, &QPushButton::clicked, this,
            [router] { router->go(QStringLiteral("/device_list")); });
    barLayout->addWidget(back);
    barLayout->addStretch(1);
    barLayout->addWidget(plainLabel(m_deviceId, theme::uiFont(13), theme::secondaryText, bar));
    column->addWidget(bar);

    column->addWidget(makeDividerLine(this));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The sidebar is filled for the router's current location before it is placed in the row, so
    // the first frame already shows the right selection.
    m_pageArea = new QVBoxLayout;
    updateSidebar(router->current().location);
    row->addWidget(m_sidebar);
    row->addLayout(m_pageArea, 1);
    column->addLayout(row, 1);
}

// Rebuilds both sidebar groups for `location`; an entry is selected when Router::match gives the
// same result for `location` and for the entry's own location.
void DeviceShellView::updateSidebar(const QString& location) {
    Router* router = &AppScope::of(parentWidget()).router();
    // A local copy, so the entries are built from this device id.
    const QString id = m_deviceId;
    auto build = [&](const Row& row) {
        const QString target =
            Router::locationFor(QString::fromLatin1(row.route), {{QStringLiteral("deviceId"), id}});
        SidebarItem item;
        item.icon = QString::fromLatin1(row.icon);
        item.label = QString::fromLatin1(row.label);
        item.selected = Router::match(location) == Router::match(target);
        // Each action holds its own copy of target, so it stays valid after build returns and
        // after later rebuilds.
        item.action = [router, target] { router->go(target); };
        return item;
    };
    std::vector<SidebarItem> top, bottom;
    for (const Row& row : kTopRows)
        top.push_back(build(row));
    for (const Row& row : kBottomRows)
        bottom.push_back(build(row));
    setSidebarItems(std::move(top), std::move(bottom));
}

// A centred title over a wrapped notice that names the device; both are plain text, so the device
// id is shown verbatim.
DevicePlaceholderPage::DevicePlaceholderPage(const QString& title, const QString& deviceId,
                                             QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* heading = plainLabel(title, theme::titleFont(), theme::text, this);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto* detail = plainLabel(QStringLiteral("This page of ") + deviceId +
                                  QStringLiteral(" is not available in this version yet."),
                              theme::uiFont(14), theme::muted, this);
    detail->setAlignment(Qt::AlignCenter);
    detail->setWordWrap(true);
    layout->addWidget(detail);
    layout->addStretch(1);
}

} // namespace vantrelle::console
