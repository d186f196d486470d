/*
 * Tests PersistedCubit through a small counter whose state is stored under the key "CounterCubit"
 * in a PersistedStore in a temporary directory. The cubit decodes the stored record when built,
 * keeps its initial value when the record is missing or undecodable, and writes the record again
 * at once. Each emitted state goes to the store before listeners hear of it.
 */
#include "console/common/persisted_cubit.h"

#include "run_task.h"

#include <QJsonValue>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vantrelle::console;

namespace {

struct Counter {
    int value = 0;
    bool operator==(const Counter&) const = default;
};

// A "value" that is not a number, such as a string, gives nullopt, which the cubit treats as
// undecodable.
std::optional<Counter> counterFromJson(const QJsonObject& record) {
    const QJsonValue value = record.value("value");
    if (!value.isDouble())
        return std::nullopt;
    return Counter{value.toInt()};
}

QJsonObject counterToJson(const Counter& counter) {
    return QJsonObject{{"value", counter.value}};
}

// The initial state is 7, so a restored value is told apart from the default.
class CounterCubit : public PersistedCubit<Counter> {
public:
    explicit CounterCubit(std::shared_ptr<PersistedStore> store)
        : PersistedCubit(Counter{7}, std::move(store), "CounterCubit", counterFromJson,
                         counterToJson) {}
    void set(int value) { emitState(Counter{value}); }
};

// m_dir is declared before m_store, so its path exists when the store opens.
class PersistedCubitTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    std::shared_ptr<PersistedStore> m_store = PersistedStore::open(m_dir.path());
};

} // namespace

TEST_F(PersistedCubitTest, StartsFromTheInitialStateAndStoresItAtOnce) {
    CounterCubit cubit(m_store);
    EXPECT_EQ(cubit.state(), Counter{7});
    EXPECT_EQ(m_store->read("CounterCubit"), counterToJson(Counter{7}));
}

TEST_F(PersistedCubitTest, RestoresTheStoredRecord) {
    m_store->write("CounterCubit", QJsonObject{{"value", 3}});
    CounterCubit cubit(m_store);
    EXPECT_EQ(cubit.state(), Counter{3});
}

// The stored "three" fails to decode, so 7 is kept and overwrites the bad record.
TEST_F(PersistedCubitTest, UndecodableRecordKeepsTheInitialStateAndIsRewritten) {
    m_store->write("CounterCubit", QJsonObject{{"value", "three"}});
    CounterCubit cubit(m_store);
    EXPECT_EQ(cubit.state(), Counter{7});
    EXPECT_EQ(m_store->read("CounterCubit"), counterToJson(Counter{7}));
}

// Writes go to the store's memory at once; the disk count stays 0 until flush(), after which a
// reopened store gives 2.
TEST_F(PersistedCubitTest, EveryChangeIsStoredAndListenersSeeItAtOnce) {
    CounterCubit cubit(m_store);
    std::vector<int> seen;
    QObject::connect(&cubit, &CubitBase::stateChanged, [&] {
        seen.push_back(cubit.state().value);
        // The record is already up to date when a listener runs.
        EXPECT_EQ(m_store->read("CounterCubit"), counterToJson(cubit.state()));
    });
    cubit.set(1);
    cubit.set(2);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(m_store->diskWriteCount(), 0);

    m_store->flush();
    auto reopened = PersistedStore::open(m_dir.path());
    EXPECT_EQ(CounterCubit(reopened).state(), Counter{2});
}

// After close() the state change does not reach the store, which still holds 7.
TEST_F(PersistedCubitTest, ClosedHolderStoresNothingMore) {
    CounterCubit cubit(m_store);
    cubit.close();
    cubit.set(5);
    EXPECT_EQ(m_store->read("CounterCubit"), counterToJson(Counter{7}));
}

// A null store is refused when the cubit is built, not on its first write.
TEST_F(PersistedCubitTest, MissingStoreIsAProgrammingError) {
    EXPECT_THROW(CounterCubit(nullptr), std::invalid_argument);
}
