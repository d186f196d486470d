/*
 * Builds the settings page: a title and a stack of cards in one column, wrapped in a scrollable
 * container. The cards are capped in width and kept to the left. The constructor adds the
 * appearance card, the serial-port discovery card and, in builds with the overlay, the overlay
 * card, in that order. Each control is bound both ways to a cubit taken from AppScope::of(this).
 * It shows the cubit's current state, follows its stateChanged signal and sends the user's change
 * back through the cubit's setter. m_sections is created before any card is added, because
 * addSection appends to it.
 */
#include "console/settings/settings_view.h"

#include "console/app/app_scope.h"
#include "console/common/elements/labels.h"
#include "console/common/elements/scrollable_container.h"
#include "console/common/elements/switch.h"
#include "devices/comms/serial/serial_scan_policy.h"
#include "console/settings/elements/settings_section.h"
#include "console/settings/state/port_scan_cubit.h"
#ifdef VANTRELLE_WITH_OVERLAY
#include "console/overlay/overlay_settings_section.h"
#endif
#include "console/theme/theme.h"
#include "console/theme/theme_cubit.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QStringList>
#include <QVBoxLayout>

namespace vantrelle::console {

namespace {
// Wider lines of explanation are hard to read; the cards stop growing here.
constexpr int kMaxContentWidth = 760;

// Joins each id's toString() with ", " in the order given; an empty list gives an empty string.
QString padIdsText(const std::vector<devices::UsbId>& ids) {
    QStringList texts;
    for (const devices::UsbId& id : ids)
        texts << id.toString();
    return texts.join(QStringLiteral(", "));
}
} // namespace

SettingsView::SettingsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsView"));
    // Everything on the page lives in this column, which the ScrollableContainer below scrolls
    // when the window is shorter than the content.
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(theme::pagePadding, theme::pagePadding, theme::pagePadding, theme::pagePadding);
    layout->setSpacing(16);
    auto* title = plainLabel(QStringLiteral("Settings"), theme::titleFont(), theme::text, column);
    title->setObjectName(QStringLiteral("settingsTitle"));
    layout->addWidget(title);
    m_sections = new QVBoxLayout;
    m_sections->setSpacing(16);
    // The cards' widget has stretch 1 but a maximum width, so once it reaches kMaxContentWidth the
    // zero-stretch spacer after it takes the rest of a wide window.
    auto* limited = new QHBoxLayout;
    auto* sections = new QWidget(column);
    sections->setMaximumWidth(kMaxContentWidth);
    // After setLayout, m_sections->parentWidget() is this sections widget, which addSection uses
    // as the parent of every card.
    sections->setLayout(m_sections);
    m_sections->setContentsMargins(0, 0, 0, 0);
    limited->addWidget(sections, 1);
    limited->addStretch(0);
    layout->addLayout(limited);
    // The bottom stretch keeps the title and cards at the top when they are shorter than the
    // visible area.
    layout->addStretch(1);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(new ScrollableContainer(column, this));

    // The order of these calls is the order of the cards on the page.
    addAppearance();
    addDiscovery();
#ifdef VANTRELLE_WITH_OVERLAY
    AppScope& scope = AppScope::of(this);
    addOverlaySection(this, scope.overlaySettings(), scope.overlay());
#endif
}

SettingsSection* SettingsView::addSection(const QString& iconName, const QString& title) {
    // Each new card is appended below the existing ones and is parented to the sections widget, so
    // it lives as long as the page.
    auto* section = new SettingsSection(iconName, title, m_sections->parentWidget());
    m_sections->addWidget(section);
    return section;
}

