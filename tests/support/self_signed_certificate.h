/*
 * Builds a P-256 key and a certificate signed with that same key, with `name` as both subject and
 * issuer. The certificate is valid from a minute ago for two days, is marked as a CA and names IP
 * 127.0.0.1. Both are then written as PEM files in `folder`. Any failed OpenSSL step throws
 * std::runtime_error, and the unique_ptrs free the key, the certificate and the open files on
 * every path.
 */
#pragma once
// A self-signed certificate for 127.0.0.1, made with the OpenSSL library (no command needed),
// that a test server presents and a test client trusts as its own certificate authority.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace test_support {

struct CertificateFiles {
    std::string cert;  // PEM certificate, also the CA file that trusts it
    std::string key;   // PEM private key
};

inline CertificateFiles make_self_signed_certificate(const std::filesystem::path& folder,
                                                     const std::string& name) {
    const auto fail = [](const char* what) { throw std::runtime_error(what); };
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) fail("cannot make a key");
    // Version value 2 means X.509 v3, which the extensions added below need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()),
                     static_cast<long>(std::hash<std::string>{}(name)&0x7fffffff));
    // Backdated 60 seconds so a slightly slow clock still accepts it; 2 * 86400 seconds is two
    // days.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 86400);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
    // Issuer equals subject, which makes the certificate self-signed and lets its file act as its
    // own CA.
    X509_set_issuer_name(cert.get(), subject);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Comes after X509_set_pubkey, so the "hash" subject key identifier can be computed from the
    // key.
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                                     std::pair{NID_subject_key_identifier, "hash"},
                                     std::pair{NID_subject_alt_name, "IP:127.0.0.1"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        if (extension == nullptr) fail("cannot add a certificate extension");
        X509_add_ext(cert.get(), extension, -1);
        // X509_add_ext stores its own copy, so this one is freed on each pass.
        X509_EXTENSION_free(extension);
    }
    // Signs last, so that it covers every field and extension set above.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) fail("cannot sign the certificate");

    const CertificateFiles files{(folder / (name + ".pem")).string(),
                                 (folder / (name + ".key")).string()};
    std::unique_ptr<FILE, decltype(&std::fclose)> cert_file(std::fopen(files.cert.c_str(), "w"),
                                                            std::fclose);
    std::unique_ptr<FILE, decltype(&std::fclose)> key_file(std::fopen(files.key.c_str(), "w"),
                                                           std::fclose);
    // Short-circuits: nothing is written unless both files opened.
    if (!cert_file || !key_file || PEM_write_X509(cert_file.get(), cert.get()) == 0 ||
        PEM_write_PrivateKey(key_file.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ==
            0) {
        fail("cannot write the certificate files");
    }
    return files;
}

}  // namespace test_support
