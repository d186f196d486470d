/*
 * Lets the user pick where a firmware image comes from, an online release or a local file, and
 * start an update from it. DeviceUpdaterCard provides an UpdateModeCubit and, whenever the mode
 * changes, swaps its content for a DeviceUpdaterOnlineContent or a DeviceUpdaterLocalContent. The
 * online content follows the OnlineVersionsCubit found above it and shows a fetching view, a
 * failure view or a fresh OnlineUpdaterSuccessView, which provides its own
 * OnlineVersionSelectCubit built from the loaded list. Both UPDATE buttons go through startUpdate.
 * It reads the device from the UpdatableDeviceSelectCubit when pressed and does nothing while
 * UpdateRunWatch reports a run.
 */
#include "console/firmware/elements/device_updater_card.h"

#include "console/common/elements/labels.h"
#include "console/common/provider.h"
#include "console/device_list/elements/busy_indicator.h"
#include "console/firmware/dialogs/firmware_update_dialog.h"
#include "console/firmware/elements/firmware_parts.h"
#include "console/firmware/state/update_run_watch.h"
#include "firmware_update/run/update_run.h"
#include "firmware_update/state/choice_cubits.h"
#include "firmware_update/state/online_version_select_cubit.h"
#include "firmware_update/state/online_versions_cubit.h"
#include "devices/protocol_device.h"
#include "console/theme/theme.h"
#include "vantrelle/core/detached.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantrelle::console {

using namespace firmware_parts;
using devices::DeviceType;
using devices::OnlineVersion;
using firmware::UpdateMode;

