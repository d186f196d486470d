#pragma once

#include <QByteArray>
#include <QString>

namespace vantrelle::devices {

class Response {
public:
    virtual ~Response() = default;
    virtual QString toString() const = 0;
};

// A positive answer; for an extended acknowledgement the payload of all its frames.
class Ack : public Response {
public:
    Ack() = default;
    explicit Ack(QByteArray payload) : m_payload(std::move(payload)) {}

    const QByteArray& payload() const { return m_payload; }
    QString toString() const override;

private:
    QByteArray m_payload;
};

} // namespace vantrelle::devices
