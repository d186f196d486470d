/*
 * Exercises FirmwareRepository against a local HTTPS server that serves canned responses. The
 * helpers at the top build manifest JSON from release and device fragments. The fixture makes one
 * throwaway certificate for the whole suite and starts a fresh server for each test. Each test
 * serves a body, runs a repository call to completion with runTask, and checks either the versions
 * returned or the text of the RecoverableError raised. The cases cover which entries are kept and
 * in what order, latest flags, schema checks, HTTP status, charset decoding, the size limit,
 * transport and certificate failures, and calls that outlive their repository.
 */
#include "local_https_server.h"
#include "local_ports.h"
#include "network_threads.h"
#include "devices/repository/firmware_repository.h"
#include "run_task.h"
#include "vantrelle/core/errors.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

using namespace vantrelle;
using namespace vantrelle::devices;
using ::testing::AnyOf;
using ::testing::StrEq;
using vantrelle::testing::LocalHttpsServer;
using vantrelle::testing::runTask;
using vantrelle::testing::ThrowAwayCertificate;

namespace {

// Default content type for served bodies. Naming UTF-8 matters, because
// DecodesTheBodyInTheCharsetItNames shows that a body with no charset is read as Latin-1.
const QByteArray kJson = "application/json; charset=utf-8";

// Built by plain concatenation, so arguments go in unescaped and tests can splice raw text such as
// "1.x.3" or a non-UTF-8 byte. The path follows the version, so release("1.4.0") points at
// fw/stepbox-1.4.0.bin. latest is always false, which shows that the repository sets isLatest
// itself.
QByteArray release(const QByteArray& version,
                   const QByteArray& md5 = "d41d8cd98f00b204e9800998ecf8427e") {
    return R"({"version": ")" + version + R"(", "path": "fw/stepbox-)" + version +
           R"(.bin", "size": 1024, "md5": ")" + md5 + R"(", "latest": false})";
}

// Fragments are joined with ", ", so an empty list gives an empty JSON array and experimental is
// still present; the schema test shows that leaving it out is an error.
QByteArray device(const QByteArray& id, const QList<QByteArray>& releases,
                  const QList<QByteArray>& experimental = {}) {
    return R"({"id": ")" + id + R"(", "name": "Pad", "firmwares": {"releases": [)" +
           releases.join(", ") + R"(], "experimental": [)" + experimental.join(", ") + "]}}";
}

QByteArray manifest(const QList<QByteArray>& devices) {
    return R"({"devices": [)" + devices.join(", ") + "]}";
}

// One line per version: enough to see order, flags and the image address in a failure.
QStringList describe(const QList<OnlineVersion>& versions) {
    QStringList lines;
    for (const OnlineVersion& v : versions)
        lines << QStringLiteral("%1 %2%3").arg(toString(v.deviceType), v.toString(),
                                               v.isLatest ? QStringLiteral(" latest") : QString());
    return lines;
}

// Compact form for ordering checks: the version text with a trailing "*" when isLatest, e.g.
// {"1.10.0*", "1.9.0"}.
QStringList versionsOf(const QList<OnlineVersion>& versions) {
    QStringList texts;
    for (const OnlineVersion& v : versions)
        texts << v.toString() + (v.isLatest ? QStringLiteral("*") : QString());
    return texts;
}

} // namespace

class FirmwareRepositoryTest : public ::testing::Test {
protected:
    // A failure is stored in identityError rather than asserted here, so that each test's SetUp
    // reports it.
    static void SetUpTestSuite() {
        QString error;
        identity = ThrowAwayCertificate::make(&error);
        identityError = error;
    }
    static void TearDownTestSuite() { identity.reset(); }

    void SetUp() override {
        ASSERT_TRUE(identity) << identityError.toStdString();
        // A fresh server per test, so the request lines counted in one test never include another
        // test's.
        server = std::make_unique<LocalHttpsServer>(*identity);
    }

    void TearDown() override {
        server.reset();
        // Replies and their managers go away through deleteLater, and each manager's thread
        // ends a moment later; leaving before that, LeakSanitizer reports the last
        // connection's OpenSSL state when the process exits after one test.
        EXPECT_TRUE(vantrelle::testing::waitForNetworkThreadsToEnd());
    }

    // Builds a new repository on every call, pointed at the local server and trusting the
    // throwaway certificate only through the client configuration it is given.
    FirmwareRepository repository() const {
        return FirmwareRepository(server->host(), identity->trustingClient());
    }

