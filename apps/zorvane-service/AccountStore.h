#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::service {

class ServiceDatabase;

// Accounts and activation codes. The service never keeps a password digest, only a salted
// Argon2id hash of it; activation codes are kept as SHA-256 hashes (they are random enough that
// a fast hash suffices) and work once, for one account, until they expire.
//
// Every failure of Verify and SetPassword looks the same from outside and costs about the same
// time, so answers do not tell which accounts exist.
class AccountStore
{
public:
    struct Settings
    {
        // Argon2id cost: moderate, so that a log-on costs a few milliseconds, not seconds.
        size_t MemoryKiB = 8192;
        size_t Passes = 1;
        int64_t CodeLifetimeSeconds = 3600;
        // A new code beyond this many outstanding ones makes the oldest useless.
        int64_t MaxOutstandingCodes = 3;
    };
    using Clock = std::function<int64_t()>; // seconds since the epoch

    explicit AccountStore(ServiceDatabase& database);
    AccountStore(ServiceDatabase& database, Settings settings, Clock clock);

    // E-mail addresses are compared without surrounding blanks and without ASCII letter case.
    static std::string NormaliseEmail(std::string_view email);
    // SHA-1 of the password's bytes as 40 upper-case hexadecimal digits, as the installer sends it.
    static std::string PasswordDigest(std::string_view password);
    static bool IsDigest(std::string_view text);

    // Throws ZorvaneError when the address is unusable or the account exists.
    void Add(std::string_view email, std::string_view digest);
    std::vector<std::string> Emails() const;

    bool Verify(std::string_view email, std::string_view digest) const;

    // A fresh code for an existing, active account; nothing for any other address. Only the
    // newest Settings::MaxOutstandingCodes codes of an account work.
    std::optional<std::string> IssueActivationCode(std::string_view email);

    // Sets the new digest when the code is one issued for this account, unused and unexpired;
    // the code is spent and so are the account's other outstanding codes.
    bool SetPassword(std::string_view code, std::string_view digest, std::string_view email);

private:
    std::string HashDigest(std::string_view digest) const;
    bool CheckDigest(std::string_view digest, const std::string& hash) const;
    const std::string& DecoyHash() const;
    static std::string CodeHash(std::string_view code);

    ServiceDatabase& m_database;
    Settings m_settings;
    Clock m_clock;
    mutable std::string m_decoyHash;
};

} // namespace zorvane::service
