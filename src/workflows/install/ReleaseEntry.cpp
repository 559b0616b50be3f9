/*
 * Flattens a release summary into the text fields of one grid row, joining the two parts of each
 * version with a dot: "3" and "12" read "3.12".
 */
#include "install/ReleaseEntry.h"

namespace zorvane {

namespace {

std::string Version(const protocol::ComponentVersion& version)
{
    return version.Vid + "." + version.SubVid;
}

} // namespace

ReleaseEntry ReleaseEntry::FromSummary(const protocol::ReleaseSummary& release, const std::string& type)
{
    ReleaseEntry entry;
    entry.Id = release.Id;
    entry.Date = release.Date;
    // The components in protocol::kReleaseComponents order.
    entry.BinVersion = Version(release.Components[0]);
    entry.CompVersion = Version(release.Components[1]);
    entry.LibVersion = Version(release.Components[2]);
    entry.XamppVersion = Version(release.Components[3]);
    entry.PatchVersion = Version(release.Patch);
    // The caller's type is taken, since release.Type still carries the generation suffix in the
    // catalogue's call.
    entry.Type = type;
    entry.Dispatch = release.Dispatch;
    return entry;
}

} // namespace zorvane
