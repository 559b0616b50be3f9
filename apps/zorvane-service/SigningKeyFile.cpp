/*
 * Writes a fresh signing key to disk as hex text and turns such a file back into a key object.
 * Create refuses an occupied path before it generates anything, then returns the same key it
 * wrote, so the caller need not read it back.
 */
#include "SigningKeyFile.h"

#include "RestrictedFile.h"

#include "common/Errors.h"
#include "common/Paths.h"
#include "common/Text.h"

#include <fstream>
#include <iterator>

namespace zorvane::service {

namespace fs = std::filesystem;

protocol::SigningKey SigningKeyFile::Create(const fs::path& file)
{
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling symbolic link at this path also
    // counts as existing and is not written through.
    if (fs::exists(fs::symlink_status(file, ec)))
        throw ZorvaneError(paths::ToUtf8(file) + " exists: a signing key is never overwritten");
    auto key = protocol::SigningKey::Generate();
    WriteRestrictedFile(file, key.SeedHex() + "\n", fs::perms::owner_read | fs::perms::owner_write);
    return key;
}

protocol::SigningKey SigningKeyFile::Read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw IoError("cannot read the signing key " + paths::ToUtf8(file));
    std::string content;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
        throw IoError("cannot read the signing key " + paths::ToUtf8(file));
    // The file's text is never repeated in a message: it is the secret.
    auto key = protocol::SigningKey::FromSeedHex(text::TrimControl(content));
    if (!key)
        throw ZorvaneError(paths::ToUtf8(file) + " holds no signing key (64 hex digits)");
    return std::move(*key);
}

fs::path SigningKeyFile::DemoFile(const fs::path& dataFolder)
{
    return dataFolder / "signing-key";
}

} // namespace zorvane::service
