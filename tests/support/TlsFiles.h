#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace ZORBEL::test
{
// A throwaway CA certificate for 127.0.0.1 and its key, as PEM files.
inline bool makeTlsFiles(const std::string& certificatePath, const std::string& keyPath)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    bool ok = key && certificate;
    if (ok)
    {
        // Version value 2 selects an X.509 v3 certificate, which the extensions below require. The
        // validity period starts a minute back and lasts an hour.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        // The public key must be set before the extensions, because the subject key identifier
        // "hash" is computed from it.
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(certificate, name);
        for (const auto& [nid, value] : std::vector<std::pair<int, const char*>>{
                 {NID_basic_constraints, "critical,CA:TRUE"},
                 {NID_key_usage, "critical,digitalSignature,keyCertSign"},
                 {NID_subject_key_identifier, "hash"},
                 {NID_subject_alt_name, "IP:127.0.0.1"}})
        {
            X509V3_CTX context;
            X509V3_set_ctx_nodb(&context);
            X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            // X509_add_ext adds a copy, so the extension is freed here in every case. Once ok is
            // false, the remaining extensions are still built and freed, but none is added.
            ok = ok && extension && X509_add_ext(certificate, extension, -1) == 1;
            X509_EXTENSION_free(extension);
        }
        ok = ok && X509_sign(certificate, key, EVP_sha256()) > 0;
    }
    FILE* out = ok ? std::fopen(certificatePath.c_str(), "w") : nullptr;
    ok = out && PEM_write_X509(out, certificate) == 1;
    if (out)
        std::fclose(out);
    out = ok ? std::fopen(keyPath.c_str(), "w") : nullptr;
    ok = out && PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (out)
        std::fclose(out);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return ok;
}

} // namespace ZORBEL::test
