#pragma once

namespace zorvane {
class InstallerSession;
class TDM;
} // namespace zorvane

#include "install/ReleaseCatalogue.h"

namespace zorvane::cli {

class CliPrompter;

// The catalogue as "releases" and "install" read it, its memo lines logged. Gives the exit
// status when it cannot be had (no account, unreachable service).
struct CatalogueLoad
{
    ReleaseCatalogue::Listing Listing;
    int Status = -1; // -1: loaded
};
CatalogueLoad LoadCatalogue(InstallerSession& session, TDM& dm, const CliPrompter& prompter);

class CommandContext;
struct CommandArgs;

// "releases": the listed releases, tab-separated, then the installed version of each component.
int ListReleases(CommandContext& context, const CommandArgs& args);

} // namespace zorvane::cli
