#pragma once

#include "devices/stepbox/stepbox_device.h"
#include "overlay/arrow_feed.h"
#include "overlay/listen_address.h"
#include "overlay/overlay_server.h"

#include <QObject>
#include <memory>

namespace vantrelle::overlay {

// The stream overlay of one program: the server and the feed of the pad that is open.
// The pad is read only while a viewer is connected.
class OverlayService : public QObject {
    Q_OBJECT
public:
    explicit OverlayService(QObject* parent = nullptr);
    // With other waits on clients than the usual ones (tests make them short).
    explicit OverlayService(const OverlayTimeouts& timeouts, QObject* parent = nullptr);
    ~OverlayService() override;

    // Starts serving; false with errorString() when the address cannot be had. An address
    // other machines can reach is logged as such.
    bool start(const ListenAddress& address);
    // Stops serving: viewers are disconnected and the pad is no longer read.
    void stop();
    bool isListening() const { return m_server != nullptr; }
    QString errorString() const { return m_error; }
    QString pageUrl() const;
    ListenAddress address() const;
    int clientCount() const;

    // The pad whose arrows are shown; null when none is open.
    void setDevice(devices::StepboxDevicePtr device);
    ArrowFeed& feed() { return m_feed; }

signals:
    void clientCountChanged(int count);

private:
    ArrowFeed m_feed;
    OverlayTimeouts m_timeouts;
    std::unique_ptr<OverlayServer> m_server;
    QString m_error;
};

// The warning for an address other machines can reach.
QString exposedAddressWarning(const ListenAddress& address);

} // namespace vantrelle::overlay
