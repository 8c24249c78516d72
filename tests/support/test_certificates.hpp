#pragma once

#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace test_support {

// A certificate authority made for one test run, and a server certificate it issued for the loopback
// address 127.0.0.1 (as an IP subject alternative name). Nothing is read from or written to disk:
// a client under test trusts the authority through `ca_pem()`, a server presents `server_cert()`.
class TestCertificates {
public:
    TestCertificates();

    // The authority's certificate in PEM form, the one root a client under test should trust.
    const std::string& ca_pem() const noexcept { return m_ca_pem; }
    const std::string& server_cert_pem() const noexcept { return m_server_cert_pem; }
    const std::string& server_key_pem() const noexcept { return m_server_key_pem; }

    X509* server_cert() const noexcept { return m_server_cert.get(); }
    EVP_PKEY* server_key() const noexcept { return m_server_key.get(); }

    // A second, unrelated authority's PEM: a client that trusts only it must refuse our server.
    static std::string unrelated_ca_pem();

private:
    struct X509Free { void operator()(X509* x) const noexcept { X509_free(x); } };
    struct KeyFree { void operator()(EVP_PKEY* k) const noexcept { EVP_PKEY_free(k); } };

    std::unique_ptr<EVP_PKEY, KeyFree> m_ca_key;
    std::unique_ptr<X509, X509Free> m_ca_cert;
    std::unique_ptr<EVP_PKEY, KeyFree> m_server_key;
    std::unique_ptr<X509, X509Free> m_server_cert;
    std::string m_ca_pem;
    std::string m_server_cert_pem;
    std::string m_server_key_pem;
};

} // namespace test_support
