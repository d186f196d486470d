#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace vantrelle::devices {

// One request to a pad. Concrete commands fix the identifier and build their payload;
// the object itself is a plain value, so it can be queued by copy.
class Command {
public:
    explicit Command(int commandId, std::optional<QByteArray> payload = std::nullopt)
        : m_commandId(commandId), m_payload(std::move(payload)) {}
    virtual ~Command() = default;
    Command(const Command&) = default;
    Command& operator=(const Command&) = default;

    int commandId() const { return m_commandId; }
    const std::optional<QByteArray>& payload() const { return m_payload; }

    // "Command { commandId: 16, payload: [80, 97, 100, 0] }"
    QString toString() const;

private:
    int m_commandId;
    std::optional<QByteArray> m_payload;
};

} // namespace vantrelle::devices
