#pragma once

#include "console/common/cubit.h"
#include "devices/stepbox/models/arrow_direction.h"

namespace vantrelle::console {

// Which arrow the sensors page shows. The page sets it from its tabs; nothing else does.
class ArrowDirectionCubit : public Cubit<devices::ArrowDirection> {
    Q_OBJECT
public:
    explicit ArrowDirectionCubit(QObject* parent = nullptr)
        : Cubit(devices::ArrowDirection::left, parent) {}

    void select(devices::ArrowDirection direction) { emitState(direction); }
};

} // namespace vantrelle::console
