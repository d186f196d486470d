#pragma once

#include "devices/stepbox/backup/preset_library.h"

#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantrelle::console {

class DeviceAliasCubit;
class PadSettingsCubit;

// The general page's card for the pad's settings as files and presets: export, import
// (with a preview of what changes), save as preset, and the library of presets and of the
// backups made before updates, each with apply, rename, export and delete.
class PadSettingsCard : public QWidget {
    Q_OBJECT
public:
    PadSettingsCard(std::shared_ptr<DeviceAliasCubit> alias, QWidget* parent);

    PadSettingsCubit& cubit() const { return *m_cubit; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* importButton() const { return m_import; }
    QPushButton* savePresetButton() const { return m_savePreset; }
    QLabel* statusLine() const { return m_status; }
    // The rows of the library, in the order shown.
    QList<QWidget*> presetRows() const;

    // What the buttons and rows start; public for the tests, which skip the file dialogs.
    QCoro::Task<> importFile(QString path);
    QCoro::Task<> applyPreset(QString name);

private:
    void render();
    void rebuildRows();
    QWidget* makeRow(const devices::PresetEntry& entry);
    QCoro::Task<> previewAndApply(devices::PadSettings target, QString title, QString source);
    QCoro::Task<> onSavePreset();
    QCoro::Task<> onRename(QString name);
    QCoro::Task<> onDelete(QString name, QString title);
    void onImport();
    void onExport();
    void onExportPreset(const QString& name);

    std::shared_ptr<DeviceAliasCubit> m_aliasCubit;
    std::shared_ptr<PadSettingsCubit> m_cubit;
    quint32 m_serial = 0;
    QPushButton* m_export;
    QPushButton* m_import;
    QPushButton* m_savePreset;
    QWidget* m_busy;
    QLabel* m_status;
    QVBoxLayout* m_rows;
    QLabel* m_empty;
    QList<devices::PresetEntry> m_shown;
};

} // namespace vantrelle::console
