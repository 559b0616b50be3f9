/*
 * Picks the proxy for the session, checks its address and prepares texts about it that hide the
 * credentials. Choose takes the first source that gives a non-blank address and hands it to
 * Checked, which returns either a usable Url or an Error. Of feeds Choose from the session and
 * logs the outcome. UserInfo finds the credentials for the checking as well as for the masking, so
 * both agree on where a password ends.
 */
#include "client/ProxyChoice.h"

#include "common/Text.h"
#include "session/InstallerSession.h"

namespace zorvane {

namespace {

// A text of nothing but spaces and tabs becomes empty, which Choose treats as not set.
std::string Trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Where the user information of an address lies: after "scheme://", up to the last "@". A proxy
// address has no path, and a password may hold an unencoded "/": the "@" decides, not the "/".
// npos when there is none.
std::pair<size_t, size_t> UserInfo(std::string_view url)
{
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    // The last "@" is taken, so a password may itself hold one. An "@" before the start belongs to
    // no user information and counts as none.
    const size_t at = url.rfind('@');
    if (at == std::string_view::npos || at < start)
        return {std::string_view::npos, std::string_view::npos};
    return {start, at};
}

// The characters that would end the user information early for libcurl, percent-encoded.
std::string EncodedUserInfo(std::string_view userInfo)
{
    // A "%" passes through unchanged, so a password that is already encoded, such as "p%2Fw", is
    // not encoded twice.
    std::string encoded;
    for (const char c : userInfo) {
        switch (c) {
        case '/':
            encoded += "%2F";
            break;
        case '?':
            encoded += "%3F";
            break;
        case '#':
            encoded += "%23";
            break;
        case '@':
            encoded += "%40";
            break;
        default:
            encoded += c;
        }
    }
    return encoded;
}

// On failure Url stays empty and Error is set, so Error has to be looked at before an empty Url is
// taken to mean a direct connection.
ProxyChoice Checked(std::string address, std::string noProxy, std::string source)
{
    ProxyChoice choice;
    choice.Source = std::move(source);
    if (address.find("://") == std::string::npos)
        address = "http://" + address; // libcurl's own default for a bare host:port
    const size_t scheme = address.find("://");
    const std::string name = text::ToLowerAscii(address.substr(0, scheme));
    bool ok = name == "http" || name == "https";
    const auto [userStart, userEnd] = UserInfo(address);
    const size_t hostStart = userEnd == std::string::npos ? scheme + 3 : userEnd + 1;
    ok = ok && hostStart < address.size() && address[hostStart] != ':' && address[hostStart] != '/';
    // Refuses blanks and control characters inside the address. The unsigned type matters: bytes
    // from 0x80 up would be negative in a signed char and fail the comparison.
    for (const unsigned char c : address)
        ok = ok && c > 0x20 && c != 0x7F;
    if (!ok) {
        choice.Error = "the proxy \"" + ProxyChoice::Masked(address) + "\" from " + choice.Source +
                       " is not an http:// or https:// proxy address";
        return choice;
    }
    if (userStart != std::string::npos)
        address = address.substr(0, userStart) +
                  EncodedUserInfo(address.substr(userStart, userEnd - userStart)) + address.substr(userEnd);
    choice.Url = std::move(address);
    choice.NoProxy = std::move(noProxy);
    return choice;
}

} // namespace

ProxyChoice ProxyChoice::Choose(std::string_view setting, const ProxyEnvironment& environment)
{
    const std::string fromSetting = Trimmed(setting);
    // "none" ends the search here, so neither the variable nor the system's proxy is used. A blank
    // setting goes on to them.
    if (text::EqualsIgnoreAsciiCase(fromSetting, "none"))
        return {{}, {}, {}, "the setting"};
    if (!fromSetting.empty())
        return Checked(fromSetting, Trimmed(environment.NoProxy), "the setting");
    if (const std::string variable = Trimmed(environment.HttpsProxy); !variable.empty())
        return Checked(variable, Trimmed(environment.NoProxy), "https_proxy");
    if (const std::string system = Trimmed(environment.System.Address); !system.empty()) {
        std::string bypass = environment.System.Bypass;
        // The system's own exceptions are kept beside the variable's: "a" and "b" give "a,b". They
        // apply only when the proxy is the system's too.
        if (const std::string variable = Trimmed(environment.NoProxy); !variable.empty())
            bypass = variable + (bypass.empty() ? "" : "," + bypass);
        return Checked(system, bypass, "the system");
    }
    return {};
}

ProxyChoice ProxyChoice::Of(InstallerSession& session)
{
    ProxyChoice choice = Choose(session.Settings().Proxy, session.Context().Proxy);
    if (!choice.Error.empty())
        session.Log().LogLine("proxy", choice.Error);
    else if (!choice.Url.empty())
        session.Log().LogLine("proxy", choice.Description());
    return choice;
}

std::string ProxyChoice::Masked(std::string_view url)
{
    const auto [start, end] = UserInfo(url);
    if (start == std::string_view::npos)
        return std::string(url);
    // The rest starts at the "@" itself, which therefore stays in the result.
    return std::string(url.substr(0, start)) + "***" + std::string(url.substr(end));
}

std::string ProxyChoice::WithoutCredentials(std::string text, std::string_view url)
{
    const auto [start, end] = UserInfo(url);
    if (start == std::string_view::npos)
        return text;
    const std::string userInfo(url.substr(start, end - start));
    // The whole "user:password" goes first. Were the password replaced before it, the pair would
    // no longer match and the user name would remain.
    text = text::ReplaceAll(text, userInfo, "***");
    // The password alone, as a message might quote it; a very short one would blank out letters.
    const size_t colon = userInfo.find(':');
    // With "joe:abcd" the colon is at 3 and 8 - 3 - 1 = 4 characters follow, just enough to be
    // replaced.
    if (colon != std::string::npos && userInfo.size() - colon - 1 >= 4)
        text = text::ReplaceAll(text, userInfo.substr(colon + 1), "***");
    return text;
}

std::string ProxyChoice::Description() const
{
    if (Url.empty())
        return "none";
    return Masked(Url) + " (" + Source + ")";
}

} // namespace zorvane
