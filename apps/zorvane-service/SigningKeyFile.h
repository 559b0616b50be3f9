#pragma once

#include "protocol/TrustedKeys.h"

#include <filesystem>

namespace zorvane::service {

// The publisher's private key on disk: its 32-byte seed as 64 hex digits and a line feed,
// readable by its owner only. It stays with the publisher: nothing the service serves or logs
// comes from it but the signatures.
class SigningKeyFile
{
public:
    // Makes a fresh key in `file`; throws ZorvaneError when the file exists (a key is never
    // overwritten), IoError when it cannot be written.
    static protocol::SigningKey Create(const std::filesystem::path& file);
    // Throws ZorvaneError naming the file when it holds no key, IoError when it cannot be read.
    static protocol::SigningKey Read(const std::filesystem::path& file);

    // Where `demo` keeps its key: in the data folder, outside the download area.
    static std::filesystem::path DemoFile(const std::filesystem::path& dataFolder);
};

} // namespace zorvane::service
