/*
 * Tests the holder of the latest firmware catalogue with a repository that either returns a fixed
 * list or throws a network error. The holder moves from loading to success or failure. On success,
 * isLatestVersion answers per device type: true, false, or no answer when the catalogue has
 * nothing for that type.
 */
#include "console/device_list/state/latest_version_cubit.h"
#include "devices/repository/firmware_repository.h"
#include "devices/repository/network_exception.h"
#include "run_task.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vantrelle::console;
using namespace vantrelle::devices;
using vantrelle::testing::spinUntil;

namespace {
class CannedRepository : public FirmwareRepository {
public:
    explicit CannedRepository(QList<OnlineVersion> latest, bool fails = false)
        : m_latest(std::move(latest)), m_fails(fails) {}
    QCoro::Task<QList<OnlineVersion>> getLatestVersions() const override {
        // The throw is inside a coroutine body, so it is stored in the task and comes out where
        // the holder awaits it.
        if (m_fails)
            throw NetworkException(QStringLiteral("Host raw.example not found"));
        // Returns a copy so repeated calls give the same list.
        auto latest = m_latest;
        co_return latest;
    }

private:
    QList<OnlineVersion> m_latest;
    bool m_fails;
};

// Only the version numbers vary; every other catalogue field is fixed.
OnlineVersion latest(int major, int minor, int patch) {
    return OnlineVersion(major, minor, patch, DeviceType::stepbox,
                         QStringLiteral("https://x/fw.bin"), true, 1, QStringLiteral("md5"));
}
} // namespace

TEST(LatestVersionCubit, MarksPadVersionsAgainstTheCatalogue) {
    LatestVersionCubit cubit(
        std::make_shared<CannedRepository>(QList<OnlineVersion>{latest(1, 2, 0)}));
    ASSERT_TRUE(
        spinUntil([&] { return std::holds_alternative<LatestVersionLoadSuccess>(cubit.state()); }));
    const auto& loaded = std::get<LatestVersionLoadSuccess>(cubit.state());
    EXPECT_EQ(loaded.isLatestVersion(DeviceType::stepbox, LocalVersion(1, 2, 0)), true);
    EXPECT_EQ(loaded.isLatestVersion(DeviceType::stepbox, LocalVersion(1, 1, 9)), false);
    // A pad newer than the catalogue, 1.4.0 against 1.2.0, still counts as latest.
    EXPECT_EQ(loaded.isLatestVersion(DeviceType::stepbox, LocalVersion(1, 4, 0)), true);
    // The catalogue only lists stepbox entries, so an unknown type gets no answer at all.
    EXPECT_EQ(loaded.isLatestVersion(DeviceType::unknown, LocalVersion(1, 2, 0)), std::nullopt);

    // A success state built directly, without the holder, to check the outdated case: 1.2.0
    // against 1.3.0.
    const LatestVersionLoadSuccess newer{{latest(1, 3, 0)}};
    EXPECT_EQ(newer.isLatestVersion(DeviceType::stepbox, LocalVersion(1, 2, 0)), false);
}

TEST(LatestVersionCubit, UnreachableCatalogueGivesAFailureWithItsText) {
    LatestVersionCubit cubit(std::make_shared<CannedRepository>(QList<OnlineVersion>{}, true));
    ASSERT_TRUE(
        spinUntil([&] { return std::holds_alternative<LatestVersionLoadFailure>(cubit.state()); }));
    // The failure message puts the exception's class name before its text.
    EXPECT_EQ(std::get<LatestVersionLoadFailure>(cubit.state()).message,
              QStringLiteral("NetworkException: Host raw.example not found"));
}
