#pragma once

#include <QObject>
#include <QtGlobal>
#include <utility>

namespace vantrelle {

// The non-template half of a state holder: the one signal views listen to, and the
// closed flag. Views connect to stateChanged() and redraw from state().
class CubitBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isClosed() const { return m_closed; }
    // Ends the holder: subclasses stop their timers first, then call this. A closed
    // holder emits nothing more.
    virtual void close() { m_closed = true; }

signals:
    void stateChanged();

private:
    bool m_closed = false;
};

// A state holder over an immutable State value (a std::variant of plain structs with
// defaulted ==). A new state equal to the current one notifies nobody, except the
// first emission, which always does.
template <typename State> class Cubit : public CubitBase {
public:
    explicit Cubit(State initial, QObject* parent = nullptr)
        : CubitBase(parent), m_state(std::move(initial)) {}

    const State& state() const { return m_state; }

protected:
    // For results of synchronous work while the holder is known to be open.
    void emitState(State next) {
        if (isClosed()) {
            qWarning("state emitted by a closed holder was dropped");
            return;
        }
        deliver(std::move(next));
    }

    // For results of asynchronous work, which may arrive after the screen has gone:
    // dropped quietly when the holder is closed.
    void safeEmit(State next) {
        if (!isClosed())
            deliver(std::move(next));
    }

private:
    void deliver(State next) {
        if (m_emittedOnce && next == m_state)
            return;
        m_emittedOnce = true;
        m_state = std::move(next);
        Q_EMIT stateChanged();
    }

    State m_state;
    bool m_emittedOnce = false;
};

} // namespace vantrelle