    // Replaces the server's canned reply; looped cases call this again before each fetch.
    void serve(const QByteArray& body, const QByteArray& contentType = kJson) {
        server->setResponse(LocalHttpsServer::response("HTTP/1.1 200 OK", contentType, body));
    }

    QList<OnlineVersion> fetch() { return runTask(repository().getOnlineVersions()); }

    // The failure's text, or "no failure". Anything that is not recoverable escapes and
    // fails the test: outside input must never produce a programming error.
    template <typename T> static QString failureOf(QCoro::Task<T> task) {
        try {
            runTask(std::move(task));
        } catch (const RecoverableError& e) {
            return e.toString();
        }
        return QStringLiteral("no failure");
    }

    QString fetchFailure() { return failureOf(repository().getOnlineVersions()); }

    // Left empty when the certificate cannot be made, which SetUp then reports with identityError.
    static inline std::optional<ThrowAwayCertificate> identity;
    static inline QString identityError;
    std::unique_ptr<LocalHttpsServer> server;
};

// Device ids are matched exactly: "other" and the capitalised "Stepbox" are dropped, and
// experimental firmwares are not returned. Each stepbox entry is sorted newest first on its own
// and gets its own latest flag, so two latest versions appear, in manifest entry order.
TEST_F(FirmwareRepositoryTest, ReadsEveryReleaseOfEveryStepboxEntryInManifestOrder) {
    serve(manifest({
        device("stepbox", {release("1.2.0"), release("1.4.0")}, {release("1.5.0")}),
        device("other", {release("9.0.0")}),
        device("stepbox", {release("2.0.1")}),
        device("Stepbox", {release("8.0.0")}),
    }));

    const QList<OnlineVersion> versions = fetch();

    EXPECT_EQ(describe(versions), QStringList({
                                      "DeviceType.stepbox 1.4.0 latest",
                                      "DeviceType.stepbox 1.2.0",
                                      "DeviceType.stepbox 2.0.1 latest",
                                  }));
    // The address is built with two slashes after the host (the size error below names
    // it); Qt 6.4's HTTP layer merges them on the wire, later Qt sends them as built.
    ASSERT_EQ(server->requestLines().size(), 1);
    // The manifest costs exactly one GET.
    EXPECT_THAT(server->requestLines()[0].toStdString(),
                AnyOf(StrEq("GET //vantrelle-eu/vantrelle-firmwares/main/firmwares.json HTTP/1.1"),
                      StrEq("GET /vantrelle-eu/vantrelle-firmwares/main/firmwares.json HTTP/1.1")));
    ASSERT_EQ(versions.size(), 3);
    EXPECT_EQ(versions[0].url, "https://" + server->host() +
                                   "/vantrelle-eu/vantrelle-firmwares/main/fw/stepbox-1.4.0.bin");
    EXPECT_EQ(versions[0].size, 1024);
    EXPECT_EQ(versions[0].md5, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}

TEST_F(FirmwareRepositoryTest, ImagePathIsAppendedUnchanged) {
    // The path is neither normalised nor escaped: the dot segment, the space, "%20" and the query
    // string all reach the URL as written.
    serve(manifest({device("stepbox", {R"({"version": "1.0.0", "path": "fw/../a b%20c.bin?x=1",
                                           "size": 7, "md5": "m", "latest": true})"})}));
    const QList<OnlineVersion> versions = fetch();
    ASSERT_EQ(versions.size(), 1);
    EXPECT_EQ(versions[0].url, "https://" + server->host() +
                                   "/vantrelle-eu/vantrelle-firmwares/main/fw/../a b%20c.bin?x=1");
}

// Versions are compared piece by piece as integers: major, then minor, then patch. The first one
// is marked latest. For "1.2.0", "1.10.0", "1.9.0" the minors are 2, 10 and 9, so the order is
// 1.10.0*, 1.9.0, 1.2.0. Compared as text, "1.9.0" would have come first.
TEST_F(FirmwareRepositoryTest, OrdersReleasesByNumberNewestFirst) {
    struct Case {
        const char* name;
        QList<QByteArray> releases;
        QStringList expected; // "*" marks isLatest
    };
    // "01.02.03" comes back as 1.2.3, so the returned text is rebuilt from the numbers rather than
    // copied. A fourth piece is dropped. An empty release list gives an empty result, not an
    // error.
    const Case cases[] = {
        {"minor 10 above minor 9", {"1.2.0", "1.10.0", "1.9.0"}, {"1.10.0*", "1.9.0", "1.2.0"}},
        {"major 10 above major 9", {"9.9.9", "10.0.0"}, {"10.0.0*", "9.9.9"}},
        {"patch decides last", {"1.0.2", "1.0.10", "1.0.9"}, {"1.0.10*", "1.0.9", "1.0.2"}},
        {"pieces after the third are ignored", {"1.2.3.4"}, {"1.2.3*"}},
        {"leading zeros are numbers", {"01.02.03", "1.2.10"}, {"1.2.10*", "1.2.3"}},
        {"no releases", {}, {}},
    };
    for (const Case& c : cases) {
        QList<QByteArray> releases;
        for (const QByteArray& v : c.releases)
            releases << release(v);
        serve(manifest({device("stepbox", releases)}));
        EXPECT_EQ(versionsOf(fetch()), c.expected) << c.name;
    }
}

// getLatestVersion takes the newest release of the first stepbox entry that has releases, so it
// returns 1.10.0 although a later entry holds 3.0.0. getLatestVersions gives one version per
// stepbox entry with releases, and the empty entry contributes nothing.
TEST_F(FirmwareRepositoryTest, LatestVersionsComeFromTheSameOrder) {
    serve(manifest({
        device("other", {release("5.0.0")}),
        device("stepbox", {release("1.9.0"), release("1.10.0")}),
        device("stepbox", {}),
        device("stepbox", {release("3.0.0"), release("2.0.0")}),
    }));

    const std::optional<OnlineVersion> latest =
        runTask(repository().getLatestVersion(DeviceType::stepbox));
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->toString(), QStringLiteral("1.10.0"));
    EXPECT_TRUE(latest->isLatest);
    // A device type with no entries gives an empty optional, not an error.
    EXPECT_FALSE(runTask(repository().getLatestVersion(DeviceType::unknown)));
    EXPECT_EQ(versionsOf(runTask(repository().getLatestVersions())),
              QStringList({"1.10.0*", "3.0.0*"}));
}

TEST_F(FirmwareRepositoryTest, OnlyUnknownDevicesGiveNothing) {
    serve(manifest({device("other", {release("1.0.0")})}));
    EXPECT_TRUE(fetch().isEmpty());
    EXPECT_FALSE(runTask(repository().getLatestVersion(DeviceType::stepbox)));
    EXPECT_TRUE(runTask(repository().getLatestVersions()).isEmpty());
}

// The whole manifest is validated, including entries of ignored devices and experimental lists
// that are never returned. Messages name the bad field's path with zero-based indices: the second
// experimental release, whose "md5" key was renamed to "sum", is reported as
// devices[0].firmwares.experimental[1].md5.
TEST_F(FirmwareRepositoryTest, RejectsAManifestThatBreaksTheSchemaAnywhere) {
    const QByteArray good = release("1.0.0");
    struct Case {
        const char* name;
        QByteArray body;
        QString expected;
    };
    // Every schema failure shares this prefix.
    const auto invalid = [](const char* detail) {
        return QStringLiteral("FormatException: Invalid firmware manifest: ") +
               QString::fromUtf8(detail);
    };
    const Case cases[] = {
        {"not JSON", "<html>maintenance</html>",
         "FormatException: The firmware manifest is not JSON: illegal value at offset 1"},
        {"top level is an array", "[]", invalid("the top level must be an object")},
        {"devices missing", "{}", invalid("devices is missing")},
        {"devices not an array", R"({"devices": {}})", invalid("devices must be an array")},
        {"device not an object", R"({"devices": [1]})", invalid("devices[0] must be an object")},
        {"id not a string", manifest({device("stepbox", {good}).replace(R"("stepbox")", "7")}),
         invalid("devices[0].id must be a string")},
        {"name missing", manifest({device("stepbox", {good}).replace(R"("name": "Pad", )", "")}),
         invalid("devices[0].name is missing")},
        {"experimental missing",
         manifest({device("stepbox", {good}).replace(R"(, "experimental": [])", "")}),
         invalid("devices[0].firmwares.experimental is missing")},
        {"experimental image without md5",
         manifest(
             {device("stepbox", {good}, {good, release("2.0.0").replace(R"("md5")", R"("sum")")})}),
         invalid("devices[0].firmwares.experimental[1].md5 is missing")},
        {"size with a fraction",
         manifest({device("stepbox", {release("1.0.0").replace("1024", "12.5")})}),
         invalid("devices[0].firmwares.releases[0].size must be an integer")},
        {"size as text",
         manifest({device("stepbox", {release("1.0.0").replace("1024", R"("1024")")})}),
         invalid("devices[0].firmwares.releases[0].size must be an integer")},
        {"latest not a boolean",
         manifest({device("stepbox", {release("1.0.0").replace("false", "0")})}),
         invalid("devices[0].firmwares.releases[0].latest must be a boolean")},
        {"broken entry of an unknown device",
         manifest({device("stepbox", {good}), device("other", {R"({"version": "1.0.0"})"})}),
         invalid("devices[1].firmwares.releases[0].path is missing")},
        {"two-piece version", manifest({device("stepbox", {good, release("2.0")})}),
         invalid("devices[0].firmwares.releases[1].version \"2.0\" is not a major.minor.patch "
                 "version")},
        {"piece that is not a number", manifest({device("stepbox", {release("1.x.3")})}),
         invalid("devices[0].firmwares.releases[0].version \"1.x.3\" is not a major.minor.patch "
                 "version")},
        {"negative piece", manifest({device("stepbox", {release("1.-2.3")})}),
         invalid("devices[0].firmwares.releases[0].version \"1.-2.3\" is not a major.minor.patch "
                 "version")},
        {"empty piece", manifest({device("stepbox", {release("1..3")})}),
         invalid("devices[0].firmwares.releases[0].version \"1..3\" is not a major.minor.patch "
                 "version")},
    };
    for (const Case& c : cases) {
        serve(c.body);
        EXPECT_EQ(fetchFailure(), c.expected) << c.name;
    }
}

// Version text is judged only for stepbox releases. "2.0" and "r7" under "other", and the
// experimental "1.1.0-beta", pass because they never become versions, although their schema is
// still checked.
TEST_F(FirmwareRepositoryTest, VersionTextsOfDevicesWeDoNotOfferAreNotJudged) {
    // Another product may number its releases its own way; our catalogue must survive it.
    serve(manifest({device("stepbox", {release("1.0.0")}, {release("1.1.0-beta")}),
                    device("other", {release("2.0"), release("r7")})}));
    EXPECT_EQ(versionsOf(fetch()), QStringList({"1.0.0*"}));
}

// Only 200 is accepted; even 203 fails. The message carries the status code and the reason phrase,
// or "null" when the status line has no reason. A reason containing "%1 %2" comes through
// unchanged.
TEST_F(FirmwareRepositoryTest, AnyStatusButOkFailsWithStatusAndReason) {
    const QByteArray body = manifest({device("stepbox", {release("1.0.0")})});
    struct Case {
        QByteArray statusLine;
        QString expected;
    };
    const Case cases[] = {
        {"HTTP/1.1 404 Not Found", "Exception: Failed to load online versions (404: Not Found)"},
        {"HTTP/1.1 503", "Exception: Failed to load online versions (503: null)"},
        {"HTTP/1.1 500 %1 %2", "Exception: Failed to load online versions (500: %1 %2)"},
        {"HTTP/1.1 203 Non-Authoritative Information",
         "Exception: Failed to load online versions (203: Non-Authoritative Information)"},
    };
    for (const Case& c : cases) {
        server->setResponse(LocalHttpsServer::response(c.statusLine, kJson, body));
        EXPECT_EQ(fetchFailure(), c.expected) << c.statusLine.constData();
    }
}

// The charset comes from the Content-Type parameter, matched case-insensitively and unquoted. With
// no charset, or no header at all, the body is read as Latin-1, so "caf\xc3\xa9" becomes c, a, f,
// U+00C3, U+00A9. Invalid bytes in a body named UTF-8 raise a FormatException.
TEST_F(FirmwareRepositoryTest, DecodesTheBodyInTheCharsetItNames) {
    struct Case {
        const char* name;
        QByteArray contentType;
        QByteArray md5Bytes;
        QString expected; // md5 of the release, or the failure
    };
    const Case cases[] = {
        {"no charset means Latin-1", "application/json", "caf\xe9", QStringLiteral("caf\u00e9")},
        {"no content type at all", "", "caf\xe9", QStringLiteral("caf\u00e9")},
        {"UTF-8 read as Latin-1 when unnamed", "application/json", "caf\xc3\xa9",
         QStringLiteral("caf\u00c3\u00a9")},
        {"named Latin-1", "application/json; charset=ISO-8859-1", "caf\xe9",
         QStringLiteral("caf\u00e9")},
        {"named UTF-8, quoted", "application/json; Charset=\"utf-8\"", "caf\xc3\xa9",
         QStringLiteral("caf\u00e9")},
        {"bytes that are not UTF-8", "application/json; charset=utf-8", "caf\xe9",
         QStringLiteral("FormatException: The response body is not valid utf-8 text")},
    };
    for (const Case& c : cases) {
        // The test bytes ride in md5, a text the repository returns as decoded.
        serve(manifest({device("stepbox", {release("1.0.0", c.md5Bytes)})}), c.contentType);
        QString got;
        try {
            const QList<OnlineVersion> versions = fetch();
            // "nothing" would mean a body that decoded but gave no version.
            got = versions.isEmpty() ? QStringLiteral("nothing") : versions[0].md5;
        } catch (const RecoverableError& e) {
            got = e.toString();
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// The limit is inclusive: a body of exactly maxManifestBytes (1048576) passes. A body one byte
// larger fails whether or not its length is announced. The error names the URL as built, with two
// slashes after the host.
TEST_F(FirmwareRepositoryTest, RefusesAManifestAboveOneMebibyte) {
    const QByteArray valid = manifest({device("stepbox", {release("1.0.0")})});
    const qint64 limit = FirmwareRepository::maxManifestBytes;
    const QString tooLarge = QStringLiteral("ResponseTooLargeException: https://%1//vantrelle-eu/"
                                            "vantrelle-firmwares/main/firmwares.json is larger "
                                            "than 1048576 bytes")
                                 .arg(server->host());
    struct Case {
        const char* name;
        qint64 size;
        bool announced;
        QString expected;
    };
    const Case cases[] = {
        {"exactly the limit", limit, true, "no failure"},
        {"one byte over, announced", limit + 1, true, tooLarge},
        {"one byte over, not announced", limit + 1, false, tooLarge},
        {"far over, not announced", 8 * limit, false, tooLarge},
    };
    for (const Case& c : cases) {
        // JSON allows trailing white space, so the padded manifest is still a valid one.
        const QByteArray body = valid + QByteArray(c.size - valid.size(), ' ');
        QByteArray raw = LocalHttpsServer::response("HTTP/1.1 200 OK", kJson, body);
        if (!c.announced)
            raw.replace("Content-Length: " + QByteArray::number(body.size()) + "\r\n", "");
        server->setResponse(raw);
        EXPECT_EQ(fetchFailure(), c.expected) << c.name;
    }
}

// The error text of a refused connection is passed through as a NetworkException.
TEST_F(FirmwareRepositoryTest, UnreachableServerPassesTheTransportErrorOn) {
    const vantrelle::testing::ClosedLocalPort closed;
    ASSERT_NE(closed.port(), 0);
    FirmwareRepository unreachable(closed.endpoint(), identity->trustingClient());
    EXPECT_EQ(failureOf(unreachable.getOnlineVersions()),
              QStringLiteral("NetworkException: Connection refused"));
}

// Under the default configuration the throwaway certificate is not trusted, so the handshake fails
// with a NetworkException before any request line reaches the server.
TEST_F(FirmwareRepositoryTest, CertificateIsTrustedOnlyThroughTheGivenConfiguration) {
    serve(manifest({device("stepbox", {release("1.0.0")})}));
    FirmwareRepository systemTrust(server->host(), QSslConfiguration::defaultConfiguration());
    const QString failure = failureOf(systemTrust.getOnlineVersions());
    EXPECT_TRUE(failure.startsWith(QStringLiteral("NetworkException: "))) << failure.toStdString();
    EXPECT_TRUE(server->requestLines().isEmpty());
}

// Both tasks are created and the repository is destroyed before either runs. Both still complete,
// and each makes its own GET, two in total, rather than sharing one download.
TEST_F(FirmwareRepositoryTest, CallsOutliveTheRepositoryAndDoNotShareState) {
    serve(manifest({device("stepbox", {release("1.0.0"), release("1.1.0")})}));
    auto shortLived =
        std::make_unique<FirmwareRepository>(server->host(), identity->trustingClient());
    QCoro::Task<QList<OnlineVersion>> first = shortLived->getOnlineVersions();
    QCoro::Task<QList<OnlineVersion>> second = shortLived->getLatestVersions();
    shortLived.reset();

    EXPECT_EQ(versionsOf(runTask(std::move(first))), QStringList({"1.1.0*", "1.0.0"}));
    EXPECT_EQ(versionsOf(runTask(std::move(second))), QStringList({"1.1.0*"}));
    EXPECT_EQ(server->requestLines().size(), 2);
}
