#include "devices/repository/firmware_repository.h"

#include "devices/repository/https_get.h"
#include "vantrelle/core/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <array>

namespace vantrelle::devices {

namespace {

// The manifest's address has always had two slashes after the host; we keep it as
// published. (Qt 6.4's HTTP layer merges them on the wire; later Qt sends them as built.
// The raw host serves the manifest either way.)
QUrl manifestUrlOn(const QString& host) {
    return QUrl(QStringLiteral("https://") + host +
                QStringLiteral("//vantrelle-eu/vantrelle-firmwares/main/firmwares.json"));
}

// The path is the maker's text and is appended untouched: it names a file in their
// repository, and escaping or normalising it could name another one.
QString imageUrlOn(const QString& host, const QString& path) {
    return QStringLiteral("https://") + host +
           QStringLiteral("/vantrelle-eu/vantrelle-firmwares/main/") + path;
}

[[noreturn]] void invalid(const QString& where, const QString& problem) {
    throw FormatException(QStringLiteral("Invalid firmware manifest: %1 %2").arg(where, problem));
}

QString member(const QString& where, const QString& key) {
    return where.isEmpty() ? key : where + QLatin1Char('.') + key;
}

QString element(const QString& where, qsizetype index) {
    return QStringLiteral("%1[%2]").arg(where).arg(index);
}

QJsonValue required(const QJsonObject& object, const QString& where, const QString& key) {
    const auto found = object.constFind(key);
    if (found == object.constEnd())
        invalid(member(where, key), QStringLiteral("is missing"));
    return *found;
}

QJsonObject asObject(const QJsonValue& value, const QString& where) {
    if (!value.isObject())
        invalid(where, QStringLiteral("must be an object"));
    return value.toObject();
}

QJsonArray requiredArray(const QJsonObject& object, const QString& where, const QString& key) {
    const QJsonValue value = required(object, where, key);
    if (!value.isArray())
        invalid(member(where, key), QStringLiteral("must be an array"));
    return value.toArray();
}

QString requiredString(const QJsonObject& object, const QString& where, const QString& key) {
    const QJsonValue value = required(object, where, key);
    if (!value.isString())
        invalid(member(where, key), QStringLiteral("must be a string"));
    return value.toString();
}

qint64 requiredInteger(const QJsonObject& object, const QString& where, const QString& key) {
    const QJsonValue value = required(object, where, key);
    // JSON has one number type; Qt's parser keeps whole numbers as integers, so a size of
    // 12.5 is refused here while 12 (or 12.0, which Qt cannot tell from 12) is taken.
    if (!value.isDouble() || value.toVariant().typeId() != QMetaType::LongLong)
        invalid(member(where, key), QStringLiteral("must be an integer"));
    return value.toInteger();
}

void requireBool(const QJsonObject& object, const QString& where, const QString& key) {
    if (!required(object, where, key).isBool())
        invalid(member(where, key), QStringLiteral("must be a boolean"));
}

int versionPiece(const QString& piece) {
    bool digitsOnly = !piece.isEmpty();
    for (const QChar c : piece)
        digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    bool fits = false;
    const int number = digitsOnly ? piece.toInt(&fits) : 0;
    return fits ? number : -1;
}

// major, minor, patch; anything after the third piece is a build detail we do not use.
std::array<int, 3> parseVersion(const QString& text, const QString& where) {
    const QStringList pieces = text.split(QLatin1Char('.'));
    std::array<int, 3> numbers{};
    for (qsizetype i = 0; i < qsizetype(numbers.size()); ++i) {
        numbers[i] = i < pieces.size() ? versionPiece(pieces[i]) : -1;
        if (numbers[i] < 0)
            invalid(where, QStringLiteral("\"%1\" is not a major.minor.patch version").arg(text));
    }
    return numbers;
}

// The records below check the manifest while it is read. They check the JSON of
// everything the maker publishes, also the parts we drop, so that a broken manifest is
// noticed at once rather than when the console starts to use the part that is broken.
namespace manifest {

struct Firmware {
    QString version;
    QString path;
    qint64 size;
    QString md5;
    // Where the record sits in the manifest, for messages about it after reading.
    QString where;

    static Firmware fromJson(const QJsonValue& json, const QString& where) {
        const QJsonObject object = asObject(json, where);
        const QString version = requiredString(object, where, QStringLiteral("version"));
        const QString path = requiredString(object, where, QStringLiteral("path"));
        const qint64 size = requiredInteger(object, where, QStringLiteral("size"));
        const QString md5 = requiredString(object, where, QStringLiteral("md5"));
        // The console decides the latest release itself; the flag only has to be there.
        requireBool(object, where, QStringLiteral("latest"));
        return Firmware{version, path, size, md5, where};
    }
};

QList<Firmware> firmwareList(const QJsonObject& object, const QString& where, const QString& key) {
    const QJsonArray array = requiredArray(object, where, key);
    QList<Firmware> list;
    for (qsizetype i = 0; i < array.size(); ++i)
        list.append(Firmware::fromJson(array[i], element(member(where, key), i)));
    return list;
}

struct NumberedRelease {
    std::array<int, 3> number;
    Firmware firmware;
};

struct Firmwares {
    // In the maker's order.
    QList<Firmware> releases;

    static Firmwares fromJson(const QJsonValue& json, const QString& where) {
        const QJsonObject object = asObject(json, where);
        Firmwares firmwares{firmwareList(object, where, QStringLiteral("releases"))};
        // Experimental images are never offered; they are only checked.
        firmwareList(object, where, QStringLiteral("experimental"));
        return firmwares;
    }

