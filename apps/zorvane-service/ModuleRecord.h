#pragma once

#include "protocol/ModuleCommands.h"

namespace zorvane::service {

// One published version of a module: what the catalogue stores is what getmodules sends.
using ModuleRecord = protocol::ModuleRelease;

} // namespace zorvane::service
