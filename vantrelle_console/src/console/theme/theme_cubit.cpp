/*
 * Keeps the theme brightness in a PersistedStore under kStoreKey, as a JSON object whose
 * "brightness" member is "light" or "dark". The state starts dark, and setBrightness emits each
 * new choice.
 */
#include "console/theme/theme_cubit.h"

#include <QJsonValue>

namespace vantrelle::console {

namespace {
const QString kBrightnessKey = QStringLiteral("brightness");
const QString kLight = QStringLiteral("light");
const QString kDark = QStringLiteral("dark");
} // namespace

ThemeCubit::ThemeCubit(std::shared_ptr<PersistedStore> store, QObject* parent)
    : PersistedCubit(ThemeState{ThemeBrightness::dark}, std::move(store),
                     QString::fromLatin1(kStoreKey), &ThemeCubit::fromJson, &ThemeCubit::toJson,
                     parent) {}

void ThemeCubit::setBrightness(ThemeBrightness brightness) {
    emitState(ThemeState{brightness});
}

// Only the exact strings "light" and "dark" are accepted. A missing member, another spelling such
// as "Dark", or a non-string value gives nullopt.
std::optional<ThemeState> ThemeCubit::fromJson(const QJsonObject& record) {
    const QJsonValue brightness = record.value(kBrightnessKey);
    if (brightness == QJsonValue(kLight))
        return ThemeState{ThemeBrightness::light};
    if (brightness == QJsonValue(kDark))
        return ThemeState{ThemeBrightness::dark};
    return std::nullopt;
}

// Any brightness other than light is written as "dark".
QJsonObject ThemeCubit::toJson(const ThemeState& state) {
    return QJsonObject{
        {kBrightnessKey, state.brightness == ThemeBrightness::light ? kLight : kDark}};
}

} // namespace vantrelle::console
