#pragma once

namespace zorvane {
class InstallerSession;
class TDM;
} // namespace zorvane

namespace zorvane::cli {

// "releases": the listed releases, tab-separated, then the installed version of each component.
int ListReleases(InstallerSession& session, TDM& dm);

} // namespace zorvane::cli
