#pragma once

#include <filesystem>
#include <string>

namespace zorvane::service {

// The TLS identity of a service that runs on one machine: a private CA and a server
// certificate that it signs for 127.0.0.1 and localhost. Clients trust the CA file
// (ZORVANE_CA_BUNDLE). The CA's key is used once and never written, so nobody can later issue
// other certificates under it; the server key file is readable by its owner only.
class CertificateMaker
{
public:
    struct Files
    {
        std::filesystem::path Certificate; // PEM, the server certificate
        std::filesystem::path Key;         // PEM (PKCS #8), the server's private key
        std::filesystem::path Ca;          // PEM, the CA certificate that clients trust
    };

    struct Pem
    {
        std::string Certificate;
        std::string Key;
        std::string Ca;
    };

    // A fresh CA and a server certificate that it signed, in memory.
    static Pem Generate();

    // The default names inside a data folder.
    static Files DefaultFiles(const std::filesystem::path& dataFolder);

    // Makes a fresh CA and server certificate unless all three files exist. Gives true when it
    // made them. Throws ZorvaneError when they cannot be made or written.
    static bool EnsureFiles(const Files& files);
    static void Make(const Files& files);
};

} // namespace zorvane::service
