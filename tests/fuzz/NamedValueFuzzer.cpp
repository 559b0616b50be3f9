// libFuzzer target: the small "name=value" files the installer reads back: version markers,
// module version files, the PHP folder record.

#include "fuzz/FuzzInput.h"

#include "common/Errors.h"
#include "common/TextFile.h"
#include "modules/ModuleVersionFile.h"
#include "package/VersionMarkerFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zorvane;
    const auto file = fuzz::ScratchFolder() / "marker" / "zorvane.ver";
    fuzz::WriteFile(file, fuzz::Text(data, size));
    try {
        const std::string folder = textfile::ReadNamedValue(file, "folder");
        const auto marker = VersionMarkerFile::Read(file);
        const auto module = ModuleVersionFile::Read(file);
        // A value is one line: what the installer writes from it must read back the same.
        if (marker) {
            VersionMarkerFile::Write(file, *marker);
            if (VersionMarkerFile::Read(file) != marker)
                __builtin_trap();
        }
        if (module) {
            ModuleVersionFile::Write(file, *module);
            if (ModuleVersionFile::Read(file) != module)
                __builtin_trap();
        }
        (void)folder;
    } catch (const IoError&) {
    }
    return 0;
}
