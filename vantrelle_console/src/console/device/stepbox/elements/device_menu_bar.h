#pragma once

#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace vantrelle::console {

class DeviceAliasCubit;
class PendingChangesCubit;
class Router;

// The bar across an opened pad's frame: back to the list, the model and alias, and the
// pad's pending changes with UNDO and SAVE (or what is being done with them).
class DeviceMenuBar : public QWidget {
    Q_OBJECT
public:
    DeviceMenuBar(std::shared_ptr<DeviceAliasCubit> alias,
                  std::shared_ptr<PendingChangesCubit> pending, Router* router,
                  QWidget* parent = nullptr);

    static constexpr int height = 64;

    QPushButton* backButton() const { return m_back; }
    QPushButton* undoButton() const { return m_undo; }
    QPushButton* saveButton() const { return m_save; }
    // "/ alias" while the alias is known; hidden otherwise.
    QLabel* aliasLabel() const { return m_alias; }
    // What the pending-changes area shows now: nothing, the buttons, or progress.
    QWidget* pendingArea() const;
    QString pendingProgressText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void renderAlias();
    void renderPending();
    QCoro::Task<> onBackButtonPressed();

    std::shared_ptr<DeviceAliasCubit> m_aliasCubit;
    std::shared_ptr<PendingChangesCubit> m_pendingCubit;
    Router* m_router;
    QPushButton* m_back;
    QLabel* m_alias;
    QStackedWidget* m_pending;
    QWidget* m_buttons;
    QPushButton* m_undo;
    QPushButton* m_save;
    QWidget* m_progress;
    QLabel* m_progressText;
    QWidget* m_nothing;
};

} // namespace vantrelle::console
