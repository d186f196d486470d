#include "overlay/listen_address.h"

#include <gtest/gtest.h>

using vantrelle::overlay::HostCheck;
using vantrelle::overlay::ListenAddress;

TEST(ListenAddress, ParsesAddressesAndRefusesNames) {
    struct Case {
        const char* text;
        std::optional<QString> shown; // nullopt: refused
    };
    // A port must be present and within 0 to 65535, and an IPv6 address needs brackets, so
    // "::1:7347" is refused.
    const Case cases[] = {
        {"127.0.0.1:7347", QStringLiteral("127.0.0.1:7347")},
        {"localhost:8000", QStringLiteral("127.0.0.1:8000")},
        {"[::1]:7347", QStringLiteral("[::1]:7347")},
        {"0.0.0.0:0", QStringLiteral("0.0.0.0:0")},
        {"192.168.1.20:7347", QStringLiteral("192.168.1.20:7347")},
        {"stream-pc.local:7347", std::nullopt}, // never resolved
        {"127.0.0.1", std::nullopt},
        {"127.0.0.1:", std::nullopt},
        {"127.0.0.1:65536", std::nullopt},
        {"127.0.0.1:-1", std::nullopt},
        {"::1:7347", std::nullopt},
        {":7347", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = ListenAddress::parse(QString::fromLatin1(c.text));
        // Fatal on mismatch, so below `*c.shown` is dereferenced only when the table expects
        // success.
        ASSERT_EQ(parsed.has_value(), c.shown.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->toString(), *c.shown) << c.text;
        }
    }
    EXPECT_TRUE(ListenAddress::parse(QStringLiteral("localhost:1"))->isLoopback());
    EXPECT_FALSE(ListenAddress::parse(QStringLiteral("0.0.0.0:1"))->isLoopback());
}

TEST(HostCheck, TakesOnlyNamesNoOutsideDnsCanAnswer) {
    const HostCheck local(*ListenAddress::parse(QStringLiteral("127.0.0.1:7347")));
    const HostCheck lan(*ListenAddress::parse(QStringLiteral("192.168.1.20:7347")));
    const HostCheck every(*ListenAddress::parse(QStringLiteral("0.0.0.0:7347")));
    struct Case {
        const char* host;
        bool local, lan, every;
    };
    // Columns give the verdict for the loopback, LAN and wildcard listeners. A Host without a port
    // counts as port 80, so it never matches 7347.
    const Case cases[] = {
        {"127.0.0.1:7347", true, true, true},
        {"localhost:7347", true, true, true},
        {"LocalHost:7347", true, true, true},
        {"[::1]:7347", true, true, true},
        {"192.168.1.20:7347", false, true, true},
        {"10.0.0.5:7347", false, false, true},
        {"127.0.0.1:7348", false, false, false}, // another port: another server
        {"127.0.0.1", false, false, false},      // port 80
        {"evil.example:7347", false, false, false},
        {"localhost.evil.example:7347", false, false, false},
        {"7f000001.rebind.example:7347", false, false, false},
        {"", false, false, false},
        {"127.0.0.1:7347:1", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(local.allowsHost(c.host), c.local) << c.host;
        EXPECT_EQ(lan.allowsHost(c.host), c.lan) << c.host;
        EXPECT_EQ(every.allowsHost(c.host), c.every) << c.host;
    }
}

TEST(HostCheck, TakesNoOriginOrThisServersOwn) {
    const HostCheck check(*ListenAddress::parse(QStringLiteral("127.0.0.1:7347")));
    // An empty origin passes. Any other must match scheme, host and port exactly, with no path.
    EXPECT_TRUE(check.allowsOrigin(""));
    EXPECT_TRUE(check.allowsOrigin("http://127.0.0.1:7347"));
    EXPECT_TRUE(check.allowsOrigin("http://localhost:7347"));
    EXPECT_FALSE(check.allowsOrigin("null")); // a file or sandboxed page
    EXPECT_FALSE(check.allowsOrigin("http://evil.example:7347"));
    EXPECT_FALSE(check.allowsOrigin("https://127.0.0.1:7347"));
    EXPECT_FALSE(check.allowsOrigin("http://127.0.0.1:7347/overlay"));
    EXPECT_FALSE(check.allowsOrigin("http://127.0.0.1:80"));
}
