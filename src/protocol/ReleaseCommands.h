#pragma once

#include "protocol/AccountCommands.h"
#include "protocol/ServiceCommand.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane {
class FlatReply;
}

namespace zorvane::protocol {

class CommandFields;

// The components of a release in install order, as the reply members name them ("zorv_bin_vid").
// The component arrays below follow this order.
inline constexpr std::array<std::string_view, 4> kReleaseComponents = {"bin", "comp", "lib", "xampp"};

struct ComponentVersion
{
    std::string Vid;
    std::string SubVid;
    bool operator==(const ComponentVersion&) const = default;
};

// One release as getversions lists it.
struct ReleaseSummary
{
    std::string Id;
    std::string Date;
    std::array<ComponentVersion, 4> Components;
    ComponentVersion Patch;
    std::string Type; // with its generation suffix: "Release-3"
    std::string Dispatch;
    bool operator==(const ReleaseSummary&) const = default;
};

// Where a component's download is (file id under "dl/software/<folder>/<vid>/<subvid>/") and how
// to decipher it (key).
struct ComponentDownload
{
    std::string FileId;
    std::string Vid;
    std::string SubVid;
    std::string Key;
    // SHA-256 of the deciphered archive in hex; empty from a service that gives none.
    std::string Sha256;
    // Bytes of the deciphered archive in decimal ("zorv_bin_size"); empty when not sent.
    std::string Size;
    bool operator==(const ComponentDownload&) const = default;
};

// One release as getversion gives it for installing.
struct ReleaseDownload
{
    std::string Id;
    std::string Date;
    std::array<ComponentDownload, 4> Components;
    std::string Type;
    std::string Dispatch;
    // The publisher's signature ("zorv_signature", see SignedText.h); empty when unsigned.
    std::string Signature;
    bool operator==(const ReleaseDownload&) const = default;
};

// "getversions": the releases offered to the account.
struct GetVersionsRequest
{
    static constexpr std::string_view kName = "getversions";
    Credentials Account;
    ServiceCommand Command() const;
    static std::optional<GetVersionsRequest> FromFields(const CommandFields& fields, std::string& error);
    bool operator==(const GetVersionsRequest&) const = default;
};

struct GetVersionsReply
{
    // One per item of the flattened reply, in order: a plain member of the reply object reads
    // as a release without members.
    std::vector<ReleaseSummary> Versions;
    std::string Json() const;
    static GetVersionsReply Read(const FlatReply& reply);
    bool operator==(const GetVersionsReply&) const = default;
};

// "getversion": one release with its downloads, when the account may have it in that dispatch.
struct GetVersionRequest
{
    static constexpr std::string_view kName = "getversion";
    Credentials Account;
    std::string Version; // the release id
    std::string Dispatch;
    ServiceCommand Command() const;
    static std::optional<GetVersionRequest> FromFields(const CommandFields& fields, std::string& error);
    bool operator==(const GetVersionRequest&) const = default;
};

struct GetVersionReply
{
    std::vector<ReleaseDownload> Version; // none or one; read as GetVersionsReply's
    std::string Json() const;
    static GetVersionReply Read(const FlatReply& reply);
    bool operator==(const GetVersionReply&) const = default;
};

} // namespace zorvane::protocol
