#pragma once

#include "dfu_platform_interface.h"

#include <QString>
#include <QStringList>

namespace dfulink {

// Reaches devices in DFU mode by running the external DFU utility.
class DfuDesktop : public DfuPlatform {
public:
    explicit DfuDesktop(QString toolName, QStringList fallbackToolNames = {});

    // The program run for listing and for downloads, looked up on the program search
    // path; the fallbacks are tried when it is not there.
    const QString& toolName() const { return m_toolName; }
    const QStringList& fallbackToolNames() const { return m_fallbackToolNames; }

    // Runs the utility with "-l"; fails when it exits with a non-zero code.
    QCoro::Task<DfuDeviceList> getDevices() override;

    // A listing holds a line per interface of each device; anything past this is not one,
    // and is dropped from its last complete line on.
    static constexpr qsizetype kMaxListingBytes = 1024 * 1024;

private:
    QString m_toolName;
    QStringList m_fallbackToolNames;
};

// Reads the devices out of the utility's listing text; lines that are not device
// lines are skipped.
QList<DfuDeviceFields> parseDfuListing(const QString& output);

} // namespace dfulink
