#pragma once

#include <string>
#include <string_view>

namespace zorvane::protocol {

// How packages are laid out in the download area and named on disk; the service publishes
// them the same way.
struct PackageNaming
{
    // "dl/software/" + component + "/" + version + "/" + sub-version + "/" + file id (one leading
    // "/" of the file id dropped). `base` ends in "/".
    static std::string ComponentAddress(std::string_view base, std::string_view component,
                                        std::string_view version, std::string_view subVersion,
                                        std::string_view fileId);

    // The first part of a module package: "dl/software/_package/" + name + "/v" + version + "/"
    // + name + ".000" (one leading "/" of the name dropped).
    static std::string ModulePackageAddress(std::string_view base, std::string_view name,
                                            std::string_view version);

    // Part numbers have at least three digits: 000, 001, ... 999, 1000.
    static std::string PartNumber(unsigned part);

    // Everything from the last "." replaced by "." + the part number. Works for addresses and
    // for local file names alike.
    static std::string PartName(std::string_view name, unsigned part);

    // The name with its extension (from the last "." of the last path element) replaced by
    // `extension` (which starts with "."); added when there is none.
    static std::string WithExtension(std::string_view name, std::string_view extension);

    // The text after the last "/" or "\" (and ":" when `colonSeparates`).
    static std::string LastPathElement(std::string_view path, bool colonSeparates = false);

    // A file id can be downloaded only when its last element has an extension that is not
    // ".zip": otherwise the part names would cut at an earlier "." or the archive would
    // overwrite the download.
    static bool IsAcceptableFileId(std::string_view fileId);
};

} // namespace zorvane::protocol
