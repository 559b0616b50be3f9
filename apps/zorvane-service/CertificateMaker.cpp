/*
 * Makes the certificate files that a local service needs for TLS, once per folder. EnsureFiles
 * looks for the files, takes a lock file beside the certificate, looks again and only then calls
 * Make, which has Generate build everything in memory before the first file is written.
 */
#include "CertificateMaker.h"

#include "RestrictedFile.h"

#include "common/Errors.h"
#include "common/Paths.h"
#include "system/ServiceSystem.h"

#include <botan/auto_rng.h>
#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/pkcs8.h>
#include <botan/x509_ca.h>
#include <botan/x509self.h>

#include <chrono>
#include <fstream>
#include <optional>

namespace zorvane::service {

namespace fs = std::filesystem;

namespace {

// Held while the files are checked and made: instances that share a data folder start at the
// same time, and two makers would leave one's certificate beside the other's key.
class MakerLock
{
public:
    explicit MakerLock(const fs::path& folder)
    {
        // The lock file lives in this folder, so the folder has to exist first.
        fs::create_directories(folder);
        const fs::path file = folder / ".certificates.lock";
        m_lock = sys::FileLock::Take(file, true);
        if (!m_lock)
            throw IoError("cannot lock " + paths::ToUtf8(file));
    }

private:
    std::optional<sys::FileLock> m_lock;
};

bool AllExist(const CertificateMaker::Files& files)
{
    // One missing file counts as none, because the three only work as a set from the same run.
    return fs::exists(files.Certificate) && fs::exists(files.Key) && fs::exists(files.Ca);
}

} // namespace

CertificateMaker::Files CertificateMaker::DefaultFiles(const fs::path& dataFolder)
{
    return {dataFolder / "server.pem", dataFolder / "server-key.pem", dataFolder / "ca.pem"};
}

bool CertificateMaker::EnsureFiles(const Files& files)
{
    if (AllExist(files))
        return false;
    // A bare file name has an empty parent path; the lock then goes into the current folder.
    const MakerLock lock(files.Certificate.has_parent_path() ? files.Certificate.parent_path()
                                                             : fs::path("."));
    // Another instance may have made the files while this one waited for the lock; making them
    // again would replace a set already in use.
    if (AllExist(files))
        return false;
    Make(files);
    return true;
}

CertificateMaker::Pem CertificateMaker::Generate()
{
    Botan::AutoSeeded_RNG rng;
    const Botan::EC_Group group("secp256r1");
    const std::string hash = "SHA-256";
    const auto now = std::chrono::system_clock::now();
    // A day of slack either side of "now" tolerates clocks that differ a little.
    const Botan::X509_Time notBefore(now - std::chrono::hours(24));
    const Botan::X509_Time notAfter(now + std::chrono::hours(24 * 825));

    Botan::ECDSA_PrivateKey caKey(rng, group);
    Botan::X509_Cert_Options caOptions("Zorvane local service CA/ZZ/Zorvane");
    // A path limit of 0: this CA can sign server certificates but no further CA.
    caOptions.CA_key(0);
    caOptions.start = notBefore;
    caOptions.end = notAfter;
    const Botan::X509_Certificate caCertificate =
        Botan::X509::create_self_signed_cert(caOptions, caKey, hash, rng);

    Botan::ECDSA_PrivateKey serverKey(rng, group);
    Botan::X509_Cert_Options serverOptions("localhost/ZZ/Zorvane");
    // Clients compare the host they connect to with these two entries, so any other name or
    // address fails their check.
    serverOptions.dns = "localhost";
    serverOptions.ip = "127.0.0.1";
    serverOptions.add_constraints(Botan::DIGITAL_SIGNATURE);
    serverOptions.add_ex_constraint("PKIX.ServerAuth");
    const Botan::PKCS10_Request request = Botan::X509::create_cert_req(serverOptions, serverKey, hash, rng);

    Botan::X509_CA ca(caCertificate, caKey, hash, rng);
    // The validity is passed here because serverOptions carries no dates of its own.
    const Botan::X509_Certificate serverCertificate = ca.sign_request(request, rng, notBefore, notAfter);

    return {serverCertificate.PEM_encode(), Botan::PKCS8::PEM_encode(serverKey), caCertificate.PEM_encode()};
}

void CertificateMaker::Make(const Files& files)
{
    const Pem pem = Generate();
    const auto readable =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    // In an empty folder, a failure after the key or the certificate leaves the CA file missing,
    // so the next EnsureFiles makes the whole set anew.
    WriteRestrictedFile(files.Key, pem.Key, fs::perms::owner_read | fs::perms::owner_write);
    WriteRestrictedFile(files.Certificate, pem.Certificate, readable);
    WriteRestrictedFile(files.Ca, pem.Ca, readable);
}

} // namespace zorvane::service