namespace {
constexpr int kUpdaterCardHeight = 320;
constexpr int kChooserWidth = 240;

// Only stepbox has a display name; any other type appears as "Unknown" in the model drop-down.
QString typeName(DeviceType type) {
    return type == DeviceType::stepbox ? QStringLiteral("Stepbox") : QStringLiteral("Unknown");
}

// For example, a version whose toString() gives "1.2.0" and whose isLatest is set is listed as
// "v1.2.0 (Latest)"; without isLatest it is just "v1.2.0".
QString versionEntry(const OnlineVersion& version) {
    return u'v' + version.toString() + (version.isLatest ? QStringLiteral(" (Latest)") : QString());
}

// The type the version choice starts from: the pad's own, none for a device in DFU mode
// (which could be any model).
std::optional<DeviceType> typeOf(const std::optional<firmware::UpdatableDevice>& device) {
    // With no device chosen there is nothing to start from.
    if (!device)
        return std::nullopt;
    // Only a pad whose underlying device is a ProtocolDevice yields a type; a pad backed by any
    // other device falls through to none, like a DFU device.
    if (const auto* pad = std::get_if<firmware::VantrelleUpdatableDevice>(&*device))
        if (const auto* protocol = dynamic_cast<const devices::ProtocolDevice*>(pad->device.get()))
            return protocol->deviceType();
    return std::nullopt;
}

// False when nothing is chosen, so the model chooser stays hidden until a DFU device is picked.
bool isDfu(const std::optional<firmware::UpdatableDevice>& device) {
    return device && std::holds_alternative<firmware::DfuUpdatableDevice>(*device);
}

// Puts `caption` above `dropdown` in a box at most kChooserWidth wide, with no margins.
QWidget* chooser(const QString& caption, QComboBox* dropdown, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setMaximumWidth(kChooserWidth);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(captionLabel(caption, box));
    // The caller makes the drop-down without a parent; reparenting it here puts it under the box,
    // which then owns it.
    dropdown->setParent(box);
    dropdown->setMinimumHeight(40);
    column->addWidget(dropdown);
    return box;
}

// Opens the update dialog for what is chosen now; the device is the one chosen at the
// moment of pressing.
void startUpdate(QWidget* from, UpdateMode mode, std::optional<QString> file,
                 std::optional<OnlineVersion> version) {
    const auto device = lookup<firmware::UpdatableDeviceSelectCubit>(from)->state();
    // Without a chosen device, or while another run is going, the press does nothing. The renders
    // disable UPDATE in the same cases, but this check holds whatever state the button is in.
    if (!device || UpdateRunWatch::instance().isRunning())
        return;
    // The final member of the request is left value-initialized.
    firmware::UpdateRequest request{*device, mode, std::move(file), std::move(version), {}};
    startDetached(runUpdateInDialog(from, std::move(request)), QStringLiteral("Firmware update"));
}

// Both contents use this, so each UPDATE button carries the object name "updateButton". Only one
// content exists at a time, because DeviceUpdaterCard retires the old one before building the
// next.
QPushButton* makeUpdateButton(QWidget* parent) {
    auto* button = raisedButton(QStringLiteral("system_update"), QStringLiteral("UPDATE"), parent);
    button->setObjectName(QStringLiteral("updateButton"));
    return button;
}

// The choosers of an online release: the model (only for a device in DFU mode), the
// version, a reload of the catalogue and UPDATE.
class OnlineUpdaterSuccessView : public QWidget {
public:
    // `versions` is the loaded catalogue. The select cubit is provided on this view and starts
    // from the chosen device's type as it is at construction. A later device change only
    // re-renders, which shows or hides the model chooser; it does not rebuild the cubit.
    OnlineUpdaterSuccessView(const QList<OnlineVersion>& versions, QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("onlineSuccessView"));
        m_device = lookup<firmware::UpdatableDeviceSelectCubit>(parent);
        m_versions = lookup<firmware::OnlineVersionsCubit>(parent);
        m_select = Provider::on(this).provide(std::make_shared<firmware::OnlineVersionSelectCubit>(
            typeOf(m_device->state()), versions));

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(24);
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        m_model = new QComboBox;
        m_model->setObjectName(QStringLiteral("modelDropdown"));
        m_model->setAccessibleName(QStringLiteral("Model"));
        // Collects each distinct device type in first-seen order, so drop-down row i stands for
        // m_types[i]. For example, releases typed stepbox, stepbox, then another type give two
        // rows, "Stepbox" and "Unknown".
        for (const OnlineVersion& version : versions)
            if (!m_types.contains(version.deviceType))
                m_types << version.deviceType;
        for (DeviceType type : m_types)
            m_model->addItem(typeName(type));
        m_modelBox = chooser(QStringLiteral("MODEL"), m_model, this);
        row->addWidget(m_modelBox, 1, Qt::AlignBottom);
        m_version = new QComboBox;
        m_version->setObjectName(QStringLiteral("versionDropdown"));
        m_version->setAccessibleName(QStringLiteral("Version"));
        row->addWidget(chooser(QStringLiteral("VERSION"), m_version, this), 1, Qt::AlignBottom);
        m_reload = makeReloadButton(QStringLiteral("Fetch the online versions again"), this);
        m_reload->setObjectName(QStringLiteral("reloadVersionsButton"));
        row->addWidget(m_reload, 0, Qt::AlignBottom);
        row->addStretch(1);
        column->addLayout(row);
        m_update = makeUpdateButton(this);
        column->addWidget(m_update, 0, Qt::AlignLeft);
        column->addStretch(1);

        // Render refills the drop-downs, and those refills emit currentIndexChanged. m_rendering
        // keeps such changes from being fed back into the cubit as user choices. The range check
        // drops the -1 that an emptied drop-down reports.
        connect(m_model, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (!m_rendering && index >= 0 && index < m_types.size())
                m_select->selectType(m_types[index]);
        });
        // Drop-down rows line up with state.versions because render adds the entries in that
        // list's order.
        connect(m_version, &QComboBox::currentIndexChanged, this, [this](int index) {
            const auto& offered = m_select->state().versions;
            if (!m_rendering && index >= 0 && index < offered.size())
                m_select->selectVersion(offered[index]);
        });
        // Only the cubit is captured. A new fetch changes its state, and
        // DeviceUpdaterOnlineContent then replaces this whole view.
        connect(m_reload, &QPushButton::clicked, this, [versions = m_versions] {
            startDetached(versions->fetch(), QStringLiteral("Online firmware versions"));
        });
        // Sends the currently chosen version; render enables the button only when one is chosen.
        connect(m_update, &QPushButton::clicked, this, [this] {
            startUpdate(this, UpdateMode::onlineVersion, std::nullopt, m_select->state().version);
        });
        // A new choice, a different device or a run starting or ending each redraw the view.
        observe(m_select.get(), this, [this] { render(); });
        observe(m_device.get(), this, [this] { render(); });
        connect(&UpdateRunWatch::instance(), &UpdateRunWatch::runningChanged, this,
                [this] { render(); });
        render();
    }

    QComboBox* model() const { return m_model; }
    QComboBox* version() const { return m_version; }
    QPushButton* reload() const { return m_reload; }
    QPushButton* update() const { return m_update; }
    firmware::OnlineVersionSelectCubit* select() const { return m_select.get(); }

