// libFuzzer target, service side: a requested download path resolved below the download area.
// Whatever the request, only a regular file inside the area is ever served.

#include "fuzz/FuzzInput.h"

#include "DownloadArea.h"
#include "common/Paths.h"

#include <system_error>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zorvane;
    const auto& scratch = fuzz::ScratchFolder();
    static const bool prepared = [&] {
        fuzz::WriteFile(scratch / "area" / "xampp" / "9.4" / "xampp.000", "index");
        fuzz::WriteFile(scratch / "area" / ".staging" / "secret", "no");
        fuzz::WriteFile(scratch / "outside.txt", "no");
        std::error_code ec;
        std::filesystem::create_directory_symlink(scratch, scratch / "area" / "up", ec);
        std::filesystem::create_symlink(scratch / "outside.txt", scratch / "area" / "out.txt", ec);
        return true;
    }();
    (void)prepared;
    const service::DownloadArea area(scratch / "area");
    if (const auto file = area.Resolve(fuzz::Text(data, size))) {
        const auto root = std::filesystem::canonical(area.Root());
        if (!paths::IsInside(root, *file) || !std::filesystem::is_regular_file(*file))
            __builtin_trap();
    }
    return 0;
}
