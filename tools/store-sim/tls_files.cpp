#include "tools/store-sim/tls_files.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace store_sim {
namespace {

// A single deleter overloaded per OpenSSL type, so every unique_ptr alias below can share it; each
// overload calls the matching free function.
struct Free {
    void operator()(X509* p) const { X509_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
};
using Certificate = std::unique_ptr<X509, Free>;
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Fault = std::unexpected<std::string>;

// Seconds in a day (86400), used both in time_t arithmetic and as an X509_gmtime_adj offset.
constexpr long day = 24 * 3600;

struct Pair {
    Certificate certificate;
    Key key;
};

// Yields nothing when either file can't be opened or parsed, or when the key is not the one the
// certificate was made for; prepare_tls treats each of these as a reason to make the pair anew.
std::optional<Pair> load(const std::filesystem::path& certificate_path, const std::filesystem::path& key_path)
{
    std::unique_ptr<BIO, Free> certificate_file(BIO_new_file(certificate_path.c_str(), "r"));
    std::unique_ptr<BIO, Free> key_file(BIO_new_file(key_path.c_str(), "r"));
    if (!certificate_file || !key_file)
        return std::nullopt;
    Pair pair { Certificate(PEM_read_bio_X509(certificate_file.get(), nullptr, nullptr, nullptr)),
                Key(PEM_read_bio_PrivateKey(key_file.get(), nullptr, nullptr, nullptr)) };
    if (!pair.certificate || !pair.key || X509_check_private_key(pair.certificate.get(), pair.key.get()) != 1)
        return std::nullopt;
    return pair;
}

// Good for at least a day more, so a run never starts on a certificate about to lapse.
bool lasting(X509* certificate)
{
    time_t tomorrow = time(nullptr) + day;
    // X509_cmp_time returns 0 on error, so an unreadable expiry date also counts as not lasting.
    return X509_cmp_time(X509_get0_notAfter(certificate), &tomorrow) > 0;
}

bool add_extension(X509* certificate, X509* issuer, int nid, const char* value)
{
    // The context carries both issuer and subject, so values such as "hash" and "keyid:always" can
    // be worked out from their keys.
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Free> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// A new certificate for a new P-256 key, signed by the issuer (none: by itself).
std::optional<Pair> make(const char* common_name, const Pair* issuer, long lifetime,
                         std::initializer_list<std::pair<int, const char*>> extensions)
{
    // The public key is set before any extension is added, because the subject key identifier is a
    // hash of that key.
    Pair pair { Certificate(X509_new()), Key(EVP_EC_gen("P-256")) };
    if (!pair.certificate || !pair.key)
        return std::nullopt;
    X509* certificate = pair.certificate.get();
    std::unique_ptr<BIGNUM, Free> serial(BN_new());
    X509_NAME* name = X509_get_subject_name(certificate);
    // The serial is 128 random bits, version 2 means X.509 v3, and notBefore is set one day in the
    // past.
    bool ok = serial && BN_rand(serial.get(), 128, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1
        && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr
        && X509_set_version(certificate, 2) == 1
        && X509_gmtime_adj(X509_getm_notBefore(certificate), -day) != nullptr
        && X509_gmtime_adj(X509_getm_notAfter(certificate), lifetime) != nullptr
        && X509_set_pubkey(certificate, pair.key.get()) == 1
        && X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char*>("Orvane store simulator"), -1, -1, 0) == 1
        && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0) == 1
        && X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer->certificate.get()) : name) == 1;
    // A self-signed certificate acts as its own issuer when the extension context is built.
    X509* issuer_certificate = issuer ? issuer->certificate.get() : certificate;
    for (const auto& [nid, value] : extensions)
        ok = ok && add_extension(certificate, issuer_certificate, nid, value);
    // Signing comes last, since any later change to a field or extension would invalidate the
    // signature; a CA signs with its own new key.
    ok = ok && X509_sign(certificate, issuer ? issuer->key.get() : pair.key.get(), EVP_sha256()) > 0;
    if (!ok)
        return std::nullopt;
    return pair;
}

// Writes through a temporary file and a rename, so a reader never sees half a PEM file.
bool write_pem(const std::filesystem::path& path, mode_t mode, const std::function<int(BIO*)>& write)
{
    // The PEM is rendered into memory first, so a failing writer leaves no file behind.
    std::unique_ptr<BIO, Free> memory(BIO_new(BIO_s_mem()));
    if (!memory || write(memory.get()) != 1)
        return false;
    char* data = nullptr;
    const long size = BIO_get_mem_data(memory.get(), &data);
    // The temporary name is "<path>.new"; a leftover from an interrupted run is unlinked first,
    // because O_EXCL would otherwise refuse to create it.
    const std::filesystem::path temporary = path.string() + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    // A short write counts as failure, and fsync comes before the rename, so the renamed file is
    // complete on disk.
    const bool written = ::write(fd, data, std::size_t(size)) == size && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The key is written before the certificate. If the certificate write fails, the new key no longer
// matches the old certificate, the next load fails its key check, and the pair is made anew.
bool save(const Pair& pair, const std::filesystem::path& certificate_path, const std::filesystem::path& key_path)
{
    return write_pem(key_path, 0600, [&](BIO* out) {
               return PEM_write_bio_PrivateKey(out, pair.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
           })
        && write_pem(certificate_path, 0644, [&](BIO* out) { return PEM_write_bio_X509(out, pair.certificate.get()); });
}

} // namespace

std::expected<TlsFiles, std::string> prepare_tls(const std::filesystem::path& state)
{
    std::error_code error;
    // create_directories also succeeds when the folder already exists; the chmod result is not
    // checked.
    std::filesystem::create_directories(state, error);
    if (error)
        return Fault("cannot create the state folder " + state.string() + ": " + error.message());
    ::chmod(state.c_str(), 0700);

    const auto ca_path = state / "ca.pem";
    const auto ca_key_path = state / "ca-key.pem";
    const TlsFiles server_files { state / "server.pem", state / "server-key.pem" };

    auto ca = load(ca_path, ca_key_path);
    bool new_ca = false;
    if (!ca || !lasting(ca->certificate.get())) {
        // The CA lasts 3650 days, and pathlen:0 lets it sign only end certificates.
        ca = make("Orvane store simulator CA", nullptr, 3650 * day,
                  { { NID_basic_constraints, "critical,CA:TRUE,pathlen:0" },
                    { NID_key_usage, "critical,keyCertSign,cRLSign" },
                    { NID_subject_key_identifier, "hash" } });
        if (!ca || !save(*ca, ca_path, ca_key_path))
            return Fault("cannot create the certificate authority in " + state.string());
        new_ca = true;
    }

    auto server = load(server_files.certificate, server_files.key);
    // A new CA forces a new server certificate, because the old one was signed by a key that is
    // now gone.
    const bool sound = server && !new_ca && lasting(server->certificate.get())
        && X509_verify(server->certificate.get(), X509_get0_pubkey(ca->certificate.get())) == 1
        && X509_check_ip_asc(server->certificate.get(), "127.0.0.1", 0) == 1;
    if (!sound) {
        server = make("127.0.0.1", &*ca, 825 * day,
                      { { NID_basic_constraints, "critical,CA:FALSE" },
                        { NID_key_usage, "critical,digitalSignature" },
                        { NID_ext_key_usage, "serverAuth" },
                        { NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost" },
                        { NID_subject_key_identifier, "hash" },
                        { NID_authority_key_identifier, "keyid:always" } });
        if (!server || !save(*server, server_files.certificate, server_files.key))
            return Fault("cannot create the server certificate in " + state.string());
    }
    return server_files;
}

} // namespace store_sim
