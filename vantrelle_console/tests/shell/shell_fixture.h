/*
 * Gives shell tests an application root that needs no network or hardware. CannedRepository
 * answers both catalogue calls with the same fixed list, or throws from the coroutine body so the
 * failure reaches whoever awaits the task. ShellFixture opens a PersistedStore in a fresh
 * temporary directory, builds an AppScope over it, the manager and the catalogue, and shows an
 * AppView over that scope. The view and scope are torn down before the store and the directory.
 */
#pragma once

#include "console/app/app_scope.h"
#include "console/app/routes.h"
#include "console/app/view/app_view.h"
#include "console/common/persisted_store.h"
#include "devices/device_manager.h"
#include "devices/repository/firmware_repository.h"

#include <QTemporaryDir>
#include <memory>

namespace vantrelle::console::testing {

// A catalogue that answers without a network: the given latest versions, or a failure.
class CannedRepository : public devices::FirmwareRepository {
public:
    // Both latest and online versions answer with this one list; with fails set, every call throws
    // instead.
    explicit CannedRepository(QList<devices::OnlineVersion> latest = {}, bool fails = false)
        : m_latest(std::move(latest)), m_fails(fails) {}
    QCoro::Task<QList<devices::OnlineVersion>> getLatestVersions() const override {
        if (m_fails)
            throw vantrelle::GenericException(QStringLiteral("catalogue unreachable"));
        auto latest = m_latest;
        co_return latest;
    }
    QCoro::Task<QList<devices::OnlineVersion>> getOnlineVersions() const override {
        if (m_fails)
            throw vantrelle::GenericException(QStringLiteral("catalogue unreachable"));
        auto versions = m_latest;
        co_return versions;
    }

private:
    QList<devices::OnlineVersion> m_latest;
    bool m_fails;
};

// The application root over a store in a temporary directory, shown offscreen.
struct ShellFixture {
    // By default the manager has no device finders and the catalogue returns an empty list without
    // failing.
    explicit ShellFixture(
        std::shared_ptr<devices::DeviceManager> manager =
            std::make_shared<devices::DeviceManager>(std::vector<devices::DeviceFinderPtr>{}),
        std::shared_ptr<devices::FirmwareRepository> repository =
            std::make_shared<CannedRepository>())
        : store(PersistedStore::open(dir.path())),
          scope(std::make_unique<AppScope>(std::move(manager), std::move(repository), store)),
          view(std::make_unique<AppView>(scope.get())) {
        view->resize(1000, 700);
        view->show();
    }
    // The view holds the scope's raw pointer, so it goes first; the store and the directory are
    // released after, in reverse declaration order.
    ~ShellFixture() {
        view.reset();
        scope.reset();
    }

    Router& router() { return scope->router(); }

    // Declared first so that dir.path() is valid when store is initialised from it.
    QTemporaryDir dir;
    std::shared_ptr<PersistedStore> store;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<AppView> view;
};

} // namespace vantrelle::console::testing
