#pragma once

#include <QString>
#include <functional>

namespace vantrelle::console {

// One row of a sidebar: a Material icon name, a label and what a tap does.
struct SidebarItem {
    QString icon;
    QString label;
    bool selected = false;
    std::function<void()> action;
};

} // namespace vantrelle::console
