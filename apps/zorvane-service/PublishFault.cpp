#include "PublishFault.h"

#include "system/ServiceSystem.h"

#include <cstdlib>
#include <map>
#include <string>

namespace zorvane::service::publish_fault {

namespace {

struct Fault
{
    std::string Point;
    int Count = 0; // 0: no fault
};

const Fault& Configured()
{
    static const Fault fault = [] {
        Fault parsed;
        const char* value = std::getenv("ZORVANE_PUBLISH_FAULT");
        if (!value || !*value)
            return parsed;
        const std::string text(value);
        const size_t colon = text.find(':');
        parsed.Point = text.substr(0, colon);
        parsed.Count = colon == std::string::npos ? 1 : std::atoi(text.c_str() + colon + 1);
        return parsed;
    }();
    return fault;
}

// Whether this pass is the configured one.
bool Passes(std::string_view point)
{
    const Fault& fault = Configured();
    if (fault.Count <= 0 || fault.Point != point)
        return false;
    static std::map<std::string, int, std::less<>> passes;
    return ++passes[std::string(point)] == fault.Count;
}

} // namespace

void Reach(std::string_view point)
{
    if (Passes(point))
        sys::KillSelf();
}

bool DiskFull()
{
    return Passes("disk-full");
}

} // namespace zorvane::service::publish_fault
