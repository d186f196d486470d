#pragma once

#include "console/common/persisted_cubit.h"

#include <QJsonObject>
#include <memory>
#include <optional>

namespace vantrelle::console {

enum class SidebarMode { expanded, collapsed };

struct SidebarState {
    SidebarMode mode = SidebarMode::expanded;
    // The expanded width in logical pixels; kept while collapsed so that expanding again
    // restores it.
    double width = 200;

    bool operator==(const SidebarState&) const = default;
};

inline constexpr double kSidebarDefaultWidth = 200;
inline constexpr double kSidebarMinWidth = 100;
inline constexpr double kSidebarMaxWidth = 300;
inline constexpr double kSidebarCollapsedWidth = 64;

// The sidebar's mode and width, shared through the store by every sidebar (home and
// device screens) and kept across runs.
class SidebarCubit : public PersistedCubit<SidebarState> {
    Q_OBJECT
public:
    static constexpr auto kStoreKey = "SidebarCubit";

    explicit SidebarCubit(std::shared_ptr<PersistedStore> store, QObject* parent = nullptr);

    void toggleSidebarMode();
    void collapseSidebar();
    void expandSidebar();
    // Follows a drag of the sidebar's edge: x is the pointer's horizontal position in the
    // window. Left of the minimum width the sidebar collapses.
    void resize(double x);

    // The width the sidebar takes on screen.
    double drawnWidth() const;

private:
    static std::optional<SidebarState> fromJson(const QJsonObject& record);
    static QJsonObject toJson(const SidebarState& state);
};

} // namespace vantrelle::console