private:
    // Rebuilds the version list on every call and selects the chosen version's position in it. For
    // example, with versions [v2, v1] and v1 chosen, the index is 1. With no choice, or a choice
    // that is not in the list, indexOf gives -1 and nothing is shown.
    void render() {
        const auto& state = m_select->state();
        m_rendering = true;
        m_modelBox->setVisible(isDfu(m_device->state()));
        m_version->clear();
        for (const OnlineVersion& version : state.versions)
            m_version->addItem(versionEntry(version));
        m_version->setCurrentIndex(state.version ? int(state.versions.indexOf(*state.version)) : -1);
        m_rendering = false;
        // Set after m_rendering is cleared, since enabling a button emits no index change.
        m_update->setEnabled(state.version.has_value() && !UpdateRunWatch::instance().isRunning());
    }

    std::shared_ptr<firmware::UpdatableDeviceSelectCubit> m_device;
    std::shared_ptr<firmware::OnlineVersionsCubit> m_versions;
    std::shared_ptr<firmware::OnlineVersionSelectCubit> m_select;
    QList<DeviceType> m_types;
    QComboBox* m_model;
    QWidget* m_modelBox;
    QComboBox* m_version;
    QPushButton* m_reload;
    QPushButton* m_update;
    // True only while render refills the drop-downs.
    bool m_rendering = false;
};
} // namespace

// The fetching and failure views are built once and stay in the stack; only the success view is
// rebuilt.
DeviceUpdaterOnlineContent::DeviceUpdaterOnlineContent(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("onlineContent"));
    m_versions = lookup<firmware::OnlineVersionsCubit>(parent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    m_fetching = new QWidget(m_stack);
    m_fetching->setObjectName(QStringLiteral("fetchingView"));
    auto* fetching = new QHBoxLayout(m_fetching);
    fetching->setContentsMargins(0, 0, 0, 0);
    fetching->setSpacing(8);
    fetching->addWidget(new BusyIndicator(m_fetching, 16, 2), 0, Qt::AlignTop);
    fetching->addWidget(plainLabel(QStringLiteral("Fetching online versions..."), theme::uiFont(14),
                                   theme::muted, m_fetching),
                        0, Qt::AlignTop);
    fetching->addStretch(1);
    m_stack->addWidget(m_fetching);

    m_error = new QWidget(m_stack);
    m_error->setObjectName(QStringLiteral("errorView"));
    auto* error = new QHBoxLayout(m_error);
    error->setContentsMargins(0, 0, 0, 0);
    error->addWidget(plainLabel(QStringLiteral("Failed to load online versions."), theme::uiFont(14),
                                theme::text, m_error),
                     0, Qt::AlignTop);
    error->addStretch(1);
    m_stack->addWidget(m_error);

    // Subscribes first and then draws the current state, so a state already loaded before
    // construction is shown at once.
    observe(m_versions.get(), this, [this] { render(); });
    render();
}

void DeviceUpdaterOnlineContent::render() {
    const auto& state = m_versions->state();
    if (m_success && !std::holds_alternative<firmware::OnlineVersionsLoadSuccess>(state)) {
        // The choice goes with the list it was made from.
        retireWidget(m_success);
        m_success = nullptr;
    }
    // While a fetch is in progress, the stack simply shows the spinner page.
    if (std::holds_alternative<firmware::OnlineVersionsLoadInProgress>(state)) {
        m_stack->setCurrentWidget(m_fetching);
    } else if (const auto* loaded = std::get_if<firmware::OnlineVersionsLoadSuccess>(&state)) {
        // Each success state, even one that repeats, builds a new view. Any earlier choice is
        // dropped, and a new select cubit is made from the new list.
        if (m_success)
            retireWidget(m_success);
        m_success = new OnlineUpdaterSuccessView(loaded->versions, m_stack);
        m_stack->addWidget(m_success);
        m_stack->setCurrentWidget(m_success);
    } else {
        // Any state that is neither in progress nor a success shows the failure text.
        m_stack->setCurrentWidget(m_error);
    }
}

