/*
 * A card that lets the pad's settings be saved to and read from files and presets. Import and
 * apply first read the target settings through PadSettingsCubit. They then wait for a preview,
 * show SettingsPreviewDialog, and apply what the user confirms. After every suspension they check
 * a QPointer to the card, so a card that is gone or retired stops quietly. render() is the only
 * place the buttons, status line and preset rows follow the cubit's state. It rebuilds the rows
 * only when the preset list differs from the last one shown. Rename, save and delete each open a
 * dialog first, and only call the cubit if the user confirmed and the cubit can still take the
 * work.
 */
#include "console/device/stepbox/elements/pad_settings_card.h"

#include "console/common/dialogs.h"
#include "console/common/elements/action_dialog.h"
#include "console/common/elements/dialog_parts.h"
#include "console/common/elements/expandable_card.h"
#include "console/common/elements/labels.h"
#include "console/common/elements/toasts.h"
#include "console/common/provider.h"
#include "console/device/stepbox/dialogs/preset_name_dialog.h"
#include "console/device/stepbox/dialogs/settings_preview_dialog.h"
#include "console/device/stepbox/state/device_alias_cubit.h"
#include "console/device/stepbox/state/pad_settings_cubit.h"
#include "console/device_list/elements/busy_indicator.h"
#include "devices/protocol_device.h"
#include "console/theme/theme.h"
#include "vantrelle/core/detached.h"

#include <QBoxLayout>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

namespace vantrelle::console {

using namespace devices;

namespace {

// The same filter serves import and both exports; the second entry lets the user pick a file
// without the json suffix.
const QString kFileFilter = QStringLiteral("Settings files (*.json);;All files (*)");

// Every top action button is built here, so all of them get the subtle button kind, an icon and a
// tooltip.
QPushButton* actionButton(const QString& icon, const QString& text, const QString& toolTip,
                          QWidget* parent) {
    auto* button = new QPushButton(theme::materialIcon(icon), text, parent);
    theme::setButtonKind(button, theme::ButtonKind::subtle);
    button->setToolTip(toolTip);
    return button;
}

// "Stepbox 12345678, firmware 1.2.12, saved 2026-12-17 14:05"
QString detailsOf(const PresetEntry& entry) {
    // The date is formatted before the checks, but only the last return uses it.
    const QString when = entry.date.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // An entry whose settings could not be read shows why, so neither the pad nor the firmware can
    // be named.
    if (!entry.settings)
        return QStringLiteral("Cannot be read: ") + entry.problem;
    const PadSettings& settings = *entry.settings;
    // For a backup, the kind alone is the detail; the pad and firmware are left out.
    if (entry.kind == PresetEntry::Kind::updateBackup)
        return QStringLiteral("Backup made before a firmware update");
    // A non-empty alias gives "alias (serial)". A missing or empty alias falls back to the serial
    // alone, so a pad renamed to "" still gets a readable line.
    QString pad = settings.alias && !settings.alias->isEmpty()
                      ? QStringLiteral("%1 (%2)")
                            .arg(isolatedText(*settings.alias))
                            .arg(settings.serialNumber)
                      : QStringLiteral("Stepbox %1").arg(settings.serialNumber);
    return QStringLiteral("From %1, firmware %2, saved %3").arg(pad, settings.version, when);
}

// Asks before something is deleted for good.
class ConfirmDeleteDialog : public ActionDialog {
public:
    // The public constructor makes the action bar itself. The private one needs the bar both for
    // the base class and for adding its buttons.
    ConfirmDeleteDialog(const QString& what, QWidget* parent)
        : ConfirmDeleteDialog(what, new DialogActionBar, parent) {}

