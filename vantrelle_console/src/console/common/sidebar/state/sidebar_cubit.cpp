#include "console/common/sidebar/state/sidebar_cubit.h"

#include <QJsonValue>
#include <cmath>

namespace vantrelle::console {

namespace {
const QString kModeKey = QStringLiteral("mode");
const QString kWidthKey = QStringLiteral("width");
const QString kExpanded = QStringLiteral("expanded");
const QString kCollapsed = QStringLiteral("collapsed");
} // namespace

SidebarCubit::SidebarCubit(std::shared_ptr<PersistedStore> store, QObject* parent)
    : PersistedCubit(SidebarState{SidebarMode::expanded, kSidebarDefaultWidth}, std::move(store),
                     QString::fromLatin1(kStoreKey), &SidebarCubit::fromJson, &SidebarCubit::toJson,
                     parent) {}

void SidebarCubit::toggleSidebarMode() {
    if (state().mode == SidebarMode::expanded)
        collapseSidebar();
    else
        expandSidebar();
}

void SidebarCubit::collapseSidebar() {
    emitState(SidebarState{SidebarMode::collapsed, state().width});
}

void SidebarCubit::expandSidebar() {
    // A drag that collapsed the sidebar left it at the minimum; coming back at the minimum
    // would look like the sidebar barely opened.
    const double width = state().width == kSidebarMinWidth ? kSidebarDefaultWidth : state().width;
    emitState(SidebarState{SidebarMode::expanded, width});
}

void SidebarCubit::resize(double x) {
    // A pointer position is always a finite number; anything else would end up as the
    // sidebar's width and in the store.
    if (!std::isfinite(x))
        return;
    if (x > kSidebarMaxWidth)
        x = kSidebarMaxWidth;
    if (x < kSidebarMinWidth)
        emitState(SidebarState{SidebarMode::collapsed, kSidebarMinWidth});
    else
        emitState(SidebarState{SidebarMode::expanded, x});
}

double SidebarCubit::drawnWidth() const {
    return state().mode == SidebarMode::collapsed ? kSidebarCollapsedWidth : state().width;
}

namespace {
constexpr double kMaxStoredWidth = 100000;
} // namespace

std::optional<SidebarState> SidebarCubit::fromJson(const QJsonObject& record) {
    const QJsonValue mode = record.value(kModeKey);
    const QJsonValue width = record.value(kWidthKey);
    // A damaged file may hold any number, and the width is drawn in whole pixels:
    // converting one far outside int's range is undefined. A width a little outside the
    // sidebar's limits is kept until the next drag, as stored.
    if (!width.isDouble() || !(std::abs(width.toDouble()) <= kMaxStoredWidth))
        return std::nullopt;
    if (mode == QJsonValue(kExpanded))
        return SidebarState{SidebarMode::expanded, width.toDouble()};
    if (mode == QJsonValue(kCollapsed))
        return SidebarState{SidebarMode::collapsed, width.toDouble()};
    return std::nullopt;
}

QJsonObject SidebarCubit::toJson(const SidebarState& state) {
    return QJsonObject{
        {kModeKey, state.mode == SidebarMode::collapsed ? kCollapsed : kExpanded},
        {kWidthKey, state.width},
    };
}

} // namespace vantrelle::console
