/*
 * Gathers the start-up values that come from outside the program and checks them before anything
 * else can use them. FromEnvironment takes each value from its variable or the build's default,
 * and throws at the first base address or key list that the checks refuse, so a returned context
 * holds accepted ones. The checks work on plain text and contact nothing.
 */
#include "session/ProgramContext.h"

#include "common/Errors.h"
#include "platform/FileTree.h"
#include "platform/SystemText.h"

#include <algorithm>
#include <charconv>

namespace zorvane {

namespace {

std::string FromEnvOr(const char* name, const char* fallback)
{
    auto value = platform::EnvironmentValue(name);
    // A variable that is set but empty counts as unset here. Where that difference matters, as for
    // the trusted keys, EnvironmentValue is asked directly.
    if (value && !value->empty())
        return *value;
    return fallback;
}

std::string BaseFromEnvOr(const char* name, const char* fallback)
{
    std::string base = FromEnvOr(name, fallback);
    // The build's default passes through the same check as a value from the environment.
    if (!ProgramContext::IsServiceBase(base))
        throw ZorvaneError(
            std::string(name) + " is \"" + base +
            "\": a service base address is https://host[:port]/ (folders may follow, each ending in /)");
    return base;
}

bool IsHostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

} // namespace

bool ProgramContext::IsServiceBase(std::string_view address)
{
    constexpr std::string_view scheme = "https://";
    if (!address.starts_with(scheme))
        return false;
    address.remove_prefix(scheme.size());
    const size_t slash = address.find('/');
    if (slash == std::string_view::npos)
        return false;
    // "host:8443/a/" splits into the authority "host:8443" and the path "/a/". The path keeps its
    // leading slash, which the folder loop below relies on.
    std::string_view authority = address.substr(0, slash);
    const std::string_view path = address.substr(slash);

    std::string_view host = authority;
    // A bracketed IPv6 address contains colons itself, so its end is found by "]" and not by the
    // first colon. For "[::1]:8443" the host is "::1" and ":8443" stays in authority; a close at 1
    // means empty brackets.
    if (authority.starts_with('[')) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos || close == 1)
            return false;
        host = authority.substr(1, close - 1);
        if (!std::all_of(host.begin(), host.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                       c == ':' || c == '.';
            }))
            return false;
        authority.remove_prefix(close + 1);
    } else {
        const size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostCharacter) || host.front() == '-' ||
            host.front() == '.')
            return false;
        // As in the bracket branch, authority now holds only what follows the host: nothing, or
        // the colon and the port.
        authority.remove_prefix(colon == std::string_view::npos ? authority.size() : colon);
    }
    if (!authority.empty()) {
        // Six characters are the colon and five digits, as in ":65535". Another first character
        // can only occur after a closing bracket, as in "[::1]x".
        if (authority.front() != ':' || authority.size() > 6)
            return false;
        unsigned port = 0;
        const char* last = authority.data() + authority.size();
        const auto [end, error] = std::from_chars(authority.data() + 1, last, port);
        // A colon without digits fails in from_chars, and trailing characters leave end short of
        // last.
        if (error != std::errc() || end != last || port == 0 || port > 65535)
            return false;
    }

    // Folders of plain characters, each closed by "/"; no query, fragment, escapes or dot folders.
    if (!path.ends_with('/') || path.find("//") != std::string_view::npos)
        return false;
    // Starts behind the leading slash, so the bare path "/" skips the loop. For "/a/b/" it checks
    // "a", then "b", and stops at start 5, the size. The find cannot miss, because the path is
    // known to end in "/".
    size_t start = 1;
    while (start < path.size()) {
        const size_t end = path.find('/', start);
        const std::string_view folder = path.substr(start, end - start);
        if (folder == "." || folder == ".." || !std::all_of(folder.begin(), folder.end(), [](char c) {
                return IsHostCharacter(c) || c == '_' || c == '~';
            }))
            return false;
        start = end + 1;
    }
    return true;
}

bool ProgramContext::HoldsKey(std::string_view keys)
{
    // IsKeyList also accepts "" and " , ". Once it has passed, a character that is neither comma
    // nor blank must belong to a complete key.
    return IsKeyList(keys) && std::any_of(keys.begin(), keys.end(), [](char c) {
               return c != ',' && static_cast<unsigned char>(c) > ' ';
           });
}

bool ProgramContext::IsKeyList(std::string_view keys)
{
    size_t start = 0;
    // The "<=" lets an empty list or the part after a trailing comma go through as an empty entry;
    // start then becomes size + 1 and ends the loop.
    while (start <= keys.size()) {
        const size_t comma = std::min(keys.find(',', start), keys.size());
        std::string_view key = keys.substr(start, comma - start);
        // The cast keeps bytes above 127 from counting as blanks where char is signed.
        while (!key.empty() && static_cast<unsigned char>(key.front()) <= ' ')
            key.remove_prefix(1);
        while (!key.empty() && static_cast<unsigned char>(key.back()) <= ' ')
            key.remove_suffix(1);
        if (!key.empty() && (key.size() != 64 || !std::all_of(key.begin(), key.end(), [](char c) {
                                 return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                                        (c >= 'A' && c <= 'F');
                             })))
            return false;
        start = comma + 1;
    }
    return true;
}

ProgramContext ProgramContext::FromEnvironment(const std::filesystem::path& programFolder,
                                               std::vector<std::string> arguments, bool shiftHeld)
{
    ProgramContext context;
    // Every path of the installation is made from it: long ones in the form the system takes.
    context.ProgramFolder = platform::LongPathForm(programFolder);
    context.Arguments = std::move(arguments);
    context.ShiftHeld = shiftHeld;
    context.PrimaryBase = BaseFromEnvOr("ZORVANE_PRIMARY_BASE", ZORVANE_DEFAULT_PRIMARY_BASE);
    context.MirrorBase = BaseFromEnvOr("ZORVANE_MIRROR_BASE", ZORVANE_DEFAULT_MIRROR_BASE);
    context.CaBundle = FromEnvOr("ZORVANE_CA_BUNDLE", "");
    // Set, the variable must name a key: an empty or blank value is a mistake, never "trust
    // nothing" (that would take unsigned packages).
    const auto trusted = platform::EnvironmentValue("ZORVANE_TRUSTED_KEYS");
    // A variable that is set replaces the built-in list as a whole; the two are not merged.
    context.TrustedKeys = trusted ? *trusted : std::string(ZORVANE_DEFAULT_TRUSTED_KEYS);
    // A built-in list without keys passes, since HoldsKey is asked only when the variable is set.
    if (!IsKeyList(context.TrustedKeys) || (trusted && !HoldsKey(context.TrustedKeys)))
        throw ZorvaneError("ZORVANE_TRUSTED_KEYS is \"" + context.TrustedKeys +
                           "\": public keys of 64 hex digits each, separated by commas");
    // In libcurl's order: the lower-case name first.
    context.Proxy.HttpsProxy = FromEnvOr("https_proxy", "");
    // The upper-case name is also tried when the lower-case one is set but empty.
    if (context.Proxy.HttpsProxy.empty())
        context.Proxy.HttpsProxy = FromEnvOr("HTTPS_PROXY", "");
    context.Proxy.NoProxy = FromEnvOr("no_proxy", "");
    if (context.Proxy.NoProxy.empty())
        context.Proxy.NoProxy = FromEnvOr("NO_PROXY", "");
    context.Proxy.System = platform::CurrentUserProxy();
    return context;
}

} // namespace zorvane
