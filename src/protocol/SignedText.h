#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorvane {
class FlatReply;
}

namespace zorvane::protocol {

struct ModuleRelease;
struct ReleaseDownload;

// What a publisher signs: the members of a getversion record or of a module row as one text, so
// that any publishing tool can make the same text from what the service sends.
inline constexpr std::string_view kReleaseSignatureMember = "zorv_signature";
inline constexpr std::string_view kModuleSignatureMember = "module_signature";
inline constexpr std::string_view kModuleDigestMember = "module_sha256";
inline constexpr std::string_view kModuleSizeMember = "module_size";

// "zorvane-release-v1\n", "id=" + the release id asked for + "\n", then "name=value\n" for every
// member of the record but its signature: names in lower case, lines sorted by name in byte
// order, values as the reply carries them. Tying the text to the id asked for keeps the signed
// record of one release from being served for another. nullopt when a name or value holds a line
// feed: such a record could be read as other lines than it was signed as.
std::optional<std::string> ReleaseSignedText(std::string_view releaseId, const FlatReply& record);
// "zorvane-module-v1\n", then the lines of every member of the row but its signature.
std::optional<std::string> ModuleSignedText(const FlatReply& row);

// The same texts for what our own replies send (the signature members left out).
std::optional<std::string> ReleaseSignedText(const ReleaseDownload& release);
std::optional<std::string> ModuleSignedText(const ModuleRelease& module);

} // namespace zorvane::protocol