// m_success only ever holds an OnlineUpdaterSuccessView, which makes the static_cast valid. The
// accessors return null whenever no success view exists.
QComboBox* DeviceUpdaterOnlineContent::modelDropdown() const {
    return m_success ? static_cast<OnlineUpdaterSuccessView*>(m_success)->model() : nullptr;
}
QComboBox* DeviceUpdaterOnlineContent::versionDropdown() const {
    return m_success ? static_cast<OnlineUpdaterSuccessView*>(m_success)->version() : nullptr;
}
QPushButton* DeviceUpdaterOnlineContent::reloadButton() const {
    return m_success ? static_cast<OnlineUpdaterSuccessView*>(m_success)->reload() : nullptr;
}
QPushButton* DeviceUpdaterOnlineContent::updateButton() const {
    return m_success ? static_cast<OnlineUpdaterSuccessView*>(m_success)->update() : nullptr;
}
firmware::OnlineVersionSelectCubit* DeviceUpdaterOnlineContent::selectCubit() const {
    return m_success ? static_cast<OnlineUpdaterSuccessView*>(m_success)->select() : nullptr;
}

// The file cubit is provided on this content. Switching modes away and back builds a new content,
// and with it a fresh cubit.
DeviceUpdaterLocalContent::DeviceUpdaterLocalContent(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("localContent"));
    m_file = Provider::on(this).provide(std::make_shared<firmware::LocalFileSelectCubit>());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    // The picker: its caption with an explanation, the path and BROWSE.
    auto* caption = new QHBoxLayout;
    caption->setSpacing(4);
    caption->addWidget(captionLabel(QStringLiteral("FIRMWARE FILE"), this));
    // The info icon explains the firmware file and is shown next to the caption.
    m_info = console::infoIcon(
        QStringLiteral("The firmware is the software that runs on the device.\n"
                       "Be sure to pick a valid binary file before updating."),
        this);
    m_info->setObjectName(QStringLiteral("firmwareFileInfo"));
    caption->addWidget(m_info);
    caption->addStretch(1);
    column->addLayout(caption);
    auto* pick = new QHBoxLayout;
    pick->setSpacing(8);
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("filePathField"));
    m_path->setReadOnly(true);
    m_path->setPlaceholderText(QStringLiteral("No file selected"));
    m_path->setAccessibleName(QStringLiteral("Firmware file"));
    m_path->setMaximumWidth(420);
    pick->addWidget(m_path, 1);
    m_browse = raisedButton(QStringLiteral("folder_open"), QStringLiteral("BROWSE"), this);
    m_browse->setObjectName(QStringLiteral("browseButton"));
    m_browse->setToolTip(QStringLiteral("Pick a .bin or .hex firmware file"));
    pick->addWidget(m_browse);
    pick->addStretch(1);
    column->addLayout(pick);
    column->addSpacing(24);
    m_update = makeUpdateButton(this);
    column->addWidget(m_update, 0, Qt::AlignLeft);
    column->addStretch(1);

    connect(m_browse, &QPushButton::clicked, this, &DeviceUpdaterLocalContent::onBrowseFile);
    // Reads the file at the moment of pressing; without one, nothing starts.
    connect(m_update, &QPushButton::clicked, this, [this] {
        if (const auto file = m_file->state())
            startUpdate(this, UpdateMode::localFile, file, std::nullopt);
    });
    observe(m_file.get(), this, [this] { render(); });
    connect(&UpdateRunWatch::instance(), &UpdateRunWatch::runningChanged, this,
            [this] { render(); });
    render();
}

