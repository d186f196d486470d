#pragma once

#include <QString>

namespace dfulink {

// One progress event of a download. The steps are fixed: 0 "Init", 1 "Erase",
// 2 "Download".
class DfuProgressUpdate {
public:
    static constexpr int kTotalSteps = 3;

    DfuProgressUpdate(int step, QString stepName, QString message, double stepProgress);

    // The update before the utility has printed anything.
    static DfuProgressUpdate initial();

    int step() const { return m_step; }
    const QString& stepName() const { return m_stepName; }
    const QString& message() const { return m_message; }
    double stepProgress() const { return m_stepProgress; }
    int totalSteps() const { return kTotalSteps; }

    // Same step and progress, another line of output.
    DfuProgressUpdate copyWith(QString message) const;

    // "DfuProgressUpdate{step: 1, stepName: Erase, stepProgress: 0.4, totalSteps: 3}"
    QString toString() const;

    bool operator==(const DfuProgressUpdate&) const = default;

private:
    int m_step;
    QString m_stepName;
    QString m_message;
    double m_stepProgress;
};

} // namespace dfulink
