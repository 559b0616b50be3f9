#include "support/TestCertificates.h"

#include "CertificateMaker.h"

#include <openssl/pem.h>

#include <stdexcept>

namespace zorvane::test {

namespace {

template <typename T, typename Read> T* FromPem(const std::string& pem, Read read, const char* what)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    T* object = bio != nullptr ? read(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (object == nullptr)
        throw std::runtime_error(std::string("test certificates: cannot read the ") + what);
    return object;
}

} // namespace

TestCertificates::TestCertificates()
{
    const auto pem = service::CertificateMaker::Generate();
    m_caPem = pem.Ca;
    m_serverCert = FromPem<X509>(pem.Certificate, PEM_read_bio_X509, "certificate");
    try {
        m_serverKey = FromPem<EVP_PKEY>(pem.Key, PEM_read_bio_PrivateKey, "key");
    } catch (...) {
        X509_free(m_serverCert);
        throw;
    }
}

TestCertificates::~TestCertificates()
{
    X509_free(m_serverCert);
    EVP_PKEY_free(m_serverKey);
}

} // namespace zorvane::test
