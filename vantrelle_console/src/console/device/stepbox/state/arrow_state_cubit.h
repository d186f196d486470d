#pragma once

#include "console/common/polling_cubit.h"
#include "devices/stepbox/stepbox_device.h"

#include <qcoro/qcorotask.h>
#include <variant>

namespace vantrelle::console {

struct ArrowStateLoadInProgress {
    bool operator==(const ArrowStateLoadInProgress&) const = default;
};
struct ArrowStateLoadSuccess {
    devices::ArrowState arrowState;
    bool operator==(const ArrowStateLoadSuccess&) const = default;
};

using ArrowStateState = std::variant<ArrowStateLoadInProgress, ArrowStateLoadSuccess>;

// The live state of the selected arrow, read every 100 ms. Reads do not wait for each
// other; failed ones are ignored and the last reading stays.
class ArrowStateCubit : public PollingCubit<ArrowStateState> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds pollPeriod{100};

    explicit ArrowStateCubit(devices::StepboxDevicePtr device, QObject* parent = nullptr);
    ~ArrowStateCubit() override;

    devices::ArrowDirection direction() const { return m_direction; }
    // Follows another arrow. The last reading stays until the first one of that arrow.
    void updateDirection(devices::ArrowDirection direction);

signals:
    // Every reading of the arrow followed, an unchanged one too (which emits no state).
    void readingTaken(const vantrelle::devices::ArrowState& reading);

protected:
    void onTick() override;

private:
    QCoro::Task<> read(devices::ArrowDirection direction);

    const devices::StepboxDevicePtr m_device;
    devices::ArrowDirection m_direction = devices::ArrowDirection::left;
};

} // namespace vantrelle::console
