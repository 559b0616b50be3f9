#include "install/ReleaseEntry.h"

#include "protocol/FlatReply.h"

namespace zorvane {

namespace {

std::string Version(const FlatReply& record, const std::string& component)
{
    return record.Member("zorv_" + component + "_vid") + "." + record.Member("zorv_" + component + "_subvid");
}

} // namespace

ReleaseEntry ReleaseEntry::FromRecord(const FlatReply& record, const std::string& type)
{
    ReleaseEntry entry;
    entry.Id = record.Member("deploy_id");
    entry.Date = record.Member("deploy_date");
    entry.BinVersion = Version(record, "bin");
    entry.CompVersion = Version(record, "comp");
    entry.LibVersion = Version(record, "lib");
    entry.XamppVersion = Version(record, "xampp");
    entry.PatchVersion = Version(record, "patch");
    entry.Type = type;
    entry.Dispatch = record.Member("zorv_dispatch");
    return entry;
}

} // namespace zorvane
