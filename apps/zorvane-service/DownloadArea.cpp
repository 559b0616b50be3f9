#include "DownloadArea.h"

#include "common/Paths.h"
#include "system/ServiceSystem.h"

namespace zorvane::service {

namespace fs = std::filesystem;

DownloadArea::DownloadArea(fs::path root) : m_root(std::move(root)) {}

bool DownloadArea::IsPlainRelativePath(std::string_view relative)
{
    if (relative.empty() || relative.size() > 1024)
        return false;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos)
            end = relative.size();
        const std::string_view element = relative.substr(start, end - start);
        // A leading "." also keeps out "..", "." and the publisher's staging folders.
        if (element.empty() || element.front() == '.')
            return false;
        for (unsigned char c : element) {
            if (c < 32 || c == 127 || c == '\\' || c == ':')
                return false;
        }
        start = end + 1;
    }
    return true;
}

std::optional<fs::path> DownloadArea::Resolve(std::string_view relative) const
{
    if (!IsPlainRelativePath(relative))
        return std::nullopt;
    const fs::path file = m_root / paths::FromUtf8(relative);
    // No link or junction anywhere below the root: checked element by element, as the canonical
    // path below does not see junctions on every system.
    fs::path current = m_root;
    for (const auto& element : paths::FromUtf8(relative)) {
        current /= element;
        if (sys::IsLink(current))
            return std::nullopt;
    }
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec)))
        return std::nullopt;
    // A linked folder on the way could still lead outside.
    const fs::path real = fs::canonical(file, ec);
    if (ec)
        return std::nullopt;
    const fs::path root = fs::canonical(m_root, ec);
    if (ec || !paths::IsInside(root, real))
        return std::nullopt;
    return real;
}

} // namespace zorvane::service
