#pragma once

#include <QJsonObject>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace vantrelle::console {

class PersistedStore;

// Where the window stood when it was last seen, kept in the persisted store under
// kWindowPlacementKey: the screen it was on, its normal (not maximised) frame in desktop
// coordinates, and whether it was maximised.
struct WindowPlacement {
    QString screen;
    QRect geometry;
    bool maximized = false;
    bool operator==(const WindowPlacement&) const = default;
};

inline constexpr auto kWindowPlacementKey = "WindowPlacement";

QJsonObject toJson(const WindowPlacement& placement);
// nullopt when the record is not one (a key missing, a value of the wrong kind, an
// empty frame).
std::optional<WindowPlacement> windowPlacementFromJson(const QJsonObject& record);

// One screen as the placement sees it: its name and the part windows may cover.
struct ScreenArea {
    QString name;
    QRect available;
};

// Where the window opens. On the screen it was closed on, at its old size and place,
// moved and shrunk only as far as it takes to lie within that screen. When nothing was
// saved, or that screen is gone, it opens centred on `fallback`: at the default size, or
// at its saved size when there is one. Never smaller than `minimumSize`.
WindowPlacement placeWindow(const std::optional<WindowPlacement>& saved,
                            const std::vector<ScreenArea>& screens, const ScreenArea& fallback,
                            QSize defaultSize, QSize minimumSize);

// Gives the hidden `window` its place from the store (or `defaultSize`, centred), shows
// it (maximised when it was), and from then on keeps its placement in the store.
void showWindowWhereItWas(QWidget& window, const std::shared_ptr<PersistedStore>& store,
                          QSize defaultSize);

} // namespace vantrelle::console
