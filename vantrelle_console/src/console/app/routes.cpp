/*
 * Maps location strings to a shell and a screen through a fixed table of path patterns, and builds
 * locations back from named routes. match() normalises the text, splits it into segments and tries
 * each pattern in table order, decoding the parameter segments. A hit is rebuilt by build() into a
 * canonical location. locationFor() checks its parameters before building, and go() stores a match
 * and signals only when it differs from the current one, so two spellings of the same place cause
 * no reload.
 */
#include "console/app/routes.h"

#include "vantrelle/core/errors.h"

#include <QStringList>
#include <QUrl>
#include <array>

namespace vantrelle::console {

namespace {

struct Route {
    QLatin1StringView path; // segments starting with ':' are parameters
    QLatin1StringView name; // empty: reached by path only
    Shell shell;
    Screen screen;
};

using namespace Qt::Literals::StringLiterals;

// Tried in this order by match(). Only the five device routes have names, so locationFor() can
// reach just those.
const std::array kRoutes{
    Route{"/device_list"_L1, {}, Shell::home, Screen::deviceList},
    Route{"/firmware"_L1, {}, Shell::home, Screen::firmware},
    Route{"/settings"_L1, {}, Shell::home, Screen::settings},
    Route{"/device/stepbox/:deviceId/general"_L1, "/device/stepbox/general"_L1, Shell::device,
          Screen::deviceGeneral},
    Route{"/device/stepbox/:deviceId/sensors"_L1, "/device/stepbox/sensors"_L1, Shell::device,
          Screen::deviceSensors},
    Route{"/device/stepbox/:deviceId/lighting"_L1, "/device/stepbox/lighting"_L1, Shell::device,
          Screen::deviceLighting},
    Route{"/device/stepbox/:deviceId/mapping"_L1, "/device/stepbox/mapping"_L1, Shell::device,
          Screen::deviceMapping},
    Route{"/device/stepbox/:deviceId/settings"_L1, "/device/stepbox/settings"_L1, Shell::device,
          Screen::deviceSettings},
};

const QString kDeviceIdParam = u"deviceId"_s;

// Drops empty parts, so "/device_list" gives one segment. It is applied only to the table's
// patterns, not to locations being matched.
QStringList segmentsOf(QLatin1StringView path) {
    return QString(path).split(u'/', Qt::SkipEmptyParts);
}

// One path segment: everything but unreserved characters and the two harmless ':' and '@'
// (readable "tcp:127.0.0.1:5555") is escaped, '/' above all, since serial port names on
// Linux are paths.
QString encodeSegment(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value, ":@"));
}

// The location of `route` with `params` filled in; nullopt when a parameter is missing.
std::optional<QString> build(const Route& route, const QMap<QString, QString>& params) {
    QString location;
    for (const QString& segment : segmentsOf(route.path)) {
        location += u'/';
        // Example: pattern "/device/stepbox/:deviceId/general" with deviceId "COM7" gives
        // "/device/stepbox/COM7/general".
        if (segment.startsWith(u':')) {
            const QString value = params.value(segment.mid(1));
            // A missing key and an empty value look alike here, because QMap::value returns an
            // empty string for both.
            if (value.isEmpty())
                return std::nullopt;
            location += encodeSegment(value);
        } else {
            location += segment;
        }
    }
    return location;
}

} // namespace

// m_current starts at the initial location's match. No locationChanged is emitted for it, so a
// view reads current() when it starts.
Router::Router(QObject* parent)
    : QObject(parent), m_current(match(QString::fromLatin1(kInitialLocation))) {}

RouteMatch Router::match(const QString& location) {
    // The error match keeps the location exactly as given, query included, for the error page.
    const RouteMatch error{location, std::nullopt, std::nullopt, {}};

    QString path = location;
    // Cuts at the first '?' or '#'. A '?' inside a device id arrives as %3F, so it is not taken
    // for a query.
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i] == u'?' || path[i] == u'#') {
            path.truncate(i);
            break;
        }
    }
    // Checked after the cut, so "?x" and "/#top" also land on the initial location.
    if (path.isEmpty() || path == u"/")
        path = QString::fromLatin1(kInitialLocation);
    if (!path.startsWith(u'/'))
        return error;
    // Only one slash goes: "/settings//" becomes "/settings/", whose empty last segment then
    // matches nothing.
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);

    // Empty segments are kept so that "//settings" or "/device/stepbox//general" match
    // nothing rather than something.
    const QStringList segments = path.mid(1).split(u'/');
    for (const Route& route : kRoutes) {
        const QStringList pattern = segmentsOf(route.path);
        if (pattern.size() != segments.size())
            continue;
        QMap<QString, QString> params;
        bool matches = true;
        for (qsizetype i = 0; i < pattern.size() && matches; ++i) {
            if (pattern[i].startsWith(u':')) {
                // Decoded from UTF-8 bytes: "COM%37" gives "COM7", and "%2Fdev%2FttyUSB0" gives
                // "/dev/ttyUSB0".
                const QString value = QUrl::fromPercentEncoding(segments[i].toUtf8());
                params.insert(pattern[i].mid(1), value);
                // A segment that decodes to nothing fails the route. Every parameter of a match is
                // therefore non-empty, which keeps build() below from returning nullopt.
                matches = !value.isEmpty();
            } else {
                matches = pattern[i] == segments[i];
            }
        }
        if (!matches)
            continue;
        // Rebuilt rather than returned as typed. For example, "/device/stepbox/COM%37/general/"
        // yields the location "/device/stepbox/COM7/general", equal to the plain spelling.
        return RouteMatch{*build(route, params), route.shell, route.screen,
                          params.value(kDeviceIdParam)};
    }
    return error;
}

QString Router::locationFor(const QString& name, const QMap<QString, QString>& params) {
    for (const Route& route : kRoutes) {
        // Unnamed routes are skipped, so an empty name matches no route.
        if (route.name.isEmpty() || route.name != name)
            continue;
        const QStringList pattern = segmentsOf(route.path);
        // Every given key must be a parameter of the route. An extra key throws rather than being
        // ignored.
        for (auto it = params.begin(); it != params.end(); ++it) {
            if (!pattern.contains(u':' + it.key()))
                throw ArgumentError(u"params"_s, u"route %1 has no parameter"_s.arg(name),
                                    it.key());
        }
        if (const std::optional<QString> location = build(route, params))
            return *location;
        // Reached only when a parameter is missing or empty. The device routes' one parameter is
        // deviceId, hence the message.
        throw ArgumentError(u"params"_s, u"route %1 needs a non-empty deviceId"_s.arg(name),
                            params.value(kDeviceIdParam));
    }
    throw ArgumentError(u"name"_s, u"no route has this name"_s, name);
}

void Router::go(const QString& location) {
    RouteMatch next = match(location);
    // Compares all four fields, the canonical location included, so "/settings/" after "/settings"
    // changes nothing.
    if (next == m_current)
        return;
    m_current = std::move(next);
    Q_EMIT locationChanged();
}

void Router::goNamed(const QString& name, const QMap<QString, QString>& params) {
    // When the name or the parameters are wrong, locationFor() throws before anything changes.
    go(locationFor(name, params));
}

} // namespace vantrelle::console
