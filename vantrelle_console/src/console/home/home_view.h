#pragma once

#include "console/app/view/shell_view.h"

namespace vantrelle::console {

// The home shell: the sidebar on the left and the routed page filling the rest.
class HomeView : public ShellView {
    Q_OBJECT
public:
    explicit HomeView(QWidget* parent);

    // Opens the maker's website in the default browser; false when that failed.
    static bool openWebsite();

protected:
    void updateSidebar(const QString& location) override;
};

} // namespace vantrelle::console
