/*
 * Builds the stream overlay card of the settings page from three rows (switch, port field, and
 * address with copy and open buttons) and a status note. User edits go only into the settings
 * holder. Changes of either holder flow back into the controls through the show lambda and the
 * settings listener. Connections use the view or the status label as context, so they end when
 * those widgets go. The settings holder and controller are captured by reference and have to
 * outlive them.
 */
#include "console/overlay/overlay_settings_section.h"

#include "console/common/elements/labels.h"
#include "console/common/elements/switch.h"
#include "overlay/listen_address.h"
#include "console/overlay/overlay_controller.h"
#include "console/overlay/overlay_settings_cubit.h"
#include "console/settings/elements/settings_section.h"
#include "console/settings/settings_view.h"
#include "console/theme/theme.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace vantrelle::console {

namespace {

// Status wording for the viewer count: 0 and 1 get their own phrasing, and 3 gives "Serving to 3
// viewers".
QString viewersText(int viewers) {
    if (viewers == 0)
        return QStringLiteral("Serving, no viewer connected");
    if (viewers == 1)
        return QStringLiteral("Serving to 1 viewer");
    return QStringLiteral("Serving to %1 viewers").arg(viewers);
}

void showValidity(QLineEdit* field) {
    const bool wrong = !field->hasAcceptableInput();
    // Style is refreshed only when the error flag flips, not on every keystroke. With the
    // validator bounded to kMinPort..65535, typing "80" sets the flag and "8080" clears it.
    if (field->property("error").toBool() == wrong)
        return;
    field->setProperty("error", wrong);
    // Property selectors of the style sheet are matched at polish time only.
    field->style()->unpolish(field);
    field->style()->polish(field);
}

// Icon-only button, so the tool tip doubles as its accessible name for screen readers.
QPushButton* iconButton(const QString& icon, const QString& toolTip, const QString& name) {
    auto* button = new QPushButton(theme::materialIcon(icon, theme::accent, 18), QString());
    button->setObjectName(name);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    theme::setButtonKind(button, theme::ButtonKind::text);
    return button;
}

} // namespace

