#pragma once

#include <QSslCertificate>
#include <QSslKey>

namespace vantrelle::demo {

// A certificate for 127.0.0.1 and its key, made in memory when the demo starts: nothing
// is read from or written to disk, and the key never leaves the process.
struct LoopbackIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

// Throws GenericException when the TLS library cannot make one.
LoopbackIdentity makeLoopbackIdentity();

} // namespace vantrelle::demo
