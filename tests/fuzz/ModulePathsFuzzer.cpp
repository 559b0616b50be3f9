// libFuzzer target: where a module from the catalogue would be written. Locations, types and
// names come from the service; whatever they are, a path that is given lies inside its folder.

#include "fuzz/FuzzInput.h"

#include "common/Paths.h"
#include "modules/ModulePaths.h"
#include "modules/ModuleVersionFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zorvane;
    auto fields = fuzz::Fields(fuzz::Text(data, size));
    fields.resize(4);
    const std::string& location = fields[0];
    const std::string& type = fields[1];
    const std::string& name = fields[2];
    static const char* const kPrograms[] = {"inst", "inst/development", "inst/mydevelopment",
                                            "inst/DEVELOPMENT/"};
    const std::filesystem::path program = fuzz::ScratchFolder() / kPrograms[fields[3].size() % 4];

    // The program folder itself or, below a "development" folder, the folder above it.
    const auto base = ModulePaths::BaseFolder(program);
    if (!paths::WithTrailingSeparator(program).starts_with(paths::ToUtf8(base)))
        __builtin_trap();
    const std::string resolved = ModulePaths::ResolveInstance(location, ModulePaths::InstanceWord(type));
    if (const auto target = ModulePaths::Below(base, resolved, name)) {
        if (!paths::IsInside(base, *target))
            __builtin_trap();
    }
    if (const auto file = ModuleVersionFile::CataloguePath(program, location, type, name)) {
        if (!paths::IsInside(program, *file))
            __builtin_trap();
    }
    // The one rule for a module's files and its version file: both inside, or refused.
    const auto located = ModulePaths::Locate(program, location, type, name);
    if (located.Ok() &&
        (!paths::IsInside(base, located.Folder) || !paths::IsInside(program, located.VersionFile)))
        __builtin_trap();
    (void)ModulePaths::IsInstallerFile(name);
    return 0;
}
