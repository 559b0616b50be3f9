#include "platform/SystemProxy.h"

#include "platform/win32/WideText.h"

#include <windows.h>
#include <winhttp.h>

namespace zorvane::platform {

namespace {

std::string Taken(LPWSTR text)
{
    if (text == nullptr)
        return {};
    std::string utf8 = win32::FromWide(text);
    GlobalFree(text);
    return utf8;
}

} // namespace

SystemProxy CurrentUserProxy()
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config))
        return {};
    // Each string is the caller's to free, also the ones not used.
    Taken(config.lpszAutoConfigUrl);
    const std::string proxy = Taken(config.lpszProxy);
    const std::string bypass = Taken(config.lpszProxyBypass);
    return SystemProxy::FromInternetSettings(proxy, bypass);
}

} // namespace zorvane::platform