    // Newest first by number: text order would put 1.9.0 above 1.10.0 and offer a
    // downgrade as the latest release. Equal numbers keep the maker's order. Version texts
    // are read only for the devices we offer, so another product's numbering scheme can
    // never break our catalogue.
    QList<NumberedRelease> newestFirst() const {
        QList<NumberedRelease> numbered;
        for (const Firmware& release : releases)
            numbered.append(NumberedRelease{
                parseVersion(release.version, member(release.where, QStringLiteral("version"))),
                release});
        std::stable_sort(
            numbered.begin(), numbered.end(),
            [](const NumberedRelease& a, const NumberedRelease& b) { return a.number > b.number; });
        return numbered;
    }
};

struct Device {
    QString id;
    Firmwares firmwares;

    static Device fromJson(const QJsonValue& json, const QString& where) {
        const QJsonObject object = asObject(json, where);
        const QString id = requiredString(object, where, QStringLiteral("id"));
        requiredString(object, where, QStringLiteral("name"));
        const QString key = QStringLiteral("firmwares");
        return Device{id, Firmwares::fromJson(required(object, where, key), member(where, key))};
    }
};

QList<Device> parse(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw FormatException(QStringLiteral("The firmware manifest is not JSON: %1 at offset %2")
                                  .arg(error.errorString(), QString::number(error.offset)));
    if (!document.isObject())
        invalid(QStringLiteral("the top level"), QStringLiteral("must be an object"));
    const QString key = QStringLiteral("devices");
    const QJsonArray array = requiredArray(document.object(), QString(), key);
    QList<Device> devices;
    for (qsizetype i = 0; i < array.size(); ++i)
        devices.append(Device::fromJson(array[i], element(key, i)));
    return devices;
}

} // namespace manifest

std::optional<DeviceType> knownDeviceType(const QString& id) {
    if (id == QLatin1String("stepbox"))
        return DeviceType::stepbox;
    return std::nullopt;
}

} // namespace

QList<OnlineVersion> readFirmwareManifest(const QString& text, const QString& host) {
    QList<OnlineVersion> versions;
    for (const manifest::Device& device : manifest::parse(text)) {
        const std::optional<DeviceType> type = knownDeviceType(device.id);
        if (!type)
            continue;
        const QList<manifest::NumberedRelease> releases = device.firmwares.newestFirst();
        for (qsizetype j = 0; j < releases.size(); ++j) {
            const auto& [number, release] = releases[j];
            versions.append(OnlineVersion(number[0], number[1], number[2], *type,
                                          imageUrlOn(host, release.path), j == 0, release.size,
                                          release.md5));
        }
    }
    return versions;
}

namespace {

// Free coroutines taking everything by value: the repository may be gone before they end.
QCoro::Task<QList<OnlineVersion>> fetchOnlineVersions(QUrl url, QString host,
                                                      QSslConfiguration tls) {
    const HttpResponse response =
        co_await httpsGet(url, std::move(tls), FirmwareRepository::maxManifestBytes);
    if (response.statusCode != 200) {
        const QString reason =
            response.reasonPhrase.isEmpty() ? QStringLiteral("null") : response.reasonPhrase;
        throw GenericException(QStringLiteral("Failed to load online versions (%1: %2)")
                                   .arg(QString::number(response.statusCode), reason));
    }

    co_return readFirmwareManifest(response.text(), host);
}

QCoro::Task<std::optional<OnlineVersion>> firstLatest(QCoro::Task<QList<OnlineVersion>> all,
                                                      DeviceType type) {
    const QList<OnlineVersion> versions = co_await std::move(all);
    for (const OnlineVersion& version : versions) {
        if (version.deviceType == type && version.isLatest)
            co_return version;
    }
    co_return std::nullopt;
}

QCoro::Task<QList<OnlineVersion>> onlyLatest(QCoro::Task<QList<OnlineVersion>> all) {
    QList<OnlineVersion> versions = co_await std::move(all);
    versions.removeIf([](const OnlineVersion& version) { return !version.isLatest; });
    co_return versions;
}

} // namespace

// The system's certificates are read on the first call, not here: loading them is a good
// part of the program's start-up, and the catalogue is asked only once a card shows.
// The environment variable of the build setting's name replaces the host at run time, so
// that tests of the whole programs never reach the real catalogue.
FirmwareRepository::FirmwareRepository()
    : m_host(qEnvironmentVariableIsEmpty("VANTRELLE_MANIFEST_HOST")
                 ? QStringLiteral(VANTRELLE_MANIFEST_HOST)
                 : qEnvironmentVariable("VANTRELLE_MANIFEST_HOST")) {}

FirmwareRepository::FirmwareRepository(QString host, QSslConfiguration tls)
    : m_host(std::move(host)), m_tls(std::move(tls)) {}

QCoro::Task<QList<OnlineVersion>> FirmwareRepository::getOnlineVersions() const {
    return fetchOnlineVersions(manifestUri(), m_host,
                               m_tls ? *m_tls : QSslConfiguration::defaultConfiguration());
}

QCoro::Task<std::optional<OnlineVersion>>
FirmwareRepository::getLatestVersion(DeviceType type) const {
    return firstLatest(getOnlineVersions(), type);
}

QCoro::Task<QList<OnlineVersion>> FirmwareRepository::getLatestVersions() const {
    return onlyLatest(getOnlineVersions());
}

QUrl FirmwareRepository::manifestUri() const {
    return manifestUrlOn(m_host);
}

} // namespace vantrelle::devices
