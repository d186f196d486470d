#pragma once

#include "devices/protocol/response.h"

#include <QByteArray>
#include <QString>

namespace vantrelle::devices {

// The reason a pad gives for refusing a command.
class NackErrorCode {
public:
    explicit NackErrorCode(int code) : m_code(code) {}

    int code() const { return m_code; }
    // (sic) the name the rest of the program uses for the description text
    QString decription() const;
    // "NACK { code: 0x5 desc: Busy" -- no closing brace, users have seen it this way.
    QString toString() const;

    bool operator==(const NackErrorCode& other) const { return m_code == other.m_code; }

private:
    int m_code;
};

class Nack : public Response {
public:
    Nack(NackErrorCode code, QByteArray payload) : m_code(code), m_payload(std::move(payload)) {}

    const NackErrorCode& code() const { return m_code; }
    const QByteArray& payload() const { return m_payload; }
    QString toString() const override;

private:
    NackErrorCode m_code;
    QByteArray m_payload;
};

} // namespace vantrelle::devices
