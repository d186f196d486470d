#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <optional>

namespace vantrelle::console {

// The shell frame a page is shown in; both sit inside the window's root frame.
enum class Shell { home, device };

enum class Screen {
    deviceList,
    firmware,
    settings,
    deviceGeneral,
    deviceSensors,
    deviceLighting,
    deviceMapping,
    deviceSettings,
};

// What stands at a location. A location no route matches is an error match: no shell, no
// screen, and the location as given, for the error page.
struct RouteMatch {
    QString location;
    std::optional<Shell> shell;
    std::optional<Screen> screen;
    // The device routes' parameter, percent-decoded; empty elsewhere.
    QString deviceId;

    bool isError() const { return !screen.has_value(); }
    bool operator==(const RouteMatch&) const = default;
};

// The application's map: which screen stands at which location, and the one current
// location. Navigation replaces the current location; nothing is stacked.
//
// Matching is exact and case-sensitive, with two allowances: "/" (and "") is the initial
// location, and one trailing slash is ignored ("/settings/" is "/settings"). A query or
// fragment is ignored. The device id travels percent-encoded in one path segment, so ids
// with '/' or '?' survive; a match carries it decoded and the canonical location.
class Router : public QObject {
    Q_OBJECT
public:
    static constexpr auto kInitialLocation = "/device_list";

    explicit Router(QObject* parent = nullptr);

    static RouteMatch match(const QString& location);
    // The location of a named route, e.g. ("/device/stepbox/general", {"deviceId": "COM7"}).
    // An unknown name or a missing, empty or unknown parameter is a programming error
    // (ArgumentError, a std::invalid_argument).
    static QString locationFor(const QString& name, const QMap<QString, QString>& params);

    const RouteMatch& current() const { return m_current; }

    // Replaces the current location. Emits locationChanged() unless the match is the
    // current one (going where we are keeps the page and its state).
    void go(const QString& location);
    void goNamed(const QString& name, const QMap<QString, QString>& params);

signals:
    void locationChanged();

private:
    RouteMatch m_current;
};

} // namespace vantrelle::console
