/*
 * Builds X.509 certificates in memory with OpenSSL and hands them out as PEM text. The constructor
 * makes a self-signed CA and keeps its key and certificate for the object's lifetime; `issue` uses
 * both to sign a fresh server key's certificate. Both kinds start from the same unsigned
 * certificate, then get an issuer name and extensions, and are signed last because the signature
 * covers all of that.
 */
#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace wpxtest {

namespace {

// Turns a failed OpenSSL or file step into an exception, so a test stops at the cause and not at a
// later handshake.
void check(bool ok, const char *what) {
    if (!ok)
        throw std::runtime_error(std::string("test certificates: ") + what + " failed");
}

EVP_PKEY *newKey() {
    EVP_PKEY *key = EVP_EC_gen("P-256");
    check(key != nullptr, "key generation");
    return key;
}

void addExtension(X509 *certificate, X509 *issuer, int nid, const std::string &value) {
    X509V3_CTX context;
    // The context lets values such as "hash" and "keyid" be computed from the subject's or
    // issuer's certificate, so the subject's public key must already be set.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "certificate extension");
    X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(extension);
}

X509 *newCertificate(EVP_PKEY *key, const std::string &commonName, long fromSeconds, long untilSeconds) {
    X509 *certificate = X509_new();
    check(certificate != nullptr, "certificate allocation");
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(certificate, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear, the serial fits 16 bytes as a positive ASN.1 integer, without an
    // extra leading zero byte.
    serial[0] &= 0x7F;
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(certificate), fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(certificate), untilSeconds);
    X509_set_pubkey(certificate, key);
    X509_NAME *name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(commonName.c_str()), -1, -1, 0);
    return certificate;
}

std::string certificateText(X509 *certificate) {
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char *data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    // The bytes belong to the BIO, so they are copied before it is freed.
    std::string text(data, static_cast<size_t>(size));
    BIO_free(bio);
    return text;
}

std::string keyText(EVP_PKEY *key) {
    BIO *bio = BIO_new(BIO_s_mem());
    // No cipher and no passphrase: the key is written unencrypted, so it loads without a prompt.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(size));
    BIO_free(bio);
    return text;
}

constexpr long day = 24L * 60 * 60;

} // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string &commonName) {
    EVP_PKEY *caKey = newKey();
    X509 *caCertificate = newCertificate(caKey, commonName, -day, 30 * day);
    X509_set_issuer_name(caCertificate, X509_get_subject_name(caCertificate));
    addExtension(caCertificate, caCertificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(caCertificate, caCertificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    // `issue` needs this identifier: the "keyid" of a server certificate is copied from it.
    addExtension(caCertificate, caCertificate, NID_subject_key_identifier, "hash");
    check(X509_sign(caCertificate, caKey, EVP_sha256()) > 0, "CA signature");
    key = caKey;
    certificate = caCertificate;
    caPem = certificateText(caCertificate);
}

TestCertificateAuthority::~TestCertificateAuthority() {
    X509_free(static_cast<X509 *>(certificate));
    EVP_PKEY_free(static_cast<EVP_PKEY *>(key));
}

void TestCertificateAuthority::writeCertificate(const std::string &hostPath) const {
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out << caPem;
    check(static_cast<bool>(out), "writing the CA certificate");
}

TlsIdentity TestCertificateAuthority::issue(const std::vector<std::string> &dnsNames, int validDays) const {
    X509 *issuer = static_cast<X509 *>(certificate);
    EVP_PKEY *serverKey = newKey();
    // 30 gives a validity from one day ago to 30 days ahead. Any negative value gives the same
    // expired span, from two days ago to twelve hours ago; its size does not matter.
    long until = validDays >= 0 ? validDays * day : -day / 2;
    X509 *server = newCertificate(serverKey, dnsNames.empty() ? "localhost" : dnsNames.front(),
                                  validDays >= 0 ? -day : -2 * day, until);
    X509_set_issuer_name(server, X509_get_subject_name(issuer));
    // Two names become "DNS:a.test,DNS:b.test". An empty list leaves the extension out, and the
    // common name is then "localhost".
    std::string names;
    for (const std::string &name : dnsNames)
        names += (names.empty() ? "DNS:" : ",DNS:") + name;
    if (!names.empty())
        addExtension(server, issuer, NID_subject_alt_name, names);
    addExtension(server, issuer, NID_basic_constraints, "CA:FALSE");
    addExtension(server, issuer, NID_ext_key_usage, "serverAuth");
    addExtension(server, issuer, NID_authority_key_identifier, "keyid");
    check(X509_sign(server, static_cast<EVP_PKEY *>(key), EVP_sha256()) > 0, "server signature");
    // The identity holds text copies, so the OpenSSL objects can go.
    TlsIdentity identity{certificateText(server), keyText(serverKey)};
    X509_free(server);
    EVP_PKEY_free(serverKey);
    return identity;
}

} // namespace wpxtest
