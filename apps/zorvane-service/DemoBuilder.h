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
    // Throws ZorvaneError when the folder already holds a service or a stand-in is missing.
    static void Build(const std::filesystem::path& dataFolder, const std::filesystem::path& standins,
                      std::ostream& out);
};

} // namespace zorvane::service
