/*
 * Ties the arrow feed to one overlay server at a time. start replaces any running server, forwards
 * each frameReady to broadcast, and runs the feed only while clientCountChanged reports viewers.
 * stop destroys the server and stops the feed, and the accessors answer with defaults while
 * nothing is serving.
 */
#include "overlay/overlay_service.h"

#include "vantrelle/core/log.h"

namespace vantrelle::overlay {

OverlayService::OverlayService(QObject* parent) : QObject(parent) {}

OverlayService::OverlayService(const OverlayTimeouts& timeouts, QObject* parent)
    : QObject(parent), m_timeouts(timeouts) {}

OverlayService::~OverlayService() {
    stop();
}

bool OverlayService::start(const ListenAddress& address) {
    // Whatever was serving is stopped first, so after a failed start nothing listens.
    stop();
    auto server = std::make_unique<OverlayServer>(m_timeouts);
    if (!server->listen(address)) {
        m_error = server->errorString();
        logLine(QStringLiteral("The stream overlay could not start. ") + m_error);
        return false;
    }
    m_error.clear();
    // The check uses the requested address, while the warning shows the server's own address,
    // which carries the port actually bound.
    if (!address.isLoopback())
        logLine(exposedAddressWarning(server->address()));
    connect(&m_feed, &ArrowFeed::frameReady, server.get(), &OverlayServer::broadcast);
    connect(server.get(), &OverlayServer::clientCountChanged, this, [this](int count) {
        m_feed.setRunning(count > 0);
        emit clientCountChanged(count);
    });
    // Seeds the server with the current frame, so the first viewer receives it at once.
    server->broadcast(m_feed.currentFrame());
    m_server = std::move(server);
    logLine(QStringLiteral("Stream overlay at %1").arg(m_server->pageUrl()));
    return true;
}

void OverlayService::stop() {
    if (!m_server)
        return;
    // The server's destructor disconnects its viewers without signalling, so the drop to zero is
    // emitted here instead.
    const bool hadClients = m_server->clientCount() > 0;
    m_server.reset();
    m_feed.setRunning(false);
    logLine(QStringLiteral("Stream overlay stopped"));
    if (hadClients)
        emit clientCountChanged(0);
}

QString OverlayService::pageUrl() const {
    return m_server ? m_server->pageUrl() : QString();
}

ListenAddress OverlayService::address() const {
    return m_server ? m_server->address() : ListenAddress{};
}

int OverlayService::clientCount() const {
    return m_server ? m_server->clientCount() : 0;
}

void OverlayService::setDevice(devices::StepboxDevicePtr device) {
    m_feed.setDevice(std::move(device));
}

QString exposedAddressWarning(const ListenAddress& address) {
    return QStringLiteral("Warning: the stream overlay listens on %1, which other machines may "
                          "reach: anyone who can reach it sees the pad's arrows.")
        .arg(address.toString());
}

} // namespace vantrelle::overlay