void SettingsView::addAppearance() {
    ThemeCubit& theme = AppScope::of(this).themeCubit();
    auto* choice = new QWidget;
    auto* row = new QHBoxLayout(choice);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(24);
    m_dark = new QRadioButton(QStringLiteral("Dark"), choice);
    m_dark->setObjectName(QStringLiteral("darkTheme"));
    m_light = new QRadioButton(QStringLiteral("Light"), choice);
    m_light->setObjectName(QStringLiteral("lightTheme"));
    // The group is exclusive, so checking one button unchecks the other and exactly one shows the
    // current brightness.
    auto* group = new QButtonGroup(choice);
    group->addButton(m_dark);
    group->addButton(m_light);
    row->addWidget(m_dark);
    row->addWidget(m_light);
    // Reads the cubit's brightness and checks the matching button. It runs once now to show the
    // stored state, then again on every stateChanged.
    const auto show = [this, &theme] {
        const bool dark = theme.state().brightness == ThemeBrightness::dark;
        (dark ? m_dark : m_light)->setChecked(true);
    };
    show();
    // With this as the context object, the connection ends when the view is destroyed.
    connect(&theme, &CubitBase::stateChanged, this, show);
    // Only the button that turns on acts. The one the group turns off emits toggled(false), which
    // is ignored, so one click sets the brightness once. setChecked in show() also emits
    // toggled(true), which sends back the brightness just read.
    connect(m_dark, &QRadioButton::toggled, this, [&theme](bool on) {
        if (on)
            theme.setBrightness(ThemeBrightness::dark);
    });
    connect(m_light, &QRadioButton::toggled, this, [&theme](bool on) {
        if (on)
            theme.setBrightness(ThemeBrightness::light);
    });

    // The card is created after its controls, and the radio row becomes the Brightness row's
    // control.
    SettingsSection* section = addSection(QStringLiteral("palette"), QStringLiteral("Appearance"));
    section->setObjectName(QStringLiteral("appearanceSection"));
    section->addRow(QStringLiteral("Brightness"),
                    QStringLiteral("The colour scheme of the window. Kept for the next start."),
                    choice);
}

void SettingsView::addDiscovery() {
    AppScope& scope = AppScope::of(this);
    // The policy can be empty; the lines below check it before use and fall back when it is
    // absent.
    PortScanCubit& choice = scope.portScanCubit();
    const auto& policy = scope.serialScanPolicy();

    // The switch starts from the stored choice, so it shows the saved state before any signal
    // arrives.
    m_everySerialPort = new Switch(choice.state().everySerialPort);
    m_everySerialPort->setObjectName(QStringLiteral("everySerialPortSwitch"));
    m_everySerialPort->setInteractive(true);
    m_everySerialPort->setToolTip(QStringLiteral("Look for pads on every serial port"));
    // The switch and the cubit are bound both ways. Flipping it stores the choice, and a state
    // change from anywhere moves the switch.
    connect(m_everySerialPort, &QAbstractButton::toggled, this,
            [&choice](bool on) { choice.setEverySerialPort(on); });
    connect(&choice, &CubitBase::stateChanged, this,
            [this, &choice] { m_everySerialPort->setChecked(choice.state().everySerialPort); });

    // Without a policy, the list of ids falls back to devices::padUsbIds(), so the explanation
    // still names them.
    const QString ids = padIdsText(policy ? policy->padIds() : devices::padUsbIds());
    SettingsSection* section =
        addSection(QStringLiteral("usb"), QStringLiteral("Device discovery"));
    section->setObjectName(QStringLiteral("discoverySection"));
    section->addRow(
        QStringLiteral("Look for pads on every serial port"),
        QStringLiteral("Off: only USB serial ports with a pad's identifiers (%1) are opened. "
                       "On: every serial port of this computer is opened and asked who it is, "
                       "for pads behind other USB adapters. Opening a port restarts many "
                       "devices (Arduino boards, 3D printers, CNC controllers) and can disturb "
                       "a program that is using them. Applies from the next scan.")
            .arg(ids),
        m_everySerialPort);
    // At most one note is added: one when this run has no serial scan policy, another when the
    // policy opens every port for this run, and none otherwise.
    if (!policy)
        section->addNote(QStringLiteral("This run does not look at serial ports (it was started "
                                        "with --demo or --no-serial); the choice applies to the "
                                        "runs that do."));
    else if (policy->everyPortForRun())
        section->addNote(QStringLiteral("Every serial port is checked in this run: the console "
                                        "was started with --all-ports."));
}

} // namespace vantrelle::console