void DeviceUpdaterLocalContent::render() {
    const auto& file = m_file->state();
    m_path->setText(file.value_or(QString()));
    m_path->setToolTip(file ? theme::plainToolTip(*file) : QString());
    m_path->setCursorPosition(m_path->text().size()); // the file name, not the folders
    // UPDATE is usable only with a file chosen and no run going.
    m_update->setEnabled(file.has_value() && !UpdateRunWatch::instance().isRunning());
}

void DeviceUpdaterLocalContent::onBrowseFile() {
    // Opened, not executed: the screen keeps running (and can go away) meanwhile.
    auto* chooser = new QFileDialog(this, QStringLiteral("Choose a firmware file"), QString(),
                                    QStringLiteral("Firmware files (*.bin *.hex)"));
    chooser->setObjectName(QStringLiteral("firmwareFileDialog"));
    // ExistingFile accepts only a file that already exists; the name filter offers .bin and .hex.
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    // Each BROWSE press makes a new dialog. This attribute frees it when it closes, so dialogs do
    // not pile up under this widget.
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    // The lambda holds its own reference to the cubit. It ignores an empty path and a cubit that
    // has already been closed.
    const auto file = m_file;
    connect(chooser, &QFileDialog::fileSelected, this, [file](const QString& path) {
        if (!path.isEmpty() && !file->isClosed())
            file->select(path);
    });
    chooser->open();
}

// Provides the mode cubit on this card so the contents below it can share it. The two radio
// buttons sit in one QButtonGroup, which makes them exclusive.
DeviceUpdaterCard::DeviceUpdaterCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("deviceUpdaterCard"));
    m_mode = Provider::on(this).provide(std::make_shared<firmware::UpdateModeCubit>());
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(captionLabel(QStringLiteral("UPDATE FROM"), body));
    auto* modes = new QHBoxLayout;
    modes->setSpacing(24);
    m_online = new QRadioButton(QStringLiteral("Online version"), body);
    m_online->setObjectName(QStringLiteral("onlineModeButton"));
    m_local = new QRadioButton(QStringLiteral("Local file"), body);
    m_local->setObjectName(QStringLiteral("localModeButton"));
    auto* group = new QButtonGroup(body);
    group->addButton(m_online);
    group->addButton(m_local);
    modes->addWidget(m_online);
    modes->addWidget(m_local);
    modes->addStretch(1);
    column->addLayout(modes);
    column->addSpacing(20);
    m_contentBox = new QWidget(body);
    auto* content = new QVBoxLayout(m_contentBox);
    content->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_contentBox, 1);

    // Only a button turning on is forwarded. The toggled(false) that the other button emits then
    // selects nothing.
    connect(m_online, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_mode->select(UpdateMode::onlineVersion);
    });
    connect(m_local, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_mode->select(UpdateMode::localFile);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The body goes inside an expandable card of fixed height kUpdaterCardHeight.
    layout->addWidget(card(QStringLiteral("system_update"), QStringLiteral("Device Updater"), body,
                           kUpdaterCardHeight, this));
    observe(m_mode.get(), this, [this] { render(); });
    render();
}

void DeviceUpdaterCard::render() {
    const UpdateMode mode = m_mode->state();
    (mode == UpdateMode::onlineVersion ? m_online : m_local)->setChecked(true);
    // m_shownMode starts empty, so the first render always builds a content; later calls rebuild
    // only when the mode really changes.
    if (m_shownMode == mode)
        return;
    m_shownMode = mode;
    if (m_content)
        retireWidget(m_content);
    if (mode == UpdateMode::onlineVersion)
        m_content = new DeviceUpdaterOnlineContent(m_contentBox);
    else
        m_content = new DeviceUpdaterLocalContent(m_contentBox);
    // The new content fills the box's layout, where the retired one used to be.
    m_contentBox->layout()->addWidget(m_content);
}

// qobject_cast gives null when the current content is the other kind.
DeviceUpdaterOnlineContent* DeviceUpdaterCard::onlineContent() const {
    return qobject_cast<DeviceUpdaterOnlineContent*>(m_content);
}

DeviceUpdaterLocalContent* DeviceUpdaterCard::localContent() const {
    return qobject_cast<DeviceUpdaterLocalContent*>(m_content);
}

} // namespace vantrelle::console
