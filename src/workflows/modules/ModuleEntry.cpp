#include "modules/ModuleEntry.h"

#include "common/Text.h"

#include <stdexcept>

namespace zorvane {

const std::array<ModuleEntry::ColumnLayout, ModuleEntry::kColumnCount>& ModuleEntry::Columns()
{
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

} // namespace zorvane
