#pragma once

#include "console/common/persisted_cubit.h"

#include <QJsonObject>
#include <memory>
#include <optional>

namespace vantrelle::console {

enum class ThemeBrightness { light, dark };

struct ThemeState {
    ThemeBrightness brightness = ThemeBrightness::dark;

    bool operator==(const ThemeState&) const = default;
};

// The process-wide theme brightness: the stored record (dark when there is none), changed
// from the settings page.
class ThemeCubit : public PersistedCubit<ThemeState> {
    Q_OBJECT
public:
    static constexpr auto kStoreKey = "ThemeCubit";

    explicit ThemeCubit(std::shared_ptr<PersistedStore> store, QObject* parent = nullptr);

    void setBrightness(ThemeBrightness brightness);

private:
    static std::optional<ThemeState> fromJson(const QJsonObject& record);
    static QJsonObject toJson(const ThemeState& state);
};

} // namespace vantrelle::console