void addOverlaySection(SettingsView* view, OverlaySettingsCubit& settings,
                       OverlayController& overlay) {
    // Used in both the port field's tool tip and the port row's explanation.
    const QString minPort = QString::number(OverlaySettingsCubit::kMinPort);

    auto* onOff = new Switch(settings.state().enabled);
    onOff->setObjectName(QStringLiteral("overlaySwitch"));
    onOff->setInteractive(true);
    onOff->setToolTip(QStringLiteral("Serve the stream overlay"));
    // Only the settings holder is changed here; nothing in this card starts or stops the service
    // directly.
    QObject::connect(onOff, &QAbstractButton::toggled, view,
                     [&settings](bool on) { settings.setEnabled(on); });

    // Filled from the stored port; later changes arrive through the stateChanged listener below.
    auto* port = new QLineEdit(QString::number(settings.state().port));
    port->setObjectName(QStringLiteral("overlayPort"));
    // The validator has the same bounds as setPort, so a value the field accepts is not refused
    // there.
    port->setValidator(new QIntValidator(OverlaySettingsCubit::kMinPort, 65535, port));
    port->setAlignment(Qt::AlignRight);
    port->setFixedWidth(96);
    port->setToolTip(QStringLiteral("A port from %1 to 65535, applied with Enter or when you "
                                    "leave the field")
                         .arg(minPort));
    QObject::connect(port, &QLineEdit::textChanged, port, [port] { showValidity(port); });
    // Only a whole, acceptable port ends an edit: "80" on the way to "8080" starts nothing.
    QObject::connect(port, &QLineEdit::editingFinished, view,
                     [&settings, port] { settings.setPort(port->text().toInt()); });

    QObject::connect(&settings, &CubitBase::stateChanged, view, [&settings, onOff, port] {
        const OverlaySettings& state = settings.state();
        onOff->setChecked(state.enabled);
        // The field is left alone while it has focus, so an edit in progress is not overwritten.
        // It is rewritten only when its text differs, which avoids a needless textChanged.
        if (!port->hasFocus() && port->text() != QString::number(state.port))
            port->setText(QString::number(state.port));
    });

    // Where the page is served; what became of it is a line under the rows.
    auto* where = new QWidget;
    auto* addressLine = new QHBoxLayout(where);
    addressLine->setContentsMargins(0, 0, 0, 0);
    addressLine->setSpacing(4);
    // Selectable, so the address can be copied by hand as well as with the copy button.
    QLabel* address = plainLabel(QString(), theme::monoFont(14), theme::text, where);
    address->setObjectName(QStringLiteral("overlayAddress"));
    address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPushButton* copy = iconButton(QStringLiteral("content_copy"),
                                   QStringLiteral("Copy the address"), QStringLiteral("overlayCopy"));
    QPushButton* open = iconButton(QStringLiteral("open_in_browser"),
                                   QStringLiteral("Open the page in the web browser"),
                                   QStringLiteral("overlayOpen"));
    addressLine->addWidget(address);
    addressLine->addWidget(copy);
    addressLine->addWidget(open);

    QObject::connect(copy, &QPushButton::clicked, view, [&overlay] {
        // Both buttons read the page address from the Serving state and do nothing in any other
        // state.
        if (const auto* serving = std::get_if<OverlayServing>(&overlay.state()))
            QGuiApplication::clipboard()->setText(serving->pageUrl);
    });
    QObject::connect(open, &QPushButton::clicked, view, [&overlay] {
        if (const auto* serving = std::get_if<OverlayServing>(&overlay.state()))
            QDesktopServices::openUrl(QUrl(serving->pageUrl));
    });

    // The address stays in its place when the overlay is off, greyed, so the row keeps its
    // height and a browser source can be set up before the overlay is turned on.
    const auto show = [&overlay, &settings, address, copy, open](QLabel* status) {
        const OverlayState& state = overlay.state();
        const auto* serving = std::get_if<OverlayServing>(&state);
        copy->setEnabled(serving != nullptr);
        open->setEnabled(serving != nullptr);
        if (serving) {
            address->setText(serving->pageUrl);
            setLabelColor(address, theme::text);
            QString text = viewersText(serving->viewers);
            if (serving->exposed)
                text += QStringLiteral(". Other computers on the network can reach it.");
            status->setText(text);
            // Amber warns that the page is reachable from other machines.
            setLabelColor(status, serving->exposed ? theme::amber : theme::muted);
            return;
        }
        // When not serving, shows the address the page would have with the stored port, using
        // ListenAddress defaults for everything else.
        overlay::ListenAddress wouldBe;
        wouldBe.port = settings.state().port;
        address->setText(wouldBe.pageUrl());
        setLabelColor(address, theme::muted);
        // A failure's message follows "Not serving: "; any other state reaching this point is Off.
        if (const auto* failure = std::get_if<OverlayFailure>(&state)) {
            status->setText(QStringLiteral("Not serving: ") + failure->message);
            setLabelColor(status, theme::error);
        } else {
            status->setText(QStringLiteral("Off"));
            setLabelColor(status, theme::muted);
        }
    };

    SettingsSection* section = view->addSection(QStringLiteral("cast"), QStringLiteral("Stream overlay"));
    section->setObjectName(QStringLiteral("overlaySection"));
    section->addRow(QStringLiteral("Serve the stream overlay"),
                    QStringLiteral("A web page of the opened pad's four arrows, lit while pressed, "
                                   "for streaming software: add it as a browser source. It only "
                                   "shows the pad; it cannot change anything on it."),
                    onOff);
    section->addRow(QStringLiteral("Port"),
                    QStringLiteral("Where on this computer (127.0.0.1) the page is served, from "
                                   "%1 to 65535. Other computers cannot reach it.")
                        .arg(minPort),
                    port);
    // Its control is the whole address line, which addRow reparents like any other control.
    section->addRow(QStringLiteral("Address"),
                    QStringLiteral("Options go after a question mark, joined by &: layout=row "
                                   "puts the arrows in a row, size=PIXELS sets a panel's size, "
                                   "on=, off= and bar= take colours as RRGGBB."),
                    where);
    // Starts empty; show fills it right away and again on each change of the overlay or the
    // settings.
    QLabel* status = section->addNote(QString());
    status->setObjectName(QStringLiteral("overlayStatus"));
    show(status);
    QObject::connect(&overlay, &CubitBase::stateChanged, status, [show, status] { show(status); });
    // Settings changes matter even while off, since the greyed address carries the stored port.
    QObject::connect(&settings, &CubitBase::stateChanged, status, [show, status] { show(status); });
    // Checked only while the card is built; the note goes under the status line.
    if (overlay.servesForThisRun())
        section->addNote(QStringLiteral("This run serves the overlay where --overlay asked; the "
                                        "switch and port apply from the next start."));
}

} // namespace vantrelle::console
