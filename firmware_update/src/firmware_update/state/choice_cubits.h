#pragma once

#include "firmware_update/models/updatable_device.h"
#include "firmware_update/models/update_mode.h"
#include "vantrelle/core/cubit.h"

#include <QString>
#include <optional>

namespace vantrelle::firmware {

// A holder whose state the screen sets directly: one choice the user made.
template <typename State> class ChoiceCubit : public Cubit<State> {
public:
    explicit ChoiceCubit(State initial = State{}, QObject* parent = nullptr)
        : Cubit<State>(std::move(initial), parent) {}

    void select(State choice) { this->emitState(std::move(choice)); }
};

// The device to update, or none.
class UpdatableDeviceSelectCubit : public ChoiceCubit<std::optional<UpdatableDevice>> {
    Q_OBJECT
public:
    using ChoiceCubit::ChoiceCubit;
};

// Online release or local file; online first.
class UpdateModeCubit : public ChoiceCubit<UpdateMode> {
    Q_OBJECT
public:
    explicit UpdateModeCubit(QObject* parent = nullptr)
        : ChoiceCubit(UpdateMode::onlineVersion, parent) {}
};

// The path of the local image file, or none.
class LocalFileSelectCubit : public ChoiceCubit<std::optional<QString>> {
    Q_OBJECT
public:
    using ChoiceCubit::ChoiceCubit;
};

} // namespace vantrelle::firmware
