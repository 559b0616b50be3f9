#pragma once

#include <string_view>

namespace zorvane::service::publish_fault {

// A hook for the interruption tests, which run the real program: the environment variable
// ZORVANE_PUBLISH_FAULT="<point>[:<n>]" ends the process with SIGKILL the n-th time (default the
// first) that publishing passes <point>; "disk-full[:<n>]" makes the n-th part file fail to write
// as on a full disk. Without the variable nothing happens.
void Reach(std::string_view point);
// Asked once per part file that is opened.
bool DiskFull();

} // namespace zorvane::service::publish_fault
