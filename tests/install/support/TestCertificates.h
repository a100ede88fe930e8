// A throw-away certificate authority made at test time (OpenSSL, EC P-256 keys), and server
// identities it signs. Each instance is a new CA: one that a machine's CaFile does not hold gives
// certificates that machine must refuse.
#pragma once

#include <string>
#include <vector>

namespace wpxtest {

struct TlsIdentity {
    std::string certificatePem;
    std::string keyPem;
};

class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(const std::string &commonName = "wpx test CA");
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority &) = delete;
    TestCertificateAuthority &operator=(const TestCertificateAuthority &) = delete;

    const std::string &certificatePem() const { return caPem; }
    // Writes the CA certificate (PEM) to a host file, for a machine profile's CaFile.
    void writeCertificate(const std::string &hostPath) const;
    // A server certificate for the DNS names (subject alternative names), valid from a day ago for
    // `validDays` days (a negative value gives one that has already expired).
    TlsIdentity issue(const std::vector<std::string> &dnsNames, int validDays = 30) const;

private:
    void *key = nullptr;         // EVP_PKEY *
    void *certificate = nullptr; // X509 *
    std::string caPem;
};

} // namespace wpxtest
