/*
 * Checks log-ons against stored Argon2id hashes and lets a one-time code replace a password.
 * IssueActivationCode stores the hash of a fresh code and returns the code itself; SetPassword
 * hashes the code it is given the same way and finds the row by that hash. Addresses go through
 * NormaliseEmail before they reach a query, so stored rows and lookups agree. Reads hold the
 * database lock and changes run in WriteTransaction, while password hashing is kept outside both,
 * except for the decoy hash, which is made once under the lock.
 */
#include "AccountStore.h"

#include "ServiceDatabase.h"

#include "common/Errors.h"
#include "common/Text.h"

#include <botan/argon2.h>
#include <botan/auto_rng.h>
#include <botan/hash.h>
#include <botan/hex.h>

#include <algorithm>
#include <chrono>

namespace zorvane::service {

namespace {

// No 0/O or 1/I/L: the code is read from a mail and typed.
constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
// 16 letters drawn from 31 give about 79 random bits.
constexpr size_t kCodeLength = 16;

std::string RandomCode()
{
    Botan::AutoSeeded_RNG rng;
    std::string code;
    // 256 % 31 is 8, so bytes 0 to 247 are used and 248 to 255 are drawn again; otherwise A to H
    // would each come up 9 times in 256 and the other letters 8 times.
    while (code.size() < kCodeLength) {
        uint8_t byte = 0;
        rng.randomize(&byte, 1);
        // Rejection keeps every letter equally likely.
        if (byte < 256 - 256 % kCodeAlphabet.size())
            code += kCodeAlphabet[byte % kCodeAlphabet.size()];
    }
    return code;
}

} // namespace

AccountStore::AccountStore(ServiceDatabase& database)
    : AccountStore(database, Settings{}, ServiceDatabase::SystemNow)
{}

AccountStore::AccountStore(ServiceDatabase& database, Settings settings, Clock clock)
    : m_database(database), m_settings(settings), m_clock(std::move(clock))
{}

// Accounts are stored under this form, so a change here would leave existing rows unreachable.
std::string AccountStore::NormaliseEmail(std::string_view email)
{
    return text::ToLowerAscii(text::TrimControl(email));
}

// The upper case matters: IsDigest refuses a to f, and the Argon2id hash is taken over these
// characters, not over the raw bytes.
std::string AccountStore::PasswordDigest(std::string_view password)
{
    auto sha1 = Botan::HashFunction::create_or_throw("SHA-1");
    sha1->update(reinterpret_cast<const uint8_t*>(password.data()), password.size());
    return Botan::hex_encode(sha1->final(), true);
}

bool AccountStore::IsDigest(std::string_view text)
{
    if (text.size() != 40)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// The result carries its own random salt and cost parameters, so hashes made under earlier
// Settings can still be checked after the costs change.
std::string AccountStore::HashDigest(std::string_view digest) const
{
    Botan::AutoSeeded_RNG rng;
    return Botan::argon2_generate_pwhash(digest.data(), digest.size(), rng, 1, m_settings.MemoryKiB,
                                         m_settings.Passes);
}

bool AccountStore::CheckDigest(std::string_view digest, const std::string& hash) const
{
    try {
        return Botan::argon2_check_pwhash(digest.data(), digest.size(), hash);
    } catch (const std::exception&) {
        return false; // a damaged row is a failed log-on, not a failed server
    }
}

// Made on first need with this store's own costs, so that checking against it takes as long as
// checking a real account. The lock guards the filling; the string does not change afterwards, so
// the reference stays good once the lock is released.
const std::string& AccountStore::DecoyHash() const
{
    auto lock = m_database.Lock();
    if (m_decoyHash.empty())
        m_decoyHash = HashDigest("decoy");
    return m_decoyHash;
}

// Unsalted on purpose of lookup: SetPassword finds the row by equality, so the same code must give
// the same hash every time.
std::string AccountStore::CodeHash(std::string_view code)
{
    auto sha256 = Botan::HashFunction::create_or_throw("SHA-256");
    sha256->update(reinterpret_cast<const uint8_t*>(code.data()), code.size());
    return Botan::hex_encode(sha256->final());
}

void AccountStore::Add(std::string_view email, std::string_view digest)
{
    const std::string address = NormaliseEmail(email);
    if (address.empty() || address.find_first_of(";=\"") != std::string::npos ||
        address.find('@') == std::string::npos)
        throw ZorvaneError("not a usable e-mail address");
    // Read as unsigned, so bytes of non-ASCII letters count as 128 to 255 and pass; as negative
    // values they would be refused with the control characters.
    for (unsigned char c : address) {
        if (c <= 32 || c == 127)
            throw ZorvaneError("not a usable e-mail address");
    }
    if (!IsDigest(digest))
        throw ZorvaneError("not a password digest");
    const std::string hash = HashDigest(digest);

    // The check and the insert share one transaction, so another writer cannot add the same
    // address between them.
    m_database.WriteTransaction([&] {
        ServiceDatabase::Statement exists(m_database, "SELECT 1 FROM accounts WHERE email = ?");
        if (exists.Bind(1, address).Step())
            throw ZorvaneError("the account " + address + " exists already");
        ServiceDatabase::Statement insert(
            m_database, "INSERT INTO accounts (email, digest_hash, active, created) VALUES (?, ?, 1, ?)");
        insert.Bind(1, address).Bind(2, hash).Bind(3, m_clock()).Run();
    });
}

std::vector<std::string> AccountStore::Emails() const
{
    // Inactive accounts are listed too, unlike in Verify.
    auto lock = m_database.Lock();
    ServiceDatabase::Statement select(m_database, "SELECT email FROM accounts ORDER BY email");
    std::vector<std::string> emails;
    while (select.Step())
        emails.push_back(select.Text(0));
    return emails;
}

bool AccountStore::Verify(std::string_view email, std::string_view digest) const
{
    std::optional<std::string> hash;
    {
        auto lock = m_database.Lock();
        ServiceDatabase::Statement select(m_database,
                                          "SELECT digest_hash FROM accounts WHERE email = ? AND active = 1");
        if (select.Bind(1, NormaliseEmail(email)).Step())
            hash = select.Text(0);
    }
    // Hashing outside the lock keeps one slow log-on from stalling every other request.
    if (!hash) {
        // The result is ignored; the call is made for the time it takes.
        CheckDigest(digest, DecoyHash());
        return false;
    }
    return CheckDigest(digest, *hash);
}

std::optional<std::string> AccountStore::IssueActivationCode(std::string_view email)
{
    const std::string address = NormaliseEmail(email);
    std::optional<std::string> code;
    m_database.WriteTransaction([&] {
        code.reset();
        ServiceDatabase::Statement select(m_database,
                                          "SELECT 1 FROM accounts WHERE email = ? AND active = 1");
        if (!select.Bind(1, address).Step())
            return;
        const int64_t now = m_clock();
        // Clears dead codes of all accounts, not just this one. A code whose expiry equals the
        // present second is already dead, as in SetPassword.
        ServiceDatabase::Statement purge(m_database,
                                         "DELETE FROM activation_codes WHERE expires <= ? OR used = 1");
        purge.Bind(1, now).Run();
        // Rows are numbered in the order they were added.
        ServiceDatabase::Statement oldest(
            m_database, "DELETE FROM activation_codes WHERE email = ? AND rowid NOT IN "
                        "(SELECT rowid FROM activation_codes WHERE email = ? ORDER BY rowid DESC LIMIT ?)");
        // Makes room for the new code: with a limit of 3 the newest 2 stay. In SQLite a negative
        // LIMIT means no limit, so without the clamp a setting of 0 would keep every code.
        oldest.Bind(1, address)
            .Bind(2, address)
            .Bind(3, std::max<int64_t>(m_settings.MaxOutstandingCodes - 1, 0))
            .Run();
        const std::string fresh = RandomCode();
        ServiceDatabase::Statement insert(
            m_database, "INSERT INTO activation_codes (code_hash, email, expires) VALUES (?, ?, ?)");
        // With the default lifetime, a code issued at second 1000 works up to 4599 and is refused
        // from 4600.
        insert.Bind(1, CodeHash(fresh)).Bind(2, address).Bind(3, now + m_settings.CodeLifetimeSeconds).Run();
        code = fresh;
    });
    return code;
}

bool AccountStore::SetPassword(std::string_view code, std::string_view digest, std::string_view email)
{
    if (!IsDigest(digest))
        return false;
    const std::string address = NormaliseEmail(email);
    // Hashed before the lookup so that a wrong code costs what a right one does.
    const std::string hash = HashDigest(digest);
    const std::string codeHash = CodeHash(text::TrimControl(code));

    bool set = false;
    // The code is read and spent in one transaction: two processes given the same code at once
    // do not both take it.
    m_database.WriteTransaction([&] {
        set = false;
        // The address must match as well, so a code issued for one account finds nothing for
        // another.
        ServiceDatabase::Statement select(m_database, "SELECT expires, used FROM activation_codes "
                                                      "WHERE code_hash = ? AND email = ?");
        if (!select.Bind(1, codeHash).Bind(2, address).Step())
            return;
        if (select.Integer(1) != 0 || select.Integer(0) <= m_clock())
            return;
        ServiceDatabase::Statement update(m_database, "UPDATE accounts SET digest_hash = ? WHERE email = ?");
        update.Bind(1, hash).Bind(2, address).Run();
        // Marks every code of the account, so an older mail cannot change the password again; the
        // rows stay until IssueActivationCode next purges.
        ServiceDatabase::Statement spend(m_database, "UPDATE activation_codes SET used = 1 WHERE email = ?");
        spend.Bind(1, address).Run();
        set = true;
    });
    return set;
}

} // namespace zorvane::service
