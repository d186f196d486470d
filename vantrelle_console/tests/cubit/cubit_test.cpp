/*
 * Tests that a Cubit holder over a two-alternative variant announces stateChanged only when the
 * new state differs from the current one, except its first emission, which always announces. They
 * also check that after close() neither emitState nor safeEmit changes or announces anything.
 */
#include "console/common/cubit.h"

#include <gtest/gtest.h>
#include <variant>

using namespace vantrelle::console;

namespace {
struct Loading {
    bool operator==(const Loading&) const = default;
};
struct Loaded {
    int value = 0;
    bool operator==(const Loaded&) const = default;
};
using CounterState = std::variant<Loading, Loaded>;

class CounterCubit : public Cubit<CounterState> {
public:
    CounterCubit() : Cubit(Loading{}) {}
    void set(int value) { emitState(Loaded{value}); }
    void loading() { emitState(Loading{}); }
    void arrive(int value) { safeEmit(Loaded{value}); }
};
} // namespace

TEST(Cubit, NotifiesOnlyOnChangeExceptTheFirstEmission) {
    CounterCubit cubit;
    int notified = 0;
    QObject::connect(&cubit, &CubitBase::stateChanged, [&] { ++notified; });

    cubit.loading(); // equal to the initial state, but the first emission always counts
    EXPECT_EQ(notified, 1);
    cubit.loading();
    EXPECT_EQ(notified, 1);
    cubit.set(3);
    // The repeated Loaded{3} equals the current state, so only the first set raises the count,
    // from 1 to 2.
    cubit.set(3);
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(std::get<Loaded>(cubit.state()).value, 3);
    // On an open holder safeEmit notifies like emitState: 3 to 4 makes the count 3.
    cubit.arrive(4);
    EXPECT_EQ(notified, 3);
}

TEST(Cubit, ClosedHolderEmitsNothing) {
    CounterCubit cubit;
    int notified = 0;
    QObject::connect(&cubit, &CubitBase::stateChanged, [&] { ++notified; });
    cubit.close();
    EXPECT_TRUE(cubit.isClosed());
    cubit.arrive(1); // a late asynchronous result
    cubit.set(2);
    EXPECT_EQ(notified, 0);
    // The state is still the initial Loading, since close came before any emission.
    EXPECT_TRUE(std::holds_alternative<Loading>(cubit.state()));
}
