#pragma once

#include "dfu_device.h"

#include <QStringList>

namespace dfulink {

// A device listed by the desktop implementation; it downloads with the same utility
// that listed it.
class DfuDeviceDesktop : public DfuDevice {
public:
    DfuDeviceDesktop(DfuDeviceFields fields, QString toolName, QStringList fallbackToolNames = {});

    const QString& toolName() const { return m_toolName; }
    const QStringList& fallbackToolNames() const { return m_fallbackToolNames; }

    // The utility's arguments for writing `file` at `address`; the path is passed on
    // exactly as given.
    QStringList downloadArguments(const QString& file, quint32 address) const;

    QCoro::Task<> download(QString file, quint32 address,
                           DfuProgressCallback onProgress) const override;

private:
    QString m_toolName;
    QStringList m_fallbackToolNames;
};

} // namespace dfulink
