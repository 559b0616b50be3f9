#pragma once

#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace zorvane::test {

// A private CA made at test time and a server certificate it signed for 127.0.0.1 and
// localhost, made by the service counterpart's own certificate maker. Each instance is a new
// CA, so a client that trusts one instance's CA distrusts every other instance's server.
class TestCertificates
{
public:
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    std::string CaPem() const { return m_caPem; }
    X509* ServerCertificate() const { return m_serverCert; }
    EVP_PKEY* ServerKey() const { return m_serverKey; }

private:
    std::string m_caPem;
    EVP_PKEY* m_serverKey = nullptr;
    X509* m_serverCert = nullptr;
};

} // namespace zorvane::test
