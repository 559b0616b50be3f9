#pragma once

#include <functional>
#include <string>

namespace zorvane {
class InstallerSession;
class TDM;
} // namespace zorvane

namespace zorvane::cli {

class CliPrompter;

// "install [RELEASE_ID] [--components bin,comp,lib,xampp]": the release window's install button
// without the window. Without a release id the first listed release; without components the ones
// whose installed version differs. `runModules` brings the modules up to date afterwards.
int InstallRelease(InstallerSession& session, TDM& dm, CliPrompter& prompter, const std::string& releaseId,
                   const std::string& components, const std::function<void()>& runModules);

} // namespace zorvane::cli
