#include "platform/SystemProxy.h"

namespace zorvane::platform {

// Here the proxy comes from the environment's variables only.
SystemProxy CurrentUserProxy()
{
    return {};
}

} // namespace zorvane::platform