    // Stays empty unless DELETE was clicked, so onDelete treats CANCEL, Escape and closing the
    // window all as "keep".
    std::optional<bool> result() const { return m_result; }

private:
    // The base class receives the title label, the text and the bar before any buttons exist; the
    // buttons are added to that same bar afterwards.
    ConfirmDeleteDialog(const QString& what, DialogActionBar* bar, QWidget* parent)
        : ActionDialog(new QLabel(QStringLiteral("Delete preset")), contentFor(what), bar,
                       parent) {
        setObjectName(QStringLiteral("confirmDeleteDialog"));
        auto* cancel = bar->addButton(QStringLiteral("CANCEL"), theme::ButtonKind::subtle);
        auto* remove = bar->addButton(QStringLiteral("DELETE"), theme::ButtonKind::danger);
        remove->setObjectName(QStringLiteral("confirmDeleteButton"));
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(remove, &QPushButton::clicked, this, [this] {
            m_result = true;
            accept();
        });
        // Focus starts on CANCEL, so a key press on the focused button keeps the preset instead of
        // deleting it.
        cancel->setFocus();
    }

    static QWidget* contentFor(const QString& what) {
        auto* content = new QWidget;
        // The fixed width is what makes the word wrap below break long preset names into lines,
        // instead of stretching the dialog.
        content->setFixedWidth(340);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 24);
        QLabel* text = plainLabel(QStringLiteral("Delete \u201C%1\u201D from this computer? This "
                                                 "cannot be undone.")
                                      .arg(what),
                                  theme::uiFont(14), theme::secondaryText, content);
        text->setWordWrap(true);
        column->addWidget(text);
        return content;
    }

    std::optional<bool> m_result;
};

} // namespace

// The device is found from the parent chain. The serial number is read once, for the default
// export file name and for the preview dialog.
PadSettingsCard::PadSettingsCard(std::shared_ptr<DeviceAliasCubit> alias, QWidget* parent)
    : QWidget(parent), m_aliasCubit(std::move(alias)) {
    setObjectName(QStringLiteral("padSettingsCard"));
    const auto device = lookup<ProtocolDevice>(parent);
    m_serial = device->serialNumber();
    // The card makes its own PadSettingsCubit over the shared preset directory and hands it to the
    // Provider on this widget; m_cubit keeps what provide returns.
    m_cubit = Provider::on(this).provide(std::make_shared<PadSettingsCubit>(
        lookup<StepboxDevice>(parent), PresetLibrary(PresetLibrary::sharedDataDirectory())));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_export = actionButton(QStringLiteral("file_download"), QStringLiteral("EXPORT SETTINGS..."),
                            QStringLiteral("Write the pad's alias and curves to a settings file"),
                            body);
    m_export->setObjectName(QStringLiteral("exportSettingsButton"));
    m_import = actionButton(QStringLiteral("file_upload"), QStringLiteral("IMPORT SETTINGS..."),
                            QStringLiteral("Put a settings file's curves on the pad, after a "
                                           "preview of what changes"),
                            body);
    m_import->setObjectName(QStringLiteral("importSettingsButton"));
    m_savePreset = actionButton(QStringLiteral("bookmark_border"), QStringLiteral("SAVE AS PRESET..."),
                                QStringLiteral("Keep the pad's alias and curves on this computer "
                                               "under a name"),
                                body);
    m_savePreset->setObjectName(QStringLiteral("savePresetButton"));
    actions->addWidget(m_export);
    actions->addWidget(m_import);
    actions->addWidget(m_savePreset);
    actions->addStretch(1);
    m_busy = new BusyIndicator(body, 16, 2);
    actions->addWidget(m_busy, 0, Qt::AlignVCenter);
    column->addLayout(actions);

    m_status = plainLabel(QString(), theme::uiFont(13), theme::secondaryText, body);
    m_status->setObjectName(QStringLiteral("padSettingsStatus"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_status);
    column->addSpacing(8);

    column->addWidget(captionLabel(QStringLiteral("PRESETS AND BACKUPS"), body));
    m_empty = plainLabel(QStringLiteral("No presets yet. SAVE AS PRESET keeps the pad's alias and "
                                        "curves here, and the backups taken before firmware "
                                        "updates appear here too."),
                         theme::uiFont(14), theme::secondaryText, body);
    m_empty->setWordWrap(true);
    column->addWidget(m_empty);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    column->addLayout(m_rows);

    // Export and import open non-blocking file dialogs. The other actions run as detached
    // coroutines labelled with what they are doing.
    connect(m_export, &QPushButton::clicked, this, [this] { onExport(); });
    connect(m_import, &QPushButton::clicked, this, [this] { onImport(); });
    connect(m_savePreset, &QPushButton::clicked, this, [this] {
        startDetached(onSavePreset(), QStringLiteral("Saving a preset"));
    });
    // render() runs on every state change of the cubit, and once right away so the first state is
    // shown before any change arrives.
    observe(m_cubit.get(), this, [this] { render(); });
    render();

    // The whole body sits inside an expandable card, so the card can be collapsed; the chart's
    // hideEvent handles that same case.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ExpandableCard(
        ExpandableCard::makeTitle(QStringLiteral("settings_backup_restore"),
                                  QStringLiteral("Settings and Presets")),
        body, this));
}

