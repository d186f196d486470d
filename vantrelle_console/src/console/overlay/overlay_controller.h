#pragma once

#include "console/common/cubit.h"
#include "overlay/listen_address.h"
#include "overlay/overlay_service.h"

#include <QString>
#include <optional>
#include <variant>

namespace vantrelle::console {

class OpenedPad;
class OverlaySettingsCubit;

struct OverlayOff {
    bool operator==(const OverlayOff&) const = default;
};
struct OverlayServing {
    QString pageUrl;
    int viewers = 0;
    // Other machines can reach it (an address given on the command line).
    bool exposed = false;
    bool operator==(const OverlayServing&) const = default;
};
struct OverlayFailure {
    QString message;
    bool operator==(const OverlayFailure&) const = default;
};

using OverlayState = std::variant<OverlayOff, OverlayServing, OverlayFailure>;

// The console's stream overlay: served while the settings say so (or the command line
// asks for it), showing the pad whose frame is open.
class OverlayController : public Cubit<OverlayState> {
    Q_OBJECT
public:
    OverlayController(OverlaySettingsCubit* settings, OpenedPad* openedPad,
                      QObject* parent = nullptr);
    ~OverlayController() override;

    // Serves on `address` for this run, whatever the stored settings say.
    void serveForThisRun(const overlay::ListenAddress& address);
    // Whether the command line chose the address, so the stored settings wait for the
    // next run.
    bool servesForThisRun() const { return m_forThisRun.has_value(); }

    void close() override;

private:
    void apply();
    std::optional<overlay::ListenAddress> wanted() const;

    OverlaySettingsCubit* m_settings;
    OpenedPad* m_openedPad;
    overlay::OverlayService m_service;
    std::optional<overlay::ListenAddress> m_forThisRun;
    // What the service was last started on, successfully or not.
    std::optional<overlay::ListenAddress> m_tried;
};

} // namespace vantrelle::console
