#pragma once

#include "session/ProgramContext.h"

#include <string>
#include <string_view>

namespace zorvane {

class InstallerSession;

// The proxy every exchange with the service goes through: the "proxy" setting, else the
// environment's https_proxy, else the system's. Through a proxy the TLS connection is tunnelled
// (CONNECT) and still verified end to end.
struct ProxyChoice
{
    std::string Url;     // empty: direct
    std::string NoProxy; // hosts reached directly all the same, comma-separated (libcurl's no_proxy)
    std::string Error;   // the chosen proxy cannot be used: every exchange fails with this text
    std::string Source;  // where it came from, for the log

    static ProxyChoice Choose(std::string_view setting, const ProxyEnvironment& environment);
    // The session's setting and program context; logs the choice (credentials masked).
    static ProxyChoice Of(InstallerSession& session);

    // The proxy address without its credentials: "http://***@host:3128".
    static std::string Masked(std::string_view url);
    // `text` with every trace of the credentials of `url` replaced by "***".
    static std::string WithoutCredentials(std::string text, std::string_view url);

    // For the log: "http://***@host:3128 (the setting)", or "none".
    std::string Description() const;
};

} // namespace zorvane
