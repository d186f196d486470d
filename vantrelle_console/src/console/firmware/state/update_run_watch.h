#pragma once

#include <QObject>
#include <memory>
#include <qcoro/qcorotask.h>

namespace vantrelle::firmware {
class UpdateCubit;
}

namespace vantrelle::console {

// The update runs this program started and that have not ended yet. A run outlives the
// dialog that showed it; the firmware screen reads this to say that one is still going
// and to hold back a second one until it ends.
class UpdateRunWatch : public QObject {
    Q_OBJECT
public:
    static UpdateRunWatch& instance();

    bool isRunning() const { return m_running > 0; }
    // Whether a run goes on with no dialog showing it.
    bool isRunningUnseen() const { return m_running > 0 && m_openDialogs == 0; }
    // Kept by the update dialog: a run it shows needs no other mention.
    void setDialogOpen(bool open);

    // Starts the run of `cubit` and keeps the holder alive until the run has ended.
    void start(std::shared_ptr<firmware::UpdateCubit> cubit);
    // Runs `cubit`'s update again without a settings backup, after it stopped because the
    // backup failed (the user's choice), and keeps the holder alive until that run ends.
    void goOnWithoutBackup(std::shared_ptr<firmware::UpdateCubit> cubit);

signals:
    void runningChanged();

private:
    using QObject::QObject;
    static QCoro::Task<> runToEnd(std::shared_ptr<firmware::UpdateCubit> cubit,
                                  UpdateRunWatch* watch, bool withoutBackup);

    int m_running = 0;
    int m_openDialogs = 0;
};

} // namespace vantrelle::console
