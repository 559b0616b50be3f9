#include "platform/SystemProxy.h"

#include "common/Text.h"

#include <vector>

namespace zorvane::platform {

namespace {

std::vector<std::string> Split(std::string_view text, std::string_view separators)
{
    std::vector<std::string> items;
    std::string current;
    for (const char c : text) {
        if (separators.find(c) != std::string_view::npos) {
            if (!current.empty())
                items.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        items.push_back(std::move(current));
    return items;
}

} // namespace

SystemProxy SystemProxy::FromInternetSettings(std::string_view proxy, std::string_view bypass)
{
    SystemProxy result;
    // Entries are separated by ";" or blanks; one without "=" serves every scheme.
    std::string any;
    for (const auto& entry : Split(proxy, "; \t\r\n")) {
        const size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            if (any.empty())
                any = entry;
        } else if (text::EqualsIgnoreAsciiCase(entry.substr(0, equals), "https") && result.Address.empty()) {
            result.Address = entry.substr(equals + 1);
        }
    }
    if (result.Address.empty())
        result.Address = any;

    // libcurl knows no "<local>" and no wildcards: "*.corp" is the domain ".corp", "<local>" the
    // names without a dot, which it cannot express; the loopback names stand for it.
    std::string list;
    for (auto& entry : Split(bypass, "; \t\r\n,")) {
        if (text::EqualsIgnoreAsciiCase(entry, "<local>"))
            entry = "localhost,127.0.0.1,::1";
        else if (text::StartsWith(entry, "*."))
            entry.erase(0, 1);
        else if (entry.find('*') != std::string::npos)
            continue;
        list += (list.empty() ? "" : ",") + entry;
    }
    result.Bypass = list;
    return result;
}

} // namespace zorvane::platform
