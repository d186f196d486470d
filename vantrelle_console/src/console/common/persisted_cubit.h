#pragma once

#include "console/common/cubit.h"
#include "console/common/persisted_store.h"

#include "vantrelle/core/errors.h"
#include "vantrelle/core/log.h"

#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace vantrelle::console {

// A state holder whose state survives restarts: restored from its record in the store
// when created, written back at once (so a record that could not be decoded is replaced by
// the state actually in use), and written again on every change. Listeners are notified
// without waiting for the disk; the store writes in the background.
template <typename State> class PersistedCubit : public Cubit<State> {
public:
    // Decodes a stored record; nullopt when it is not a valid record of this state.
    using FromJson = std::function<std::optional<State>(const QJsonObject&)>;
    using ToJson = std::function<QJsonObject(const State&)>;

    PersistedCubit(State initial, std::shared_ptr<PersistedStore> store, QString key,
                   FromJson fromJson, ToJson toJson, QObject* parent = nullptr)
        : Cubit<State>(restore(std::move(initial), store, key, fromJson), parent),
          m_store(std::move(store)), m_key(std::move(key)), m_toJson(std::move(toJson)) {
        if (!m_toJson)
            throw std::invalid_argument("PersistedCubit needs an encoder");
        save();
        // Connected before any view can connect, so the record is updated first; the
        // store only schedules the disk write, so nobody waits for it.
        QObject::connect(this, &CubitBase::stateChanged, this, [this] { save(); });
    }

    const QString& storeKey() const { return m_key; }

private:
    static State restore(State initial, const std::shared_ptr<PersistedStore>& store,
                         const QString& key, const FromJson& fromJson) {
        if (!store)
            throw std::invalid_argument("PersistedCubit needs a store");
        if (!fromJson)
            throw std::invalid_argument("PersistedCubit needs a decoder");
        const std::optional<QJsonObject> record = store->read(key);
        if (!record)
            return initial;
        try {
            if (std::optional<State> decoded = fromJson(*record))
                return std::move(*decoded);
        } catch (const RecoverableError& error) {
            logLine(
                QStringLiteral("The saved %1 could not be read: %2").arg(key, error.toString()));
        }
        return initial;
    }

    void save() { m_store->write(m_key, m_toJson(this->state())); }

    std::shared_ptr<PersistedStore> m_store;
    QString m_key;
    ToJson m_toJson;
};

} // namespace vantrelle::console
