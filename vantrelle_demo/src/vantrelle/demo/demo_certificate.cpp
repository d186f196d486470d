#include "vantrelle/demo/demo_certificate.h"

#include "vantrelle/core/errors.h"

#include <QRandomGenerator>
#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace vantrelle::demo {

namespace {

// The free function is a template argument, so each alias below pairs its type with the matching
// OpenSSL free call at no cost per pointer.
template <auto Free> struct Deleter {
    template <typename T> void operator()(T* pointer) const { Free(pointer); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;

void require(bool ok, const char* what) {
    if (!ok)
        throw GenericException(QStringLiteral("The demo's certificate could not be made (%1)")
                                   .arg(QLatin1String(what)));
}

void addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    // Both the issuer and the subject of the context are the certificate itself, as they must be
    // for a self-signed one. A value the library cannot parse yields a null extension, and require
    // reports it.
    const Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    require(extension && X509_add_ext(certificate, extension.get(), -1) == 1, "extension");
}

QByteArray pem(const std::function<int(BIO*)>& write) {
    // A memory BIO collects the PEM text; the pointer from BIO_get_mem_data stays valid only while
    // the BIO lives, so the QByteArray below copies the bytes before the BIO is freed.
    const Bio bio(BIO_new(BIO_s_mem()));
    require(bio && write(bio.get()) == 1, "PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, qsizetype(size));
}

} // namespace

LoopbackIdentity makeLoopbackIdentity() {
    const Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");

    const Certificate certificate(X509_new());
    require(certificate != nullptr, "certificate");
    X509* x509 = certificate.get();
    // The version field counts from zero, so 2 means an X.509 v3 certificate, which the extensions
    // below need.
    require(X509_set_version(x509, 2) == 1, "version");
    require(ASN1_INTEGER_set(X509_get_serialNumber(x509),
                             long(QRandomGenerator::system()->bounded(1, 0x7FFFFFFF))) == 1,
            "serial");
    // A week is longer than any demo session; a clock a little off must not break it.
    require(X509_gmtime_adj(X509_getm_notBefore(x509), -3600) != nullptr, "validity");
    // Valid from one hour ago to seven days ahead.
    require(X509_gmtime_adj(X509_getm_notAfter(x509), 7L * 24 * 3600) != nullptr, "validity");
    require(X509_set_pubkey(x509, key.get()) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(x509);
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                       -1, 0) == 1,
            "name");
    // With the issuer the same as the subject, the certificate is self-signed by the key set just
    // above.
    require(X509_set_issuer_name(x509, name) == 1, "issuer");
    // Good for this one address only, and unable to vouch for any other certificate.
    addExtension(x509, NID_subject_alt_name, "IP:127.0.0.1");
    addExtension(x509, NID_basic_constraints, "critical,CA:FALSE");
    require(X509_sign(x509, key.get(), EVP_sha256()) > 0, "signature");

    const QByteArray certificatePem = pem([x509](BIO* bio) { return PEM_write_bio_X509(bio, x509); });
    const QByteArray keyPem = pem([&key](BIO* bio) {
        // The key is written unencrypted, since both null cipher arguments mean no cipher.
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    LoopbackIdentity identity{QSslCertificate(certificatePem, QSsl::Pem),
                              QSslKey(keyPem, QSsl::Ec, QSsl::Pem)};
    // A Qt type that fails to parse the PEM is null rather than throwing, so this check catches
    // it.
    require(!identity.certificate.isNull() && !identity.key.isNull(), "conversion");
    return identity;
}

} // namespace vantrelle::demo
