#pragma once

#include <filesystem>
#include <ostream>
#include <string_view>

namespace zorvane::service {

// A ready data folder to try the installer against: one account, releases of every type and of
// an older catalogue generation, folder and file modules, all built from small real trees whose
// programs are the project's stand-ins (they record how they were started).
class DemoBuilder
{
public:
    static constexpr std::string_view kEmail = "demo@zorvane.test";
    static constexpr std::string_view kPassword = "zorvane-demo"; // demo data, printed on purpose

    // `standins` holds the built stand-in programs zorvaneide, zorvaneserver and xamppconfig.
    // Throws ZorvaneError when the folder or the database already holds a service or a stand-in
    // is missing. `database`: as ServiceDatabase takes it, empty for the data folder's file.
    static void Build(const std::filesystem::path& dataFolder, const std::filesystem::path& standins,
                      std::ostream& out, std::string_view database = {});
};

} // namespace zorvane::service
