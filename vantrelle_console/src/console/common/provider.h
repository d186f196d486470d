#pragma once

#include "console/common/cubit.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <any>
#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <utility>
#include <vector>

namespace vantrelle::console {

// What a screen hands to the widgets below it: its state holders and the objects they
// work on (an opened pad), found by type from any descendant through the parent chain.
// The provider belongs to the widget it is attached to and dies with it; the holders it
// provides are closed when the widget is retired (see retireWidget), which happens as soon
// as navigation leaves it, while the widgets themselves are deleted later.
class Provider : public QObject {
    Q_OBJECT
public:
    // The provider of `widget`, made on first use.
    static Provider& on(QWidget* widget);
    // The provider attached to `widget` itself, if any.
    static Provider* attachedTo(const QWidget* widget);

    ~Provider() override;

    template <typename T> std::shared_ptr<T> provide(std::shared_ptr<T> value) {
        m_entries.push_back({std::type_index(typeid(T)), value, closerFor(value.get())});
        return value;
    }

    template <typename T> std::shared_ptr<T> get() const {
        // The newest entry of a type wins, so a frame may replace what it provides.
        for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
            if (it->type == std::type_index(typeid(T)))
                return std::any_cast<std::shared_ptr<T>>(it->value);
        return nullptr;
    }

    // A holder its widget owns itself (a QObject child) that others need not find: closed
    // with the provided ones.
    void closeOnRetire(CubitBase* holder) {
        m_entries.push_back({std::type_index(typeid(void)), {}, closerFor(holder)});
    }

    // Closes every state holder provided here, newest first. Idempotent.
    void closeAll();

private:
    explicit Provider(QWidget* owner);

    template <typename T> static std::function<void()> closerFor(T* value) {
        if constexpr (std::is_base_of_v<CubitBase, T>) {
            QPointer<CubitBase> holder(value);
            return [holder] {
                if (holder && !holder->isClosed())
                    holder->close();
            };
        } else {
            return {};
        }
    }

    struct Entry {
        std::type_index type;
        std::any value;
        std::function<void()> close;
    };
    std::vector<Entry> m_entries;
};

// The nearest object of type T provided at `widget` or above it; nullptr when none.
template <typename T> std::shared_ptr<T> findProvided(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (Provider* provider = Provider::attachedTo(w))
            if (auto value = provider->template get<T>())
                return value;
    return nullptr;
}

// As findProvided, for objects a widget cannot work without: their absence is a
// programming error.
template <typename T> std::shared_ptr<T> lookup(const QWidget* widget) {
    if (auto value = findProvided<T>(widget))
        return value;
    throw std::logic_error(std::string("nothing above this widget provides ") + typeid(T).name());
}

// Takes `widget` off the screen for good: hides it, closes the dialogs it opened and every
// state holder provided in its subtree (timers stop, results still in flight are dropped),
// and deletes it on a later turn of the event loop. The call that navigated away may thus
// go on using the widget it runs in until it returns.
void retireWidget(QWidget* widget);
// Whether `widget` or one of its ancestors has been retired.
bool isRetired(const QWidget* widget);

// Runs `reaction` on every change of `holder`, as long as `context` lives and is not
// retired. Listeners of a screen being left must not navigate or notify.
template <typename Holder, typename Reaction>
QMetaObject::Connection observe(Holder* holder, QWidget* context, Reaction reaction) {
    return QObject::connect(holder, &CubitBase::stateChanged, context,
                            [context, reaction = std::move(reaction)]() mutable {
                                if (!isRetired(context))
                                    reaction();
                            });
}

} // namespace vantrelle::console
