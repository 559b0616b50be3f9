// libFuzzer target: a catalogue reply from the service (JSON) as the release and module windows
// decode it: flattening, records, filters, marks, signatures, the order of module versions and
// the module version files it points at.

#include "fuzz/FuzzInput.h"

#include "common/Errors.h"
#include "install/ReleaseCatalogue.h"
#include "modules/ModuleCatalogue.h"
#include "protocol/FlatReply.h"
#include "protocol/ReplyFlattening.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zorvane;
    if (size < 1)
        return 0;
    const std::uint8_t flags = data[0];
    FlatReply reply;
    try {
        reply = FlatReply::FromText(protocol::FlattenReply(fuzz::Text(data + 1, size - 1)));
    } catch (const ReplyError&) {
        return 0;
    }
    const auto releases = ReleaseCatalogue::ListReleases(reply, flags & 1, flags & 2);
    if (releases.Rows.size() != releases.OfferedRecords.size())
        __builtin_trap();

    ModuleCatalogue::ListOptions options;
    options.Kind = (flags & 4) ? ModuleCatalogue::LoadKind::ByDate : ModuleCatalogue::LoadKind::ByAccount;
    options.BetaMode = flags & 8;
    options.PreReleaseTicked = flags & 16;
    options.ProgramFolder = fuzz::ScratchFolder() / "program";
    // With a trusted key whose private half nobody has, every row is refused.
    const bool signedOnly = flags & 32;
    if (signedOnly)
        options.Keys = *protocol::TrustedKeys::Parse(std::string(64, 'd'));
    const auto modules = ModuleCatalogue::ListModules(reply, options);
    for (const auto& row : modules.Rows) {
        if (signedOnly ? !row.Untrusted || row.Mark != ModuleEntry::kRefused || row.IsInstallable()
                       : row.Untrusted || (row.Mark != "Y" && row.Mark != "N"))
            __builtin_trap();
        // The order of module versions: a version is its own equal, and a pair orders both ways.
        const auto forth = ModuleEntry::CompareVersions(row.Release, row.Installed);
        const auto back = ModuleEntry::CompareVersions(row.Installed, row.Release);
        if (forth.has_value() != back.has_value() || (forth && *forth != -*back))
            __builtin_trap();
        if (const auto self = ModuleEntry::CompareVersions(row.Release, row.Release); self && *self != 0)
            __builtin_trap();
    }
    return 0;
}
