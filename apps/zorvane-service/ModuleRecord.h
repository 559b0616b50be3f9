#pragma once

#include <string>

namespace zorvane::service {

// One published version of a module.
struct ModuleRecord
{
    std::string Name;
    std::string Type; // with its generation suffix: "release-3"
    std::string Version;
    std::string Date;
    std::string Passphrase;
    std::string Location; // relative to the installation; may hold "[%instance%]"
    std::string Kind;     // "File" for a single-file module, "Folder" otherwise
};

} // namespace zorvane::service
