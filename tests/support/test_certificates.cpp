/*
 * Makes an in-memory P-256 certificate authority with OpenSSL, plus a server certificate it signs
 * for 127.0.0.1. The constructor builds members in declaration order: the CA key and certificate
 * first, because the server certificate needs both. It then renders the PEM strings once.
 * unique_ptr members with OpenSSL free functions own the keys and certificates. Any OpenSSL
 * failure reaches the caller as std::runtime_error through check.
 */
#include "tests/support/test_certificates.hpp"

#include <atomic>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace test_support {
namespace {

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificates: ") + what);
}

EVP_PKEY* new_key()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "key generation");
    return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Setting both issuer and subject lets "hash" compute this certificate's key identifier and
    // lets "keyid:always" copy the issuer's.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    const int added = X509_add_ext(cert, ext, -1);
    // X509_add_ext keeps its own copy, so the extension is freed here whether or not adding
    // succeeded.
    X509_EXTENSION_free(ext);
    check(added == 1, "extension");
}

X509* new_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key)
{
    // Serial numbers only need to differ between the certificates of one process.
    static std::atomic<long> serial { 1 };
    X509* cert = X509_new();
    check(cert != nullptr, "certificate");
    // Version 2 means X.509 v3, which extensions need, since the field counts from zero.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Valid from an hour ago, so a clock running slightly behind still accepts it, until a week
    // from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Orvane Hub tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    // Without an issuer the certificate is self-signed: its issuer name is its own subject and its
    // own key signs it.
    X509* signer = issuer ? issuer : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    add_extension(cert, signer, NID_subject_key_identifier, "hash");
    if (issuer == nullptr) {
        add_extension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // Copies the CA's subject key identifier, which the CA received when it was made.
        add_extension(cert, signer, NID_authority_key_identifier, "keyid:always");
        add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
        add_extension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1");
    }
    check(X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing");
    return cert;
}

template <class Write>
std::string to_pem(Write write)
{
    BIO* bio = BIO_new(BIO_s_mem());
    check(bio != nullptr && write(bio) == 1, "PEM writing");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The memory belongs to the BIO, so it is copied into the string before BIO_free.
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

std::string cert_pem(X509* cert)
{
    return to_pem([cert](BIO* bio) { return PEM_write_bio_X509(bio, cert); });
}

} // namespace

TestCertificates::TestCertificates()
    : m_ca_key(new_key())
    , m_ca_cert(new_certificate(m_ca_key.get(), "Orvane Hub test authority", nullptr, nullptr))
    , m_server_key(new_key())
    , m_server_cert(new_certificate(m_server_key.get(), "127.0.0.1", m_ca_cert.get(), m_ca_key.get()))
    , m_ca_pem(cert_pem(m_ca_cert.get()))
    , m_server_cert_pem(cert_pem(m_server_cert.get()))
    , m_server_key_pem(to_pem([this](BIO* bio) {
        // Written without a cipher or passphrase.
        return PEM_write_bio_PrivateKey(bio, m_server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    }))
{
}

std::string TestCertificates::unrelated_ca_pem()
{
    // A fresh TestCertificates has a newly generated CA key, so its authority is unrelated to
    // every other; its server certificate is thrown away.
    return TestCertificates().ca_pem();
}

} // namespace test_support
