/*
 * Keeps the overlay service in step with what is wanted: the command-line address when one is
 * given, otherwise the stored settings. Every settings change runs apply, which restarts the
 * service only when the wanted address differs from the one last tried. It then reports Off,
 * Serving or Failure as state. The opened pad's device is passed to the service on each change,
 * and viewer counts refresh the Serving state while listening.
 */
#include "console/overlay/overlay_controller.h"

#include "console/app/opened_pad.h"
#include "console/overlay/overlay_settings_cubit.h"

namespace vantrelle::console {

OverlayController::OverlayController(OverlaySettingsCubit* settings, OpenedPad* openedPad,
                                     QObject* parent)
    : Cubit(OverlayOff{}, parent), m_settings(settings), m_openedPad(openedPad) {
    connect(m_settings, &CubitBase::stateChanged, this, &OverlayController::apply);
    connect(m_openedPad, &OpenedPad::changed, this,
            [this] { m_service.setDevice(m_openedPad->device()); });
    // What the feed reads of the pad tells its health too.
    connect(&m_service.feed(), &overlay::ArrowFeed::readingTaken, m_openedPad,
            &OpenedPad::reportReading);
    connect(&m_service, &overlay::OverlayService::clientCountChanged, this, [this](int viewers) {
        // Ignored after close or while not listening, so a count change cannot replace Off or
        // Failure with Serving.
        if (!isClosed() && m_service.isListening())
            emitState(OverlayServing{m_service.pageUrl(), viewers, !m_service.address().isLoopback()});
    });
    m_service.setDevice(m_openedPad->device());
    apply();
}

OverlayController::~OverlayController() {
    close();
}

void OverlayController::close() {
    m_service.stop();
    Cubit::close();
}

void OverlayController::serveForThisRun(const overlay::ListenAddress& address) {
    m_forThisRun = address;
    apply();
}

std::optional<overlay::ListenAddress> OverlayController::wanted() const {
    if (m_forThisRun)
        return m_forThisRun;
    const OverlaySettings& settings = m_settings->state();
    if (!settings.enabled)
        return std::nullopt;
    overlay::ListenAddress address;
    address.port = settings.port;
    return address;
}

void OverlayController::apply() {
    if (isClosed())
        return;
    const std::optional<overlay::ListenAddress> next = wanted();
    // An unchanged address, including one that just failed, is not tried again; a different port,
    // switch position or command-line address is needed to restart.
    if (next == m_tried)
        return;
    m_tried = next;
    m_service.stop();
    if (!next) {
        emitState(OverlayOff{});
        return;
    }
    if (m_service.start(*next))
        emitState(OverlayServing{m_service.pageUrl(), m_service.clientCount(),
                                 !m_service.address().isLoopback()});
    else
        emitState(OverlayFailure{m_service.errorString()});
}

} // namespace vantrelle::console
