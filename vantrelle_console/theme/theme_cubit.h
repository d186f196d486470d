#pragma once

#include "common/persisted_cubit.h"

#include <QJsonObject>
#include <memory>
#include <optional>

namespace vantrelle::console {

enum class ThemeBrightness { light, dark };

struct ThemeState {
    ThemeBrightness brightness = ThemeBrightness::dark;

    bool operator==(const ThemeState&) const = default;
};

// The process-wide theme brightness. Nothing in the program changes it; it comes only
// from the stored record (dark when there is none).
class ThemeCubit : public PersistedCubit<ThemeState> {
    Q_OBJECT
public:
    static constexpr auto kStoreKey = "ThemeCubit";

    explicit ThemeCubit(std::shared_ptr<PersistedStore> store, QObject* parent = nullptr);

private:
    static std::optional<ThemeState> fromJson(const QJsonObject& record);
    static QJsonObject toJson(const ThemeState& state);
};

} // namespace vantrelle::console
