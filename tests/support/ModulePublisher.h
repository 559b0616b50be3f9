#pragma once

#include "support/ZipBuilder.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace zorvane::test {

// Publishes a module package below a download-area folder the way the service does: the ZIP
// enciphered with passphrase + "_" + version, split into data parts <name>.001, <name>.002, ...
// and an index part <name>.000 listing the data parts' file names, one a line; all in
// "dl/software/_package/<name>/v<version>/". Serve the folder with ScriptedService::ServeFolder.
void PublishModulePackage(const std::filesystem::path& areaRoot, const std::string& name,
                          const std::string& version, const std::string& passphrase, const ZipBuilder& zip,
                          std::size_t partSize = 100);

} // namespace zorvane::test
