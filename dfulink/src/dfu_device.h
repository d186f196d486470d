#pragma once

#include "dfu_progress_update.h"

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

// The Windows headers define `interface` as a macro for `struct` (objbase.h); the USB name
// of the field stays, and this header compiles after them too.
#pragma push_macro("interface")
#undef interface

namespace dfulink {

// What the utility lists for one interface of one device in DFU mode. The values
// compare equal field by field; the devices that carry them do not (see DfuDevice).
struct DfuDeviceFields {
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint16 bcdDevice = 0;
    int deviceNumber = 0;
    int configuration = 0;
    int interface = 0;
    QString path;
    int alternateSetting = 0;
    QString name;
    QString serial;

    bool operator==(const DfuDeviceFields&) const = default;
};

using DfuProgressCallback = std::function<void(const DfuProgressUpdate&)>;

// One listed interface of a device in DFU mode. Immutable, and two records are the
// same only if they are the same object: a device that re-enumerates with identical
// values is still a new listing. Records are shared through std::shared_ptr.
class DfuDevice {
public:
    explicit DfuDevice(DfuDeviceFields fields);
    virtual ~DfuDevice();
    DfuDevice(const DfuDevice&) = delete;
    DfuDevice& operator=(const DfuDevice&) = delete;

    const DfuDeviceFields& fields() const { return m_fields; }
    quint16 vendorId() const { return m_fields.vendorId; }
    quint16 productId() const { return m_fields.productId; }
    quint16 bcdDevice() const { return m_fields.bcdDevice; }
    int deviceNumber() const { return m_fields.deviceNumber; }
    int configuration() const { return m_fields.configuration; }
    int interface() const { return m_fields.interface; }
    const QString& path() const { return m_fields.path; }
    int alternateSetting() const { return m_fields.alternateSetting; }
    const QString& name() const { return m_fields.name; }
    const QString& serial() const { return m_fields.serial; }

    // Writes `file` to the device's flash from `address` on, reporting every line of
    // the utility's output through `onProgress`. Fails with a RecoverableError.
    // The object must stay alive until the returned task has started; implementations
    // copy what they need before their first suspension.
    virtual QCoro::Task<> download(QString file, quint32 address,
                                   DfuProgressCallback onProgress) const = 0;

    // "DfuDevice{vendorId: 0483, productId: df11, ...}" for diagnostics.
    QString toString() const;

private:
    DfuDeviceFields m_fields;
};

// Identifiers as people read them: 4 lowercase hex digits ("0483").
QString toHex4(quint16 value);

} // namespace dfulink

#pragma pop_macro("interface")
