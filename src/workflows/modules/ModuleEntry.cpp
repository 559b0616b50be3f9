/*
 * Gives a module row access to its cells by column number, tests of its mark and kind, and the
 * version order by which the catalogue recognises a replayed row. The column layout and the cell
 * lookup share the numbering of the Column enumeration, so a new column means changing the
 * enumeration, its count, the layout table and the switch together.
 */
#include "modules/ModuleEntry.h"

#include "common/Text.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace zorvane {

const std::array<ModuleEntry::ColumnLayout, ModuleEntry::kColumnCount>& ModuleEntry::Columns()
{
    // Entries stand in the order of the Column enumeration. The key must keep width 0, since it is
    // never to be shown.
    static const std::array<ColumnLayout, kColumnCount> columns{{
        {"Upgrade/Downgrade", 120},
        {"Module/File", 110},
        {"Date", 120},
        {"Type", 75},
        {"Release", 80},
        {"Older releases", 200},
        {"Installed", 80},
        {"Key", 0},
        {"Location", 0},
        {"ForF", 75},
    }};
    return columns;
}

std::string& ModuleEntry::Cell(int column)
{
    // Casting const away is allowed because this overload runs only on a non-const row; the switch
    // then exists once.
    return const_cast<std::string&>(static_cast<const ModuleEntry&>(*this).Cell(column));
}

const std::string& ModuleEntry::Cell(int column) const
{
    switch (column) {
    case MarkColumn:
        return Mark;
    case NameColumn:
        return Name;
    case DateColumn:
        return Date;
    case TypeColumn:
        return Type;
    case ReleaseColumn:
        return Release;
    case OlderReleasesColumn:
        return OlderReleases;
    case InstalledColumn:
        return Installed;
    case KeyColumn:
        return Key;
    case LocationColumn:
        return Location;
    case FileOrFolderColumn:
        return FileOrFolder;
    default:
        throw std::out_of_range("module grid column " + std::to_string(column));
    }
}

bool ModuleEntry::IsMarked() const
{
    return text::EqualsIgnoreAsciiCase(Mark, "Y");
}

bool ModuleEntry::IsSingleFile() const
{
    return text::EqualsIgnoreAsciiCase(FileOrFolder, "File");
}

std::optional<int> ModuleEntry::CompareVersions(std::string_view a, std::string_view b)
{
    // Each part as digits without leading zeros, so that numbers of any length compare as text.
    const auto parts = [](std::string_view version) -> std::optional<std::vector<std::string_view>> {
        std::vector<std::string_view> split;
        size_t start = 0;
        for (;;) {
            const size_t dot = std::min(version.find('.', start), version.size());
            std::string_view part = version.substr(start, dot - start);
            // One empty or non-numeric part makes the whole version incomparable: "", "1..2", "1."
            // and "1.0b" all give nothing.
            if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos)
                return std::nullopt;
            // The last digit stays, so "007" becomes "7" and "000" becomes "0".
            while (part.size() > 1 && part.front() == '0')
                part.remove_prefix(1);
            split.push_back(part);
            if (dot == version.size())
                return split;
            start = dot + 1;
        }
    };
    const auto left = parts(a);
    const auto right = parts(b);
    if (!left || !right)
        return std::nullopt;
    for (size_t i = 0; i < std::max(left->size(), right->size()); ++i) {
        // Missing parts count as zero, so "2.1" equals "2.1.0".
        const std::string_view x = i < left->size() ? (*left)[i] : "0";
        const std::string_view y = i < right->size() ? (*right)[i] : "0";
        // Without leading zeros the longer number is the larger: "10" beats "9", which a plain
        // text comparison would reverse.
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        if (const int order = x.compare(y); order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

} // namespace zorvane
