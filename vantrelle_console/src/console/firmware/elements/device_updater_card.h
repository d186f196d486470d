#pragma once

#include "firmware_update/models/update_mode.h"

#include <QWidget>
#include <memory>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace vantrelle::firmware {
class LocalFileSelectCubit;
class OnlineVersionSelectCubit;
class OnlineVersionsCubit;
class UpdatableDeviceSelectCubit;
class UpdateModeCubit;
} // namespace vantrelle::firmware

namespace vantrelle::console {

// The online releases: a spinning mark while they are fetched, a short failure text, or
// the model and version choosers with the UPDATE button.
class DeviceUpdaterOnlineContent : public QWidget {
    Q_OBJECT
public:
    explicit DeviceUpdaterOnlineContent(QWidget* parent);

    // The success view's parts; null while fetching or after a failure.
    QComboBox* modelDropdown() const;
    QComboBox* versionDropdown() const;
    QPushButton* reloadButton() const;
    QPushButton* updateButton() const;
    QWidget* fetchingView() const { return m_fetching; }
    QWidget* errorView() const { return m_error; }
    firmware::OnlineVersionSelectCubit* selectCubit() const;

private:
    void render();

    std::shared_ptr<firmware::OnlineVersionsCubit> m_versions;
    QStackedWidget* m_stack;
    QWidget* m_fetching;
    QWidget* m_error;
    QWidget* m_success = nullptr;
};

// A local image file and the UPDATE button for it.
class DeviceUpdaterLocalContent : public QWidget {
    Q_OBJECT
public:
    explicit DeviceUpdaterLocalContent(QWidget* parent);

    QLineEdit* pathField() const { return m_path; }
    QPushButton* browseButton() const { return m_browse; }
    QPushButton* updateButton() const { return m_update; }
    QLabel* infoIcon() const { return m_info; }
    firmware::LocalFileSelectCubit& fileCubit() const { return *m_file; }

private:
    void render();
    void onBrowseFile();

    std::shared_ptr<firmware::LocalFileSelectCubit> m_file;
    QLineEdit* m_path;
    QPushButton* m_browse;
    QPushButton* m_update;
    QLabel* m_info;
};

// Where the image comes from (an online release or a local file) and what goes with it.
class DeviceUpdaterCard : public QWidget {
    Q_OBJECT
public:
    explicit DeviceUpdaterCard(QWidget* parent);

    QRadioButton* onlineButton() const { return m_online; }
    QRadioButton* localButton() const { return m_local; }
    firmware::UpdateModeCubit& modeCubit() const { return *m_mode; }
    DeviceUpdaterOnlineContent* onlineContent() const;
    DeviceUpdaterLocalContent* localContent() const;

private:
    void render();

    std::shared_ptr<firmware::UpdateModeCubit> m_mode;
    QRadioButton* m_online;
    QRadioButton* m_local;
    QWidget* m_contentBox;
    QWidget* m_content = nullptr;
    std::optional<firmware::UpdateMode> m_shownMode;
};

} // namespace vantrelle::console
