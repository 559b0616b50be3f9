#pragma once

#include <string>
#include <string_view>

namespace zorvane::platform {

// The proxy the user set for the whole system, for https addresses.
struct SystemProxy
{
    std::string Address; // "host:port" or an address with a scheme; empty: none
    std::string Bypass;  // host names and domains reached directly, comma-separated as libcurl wants

    // From the texts of Windows' Internet settings: the proxy either "host:port" (every scheme) or
    // per scheme "http=h:p;https=h:p", and the bypass list "<local>;*.corp.example".
    static SystemProxy FromInternetSettings(std::string_view proxy, std::string_view bypass);
};

// The current user's system proxy: Windows' Internet settings (an automatic configuration script
// is not followed); none elsewhere, where the environment names it.
SystemProxy CurrentUserProxy();

} // namespace zorvane::platform
