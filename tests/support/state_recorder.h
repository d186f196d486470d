/*
 * Keeps a copy of every state a holder reports, in order, by reading holder.state() each time its
 * stateChanged signal fires, so a test can compare the whole sequence through states() afterwards.
 */
#pragma once

#include "vantrelle/core/cubit.h"

#include <QObject>
#include <vector>

namespace vantrelle::testing {

// Keeps every state a holder announces, in order.
template <typename Holder> class StateRecorder {
public:
    using State = std::decay_t<decltype(std::declval<Holder>().state())>;

    explicit StateRecorder(Holder& holder) {
        QObject::connect(&holder, &CubitBase::stateChanged, &m_context,
                         [this, &holder] { m_states.push_back(holder.state()); });
    }

    const std::vector<State>& states() const { return m_states; }

private:
    // Context object of the connection: destroying the recorder destroys it and ends the
    // connection, so the lambda never runs with a dangling this.
    QObject m_context;
    std::vector<State> m_states;
};

} // namespace vantrelle::testing