// Only layout items that hold widgets count; rebuildRows adds nothing else to m_rows.
QList<QWidget*> PadSettingsCard::presetRows() const {
    QList<QWidget*> rows;
    for (int i = 0; i < m_rows->count(); ++i)
        if (QWidget* row = m_rows->itemAt(i)->widget())
            rows << row;
    return rows;
}

// Keeps the card in step with one cubit state: busy indicator, enabled buttons, status text and
// colour, the rows and the empty note.
void PadSettingsCard::render() {
    const PadSettingsState& state = m_cubit->state();
    // Only one task runs at a time, so while the cubit is working every action button is disabled.
    const bool working = std::holds_alternative<PadSettingsWorking>(state.activity);
    m_busy->setVisible(working);
    for (QPushButton* button : {m_export, m_import, m_savePreset})
        button->setEnabled(!working);
    QString text;
    QColor color = theme::secondaryText;
    // Progress shows as secondary text, success as normal text, and failure in the error colour.
    // Any other activity leaves the text empty, which hides the line.
    if (const auto* busy = std::get_if<PadSettingsWorking>(&state.activity)) {
        text = busy->task;
    } else if (const auto* done = std::get_if<PadSettingsDone>(&state.activity)) {
        text = done->message;
        color = theme::text;
    } else if (const auto* failure = std::get_if<PadSettingsFailure>(&state.activity)) {
        text = failure->message;
        color = theme::error;
    }
    m_status->setText(text);
    setLabelColor(m_status, color);
    m_status->setVisible(!text.isEmpty());
    // Rows are rebuilt only when the list really changed, so an activity change alone does not
    // tear down a row whose menu may be open.
    if (state.presets != m_shown)
        rebuildRows();
    // Nothing said of an empty library before it has been read.
    m_empty->setVisible(state.presetsListed && state.presets.isEmpty());
    // This runs after any rebuild, so new rows get the same enabled state as the top buttons. A
    // non-working render enables every row button.
    for (QWidget* row : presetRows())
        for (auto* button : row->findChildren<QPushButton*>())
            button->setEnabled(!working);
}

// m_shown is updated first; render compares against it and makeRow reads from it.
void PadSettingsCard::rebuildRows() {
    m_shown = m_cubit->state().presets;
    // takeAt(0) until it returns null empties the layout from the front. deleteLater, not delete,
    // so a row whose button or menu action started this render is not destroyed while its event is
    // still being handled.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (const PresetEntry& entry : m_shown)
        m_rows->addWidget(makeRow(entry));
}

