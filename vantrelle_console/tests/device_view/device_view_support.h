#pragma once

#include "console/common/elements/toasts.h"
#include "console/common/provider.h"
#include "console/device/stepbox/elements/device_menu_bar.h"
#include "console/device/stepbox/state/pending_changes_cubit.h"
#include "console/device/stepbox/view/device_view.h"
#include "loopback_devices.h"
#include "run_task.h"
#include "shell_fixture.h"
#include "sim/pad_server.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace vantrelle::console::testing {

// The application root over one virtual pad, with that pad opened on `screen`.
struct OpenedPadApp {
    explicit OpenedPadApp(QList<devices::OnlineVersion> latest = {}, sim::PadConfig config = {})
        : server(std::move(config)), listening(server.listen(QHostAddress::LocalHost, 0)),
          app(devices::testing::loopbackDeviceManager({server.serverPort()}),
              std::make_shared<CannedRepository>(std::move(latest))) {}

    QString id() const { return QStringLiteral("tcp:127.0.0.1:%1").arg(server.serverPort()); }
    QString location(const QString& page) const {
        return Router::locationFor(QStringLiteral("/device/stepbox/") + page,
                                   {{QStringLiteral("deviceId"), id()}});
    }
    DeviceView* frame() const { return qobject_cast<DeviceView*>(app.view->shell()); }
    DeviceConnectedView* connected() const { return frame() ? frame()->connectedView() : nullptr; }
    DeviceMenuBar* menuBar() const { return connected() ? connected()->menuBar() : nullptr; }
    PendingChangesCubit& pending() const { return *connected()->pendingChanges(); }
    devices::StepboxDevicePtr device() const { return lookup<devices::StepboxDevice>(connected()); }

    // Opens the pad on `page` and waits for the connected frame.
    bool open(const QString& page = QStringLiteral("general")) {
        app.router().go(location(page));
        return vantrelle::testing::spinUntil([&] { return connected() && frame()->page(); });
    }
    bool atDeviceList() { return app.router().current().location == QStringLiteral("/device_list"); }

    sim::PadServer server;
    bool listening;
    ShellFixture app;
};

// Waits until the pad has received `count` more commands of the kind `command` (by
// default the opened frame's poll of its pending changes, every 500 ms). The console
// speaks to a pad over one connection in order, so whatever it sent before the second of
// them has reached the pad by then: "nothing was sent" is known, not hoped for after a
// sleep.
inline bool padPolled(sim::PadServer& server, int count = 2,
                      sim::PadCommand command = sim::PadCommand::getPendingChanges) {
    int seen = 0;
    QObject context;
    QObject::connect(&server, &sim::PadServer::commandReceived, &context, [&](quint8 received) {
        seen += received == static_cast<quint8>(command);
    });
    return vantrelle::testing::spinUntil([&] { return seen >= count; });
}

template <typename T> T* visibleTopLevel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

inline QStringList toastTitles(QWidget* anyWidget) {
    QStringList titles;
    for (QWidget* toast : Toasts::open(anyWidget))
        titles << toast->accessibleName();
    return titles;
}

// Types `text` as key presses carrying the characters, accented ones included (QTest's
// key clicks know only ASCII).
inline void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

inline void click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace vantrelle::console::testing
