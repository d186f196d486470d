#pragma once

#include "console/common/cubit.h"

#include <QTimer>
#include <chrono>

namespace vantrelle::console {

// A holder that polls on a precise periodic timer. The first tick comes one period after
// restartPolling(); close() stops the timer before the holder ends.
template <typename State> class PollingCubit : public Cubit<State> {
public:
    PollingCubit(State initial, std::chrono::milliseconds period, QObject* parent = nullptr)
        : Cubit<State>(std::move(initial), parent) {
        m_timer.setInterval(period);
        m_timer.setTimerType(Qt::PreciseTimer); // a coarse timer may fire up to 5 % early
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { onTick(); });
    }

    // Stops the poll timer and starts a new one.
    void restartPolling() {
        m_timer.stop();
        if (!this->isClosed())
            m_timer.start();
    }

    void close() override {
        m_timer.stop();
        Cubit<State>::close();
    }

    bool isPolling() const { return m_timer.isActive(); }

protected:
    virtual void onTick() = 0;
    void stopPolling() { m_timer.stop(); }

private:
    QTimer m_timer;
};

} // namespace vantrelle::console