// Builds one library row: an icon, the title, a details line, APPLY, and a menu with rename,
// export and delete.
QWidget* PadSettingsCard::makeRow(const PresetEntry& entry) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("presetRow"));
    // The preset's name is also kept as a property, so each row widget carries the preset it
    // stands for.
    row->setProperty("presetName", entry.name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(12);
    // Backups get the history icon in the secondary colour; presets get the bookmark icon in the
    // accent colour.
    const bool backup = entry.kind == PresetEntry::Kind::updateBackup;
    layout->addWidget(theme::iconLabel(backup ? QStringLiteral("history")
                                              : QStringLiteral("bookmark"),
                                       backup ? theme::secondaryText : theme::accent, 20, row),
                      0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = plainLabel(entry.title(), theme::uiFont(14, QFont::Medium), theme::text, row);
    title->setObjectName(QStringLiteral("presetTitle"));
    // With a minimum width of 0 and the Ignored policy, a long title cannot widen the row; it is
    // cut to the space left. The tooltip still gives the full title.
    title->setMinimumWidth(0);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setToolTip(theme::plainToolTip(entry.title()));
    texts->addWidget(title);
    QLabel* details = plainLabel(detailsOf(entry), theme::uiFont(12), theme::secondaryText, row);
    details->setMinimumWidth(0);
    details->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(details);
    layout->addLayout(texts, 1);

    auto* apply = new QPushButton(QStringLiteral("APPLY"), row);
    theme::setButtonKind(apply, theme::ButtonKind::subtle);
    apply->setObjectName(QStringLiteral("applyPresetButton"));
    apply->setToolTip(QStringLiteral("Preview what changes, then put it on the pad"));
    apply->setAccessibleName(QStringLiteral("Apply ") + entry.title());
    // An entry whose settings could not be read starts with APPLY disabled, and its Export action
    // below is disabled too.
    apply->setEnabled(entry.settings.has_value());
    layout->addWidget(apply, 0, Qt::AlignVCenter);

    auto* more = new QPushButton(theme::materialIcon(QStringLiteral("more_vert")), QString(), row);
    theme::setButtonKind(more, theme::ButtonKind::text);
    more->setObjectName(QStringLiteral("presetMenuButton"));
    more->setFixedSize(36, 36);
    // The three dots say "menu" already; the style's arrow would crowd them.
    more->setStyleSheet(QStringLiteral("QPushButton::menu-indicator { image: none; width: 0; }"));
    more->setToolTip(QStringLiteral("Rename, export or delete"));
    more->setAccessibleName(QStringLiteral("More for ") + entry.title());
    auto* menu = new QMenu(more);
    // The name and title are copied into the lambdas rather than referring to the entry. The entry
    // lives in m_shown, which the next rebuild replaces.
    const QString name = entry.name;
    const QString shownTitle = entry.title();
    menu->addAction(theme::materialIcon(QStringLiteral("edit")), QStringLiteral("Rename..."), this,
                    [this, name] { startDetached(onRename(name), QStringLiteral("Renaming a preset")); });
    QAction* exportAction = menu->addAction(theme::materialIcon(QStringLiteral("file_download")),
                                            QStringLiteral("Export..."), this,
                                            [this, name] { onExportPreset(name); });
    exportAction->setEnabled(entry.settings.has_value());
    menu->addAction(theme::materialIcon(QStringLiteral("delete")), QStringLiteral("Delete..."), this,
                    [this, name, shownTitle] {
                        startDetached(onDelete(name, shownTitle), QStringLiteral("Deleting a preset"));
                    });
    more->setMenu(menu);
    layout->addWidget(more, 0, Qt::AlignVCenter);

    connect(apply, &QPushButton::clicked, this, [this, name] {
        startDetached(applyPreset(name), QStringLiteral("Applying a preset"));
    });
    return row;
}

// Only a path that is not empty, and a card that is not retired, leads to the import; the page may
// have moved on while the dialog was open.
void PadSettingsCard::onImport() {
    // Opened, not executed: the page keeps running (and can go away) meanwhile.
    auto* chooser = new QFileDialog(this, QStringLiteral("Import settings"), QString(), kFileFilter);
    chooser->setObjectName(QStringLiteral("importSettingsDialog"));
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (!path.isEmpty() && !isRetired(this))
            startDetached(importFile(path), QStringLiteral("Importing settings"));
    });
    chooser->open();
}

