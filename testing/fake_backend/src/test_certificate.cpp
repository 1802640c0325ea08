#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "testing/fake_backend.hpp"

namespace lumenook::testing {
namespace {

template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

void write_pem(const std::filesystem::path& path, const auto& write) {
    Owned<BIO, BIO_free_all> out(BIO_new_file(path.c_str(), "w"));
    require(out != nullptr && write(out.get()) == 1, "writing the PEM file");
}

}  // namespace

TlsFiles write_test_certificate(const std::filesystem::path& folder, const std::string& host) {
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation");
    Owned<X509, X509_free> cert(X509_new());
    require(cert != nullptr && X509_set_version(cert.get(), 2) == 1, "X509_new");
    require(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) == 1, "serial number");
    require(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr &&
                X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400) != nullptr,
            "validity");
    X509_NAME* name = X509_get_subject_name(cert.get());
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1, 0) == 1,
            "subject");
    require(X509_set_issuer_name(cert.get(), name) == 1 && X509_set_pubkey(cert.get(), key.get()) == 1, "issuer");
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    const std::string names = "DNS:" + host + ",IP:127.0.0.1";
    Owned<X509_EXTENSION, X509_EXTENSION_free> san(X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, names.c_str()));
    require(san != nullptr && X509_add_ext(cert.get(), san.get(), -1) == 1, "subject alternative names");
    require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing");

    std::filesystem::create_directories(folder);
    TlsFiles files{(folder / "certificate.pem").string(), (folder / "key.pem").string()};
    write_pem(files.certificate_file, [&](BIO* out) { return PEM_write_bio_X509(out, cert.get()); });
    write_pem(files.private_key_file,
              [&](BIO* out) { return PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    return files;
}

}  // namespace lumenook::testing