// Export writes the current pad settings through the cubit. For a pad with serial 42, the
// suggested file is "stepbox-42.json".
void PadSettingsCard::onExport() {
    auto* chooser = new QFileDialog(this, QStringLiteral("Export settings"), QString(), kFileFilter);
    chooser->setObjectName(QStringLiteral("exportSettingsDialog"));
    chooser->setAcceptMode(QFileDialog::AcceptSave);
    chooser->setDefaultSuffix(QStringLiteral("json"));
    chooser->selectFile(QStringLiteral("stepbox-%1.json").arg(m_serial));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    // The lambda holds its own pointer to the cubit and asks it directly whether it is closed or
    // busy. It then starts the export on the cubit alone.
    const auto cubit = m_cubit;
    connect(chooser, &QFileDialog::fileSelected, this, [cubit](const QString& path) {
        if (!path.isEmpty() && !cubit->isClosed() && !cubit->isWorking())
            startDetached(cubit->exportTo(path), QStringLiteral("Exporting settings"));
    });
    chooser->open();
}

// Exports one stored preset by name; the name also becomes the suggested file name, for example
// "Kick.json".
void PadSettingsCard::onExportPreset(const QString& name) {
    auto* chooser = new QFileDialog(this, QStringLiteral("Export preset"), QString(), kFileFilter);
    chooser->setObjectName(QStringLiteral("exportPresetDialog"));
    chooser->setAcceptMode(QFileDialog::AcceptSave);
    chooser->setDefaultSuffix(QStringLiteral("json"));
    chooser->selectFile(name + QStringLiteral(".json"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    const auto cubit = m_cubit;
    connect(chooser, &QFileDialog::fileSelected, this, [cubit, name](const QString& path) {
        // Unlike onExport, this only checks that the cubit is open, not whether it is busy.
        if (!path.isEmpty() && !cubit->isClosed())
            startDetached(cubit->exportPreset(name, path), QStringLiteral("Exporting a preset"));
    });
    chooser->open();
}

// The cubit copy lives in the coroutine frame, so it stays alive across the suspension even if the
// card is destroyed. self tells whether the card still exists.
QCoro::Task<> PadSettingsCard::importFile(QString path) {
    QPointer<PadSettingsCard> self(this);
    const auto cubit = m_cubit;
    // If the cubit is already busy, the import quietly does nothing rather than starting a second
    // task.
    if (cubit->isWorking())
        co_return;
    const std::optional<PadSettings> target = co_await cubit->readFile(path);
    // An empty result means the file gave no settings; nothing more happens here and no dialog
    // opens.
    if (!self || isRetired(self) || !target)
        co_return;
    // Only the file name, not the full path, is passed on as the source shown in the preview.
    co_await previewAndApply(*target, QStringLiteral("Import settings"), QFileInfo(path).fileName());
}

// Applies a library entry by name, going through the same preview as a file import.
QCoro::Task<> PadSettingsCard::applyPreset(QString name) {
    QPointer<PadSettingsCard> self(this);
    const auto cubit = m_cubit;
    if (cubit->isWorking())
        co_return;
    // The entry is copied before the await, because the preset list may change while readPreset
    // runs.
    const std::optional<PresetEntry> entry = [&]() -> std::optional<PresetEntry> {
        for (const PresetEntry& shown : cubit->state().presets)
            if (shown.name == name)
                return shown;
        return std::nullopt;
    }();
    const std::optional<PadSettings> target = co_await cubit->readPreset(name);
    if (!self || isRetired(self) || !target)
        co_return;
    // If the entry is no longer listed, its name stands in for the title, and "Apply preset" is
    // used because the backup kind is unknown.
    const QString title = entry ? entry->title() : name;
    co_await previewAndApply(*target,
                             entry && entry->kind == PresetEntry::Kind::updateBackup
                                 ? QStringLiteral("Apply backup")
                                 : QStringLiteral("Apply preset"),
                             title);
}

// Asks for a preview, shows it, then applies what was confirmed. The card's state is checked again
// after each of the three suspensions.
QCoro::Task<> PadSettingsCard::previewAndApply(PadSettings target, QString title, QString source) {
    QPointer<PadSettingsCard> self(this);
    const auto cubit = m_cubit;
    // The alias cubit is copied now so the alias reload at the end does not depend on the card's
    // members.
    const auto alias = m_aliasCubit;
    const std::optional<RestorePreview> preview = co_await cubit->preview(target);
    if (!self || isRetired(self) || !preview)
        co_return;
    // The dialog's result is empty when cancelled. Otherwise it says whether the alias is applied
    // along with the curves.
    const std::optional<bool> withAlias = co_await openDialog(
        new SettingsPreviewDialog(title, source, target, *preview, m_serial, this),
        &SettingsPreviewDialog::result);
    if (!self || isRetired(self) || !withAlias)
        co_return;
    const std::optional<RestoreReport> report = co_await cubit->apply(target, *withAlias, source);
    if (!self || isRetired(self))
        co_return;
    // The toast reports whether the apply worked and says the settings are not saved yet.
    Toasts::show(this, report ? ToastKind::success : ToastKind::error,
                 report ? QStringLiteral("Settings applied, not saved yet")
                        : QStringLiteral("Failed to apply the settings!"));
    // The alias cubit is reloaded only when the apply changed the alias, so its shown alias
    // matches the pad.
    if (report && report->aliasChanged && !alias->isClosed())
        co_await alias->reload();
}

// The dialog starts with the pad's trimmed alias, but only if the alias has loaded successfully.
// Otherwise it starts empty.
QCoro::Task<> PadSettingsCard::onSavePreset() {
    QPointer<PadSettingsCard> self(this);
    const auto cubit = m_cubit;
    QString initial;
    if (const auto* loaded = std::get_if<DeviceAliasLoadSuccess>(&m_aliasCubit->state()))
        initial = loaded->alias.trimmed();
    // The check is case-insensitive and reads the preset list at the moment the dialog asks, so
    // "kick" counts as taken when "Kick" exists.
    const auto taken = [cubit](const QString& name) {
        for (const PresetEntry& entry : cubit->state().presets)
            if (entry.name.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    const std::optional<QString> name = co_await openDialog(
        new PresetNameDialog(QStringLiteral("Save as preset"), QStringLiteral("SAVE"), initial,
                             taken, this),
        &PresetNameDialog::result);
    // The busy check comes after the dialog closes, since another task may have started while it
    // was open.
    if (!self || isRetired(self) || !name || cubit->isWorking())
        co_return;
    co_await cubit->saveAsPreset(*name);
}

// The old name both fills the dialog and identifies the preset to rename.
QCoro::Task<> PadSettingsCard::onRename(QString name) {
    QPointer<PadSettingsCard> self(this);
    const auto cubit = m_cubit;
    // The preset's own name does not count as taken, so "Kick" can be renamed to "kick". Any other
    // preset's name, in any case, is refused.
    const auto taken = [cubit, name](const QString& candidate) {
        for (const PresetEntry& entry : cubit->state().presets)
            if (entry.name.compare(candidate, Qt::CaseInsensitive) == 0 &&
                entry.name.compare(name, Qt::CaseInsensitive) != 0)
                return true;
        return false;
    };
    const std::optional<QString> newName = co_await openDialog(
        new PresetNameDialog(QStringLiteral("Rename preset"), QStringLiteral("RENAME"), name, taken,
                             this),
        &PresetNameDialog::result);
    // Only a closed cubit stops the rename here; a busy one does not.
    if (!self || isRetired(self) || !newName || cubit->isClosed())
        co_return;
    co_await cubit->renamePreset(name, *newName);
}

// The title is what the dialog shows; the name is what gets deleted.
QCoro::Task<> PadSettingsCard::onDelete(QString name, QString title) {
    QPointer<PadSettingsCard> self(this);
    const auto cubit = m_cubit;
    const std::optional<bool> confirmed =
        co_await openDialog(new ConfirmDeleteDialog(title, this), &ConfirmDeleteDialog::result);
    if (!self || isRetired(self) || !confirmed || cubit->isClosed())
        co_return;
    co_await cubit->deletePreset(name);
}

} // namespace vantrelle::console
