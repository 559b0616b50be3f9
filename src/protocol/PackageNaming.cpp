/*
 * Joins the addresses of packages in the download area and derives part names from them, as plain
 * text operations without shared state or percent-encoding. ModulePackageAddress ends in ".000",
 * so PartName can turn it into the address of any later part by replacing what follows the last
 * dot. IsAcceptableFileId tells whether a file id suits that replacement.
 */
#include "protocol/PackageNaming.h"

#include "common/Text.h"

namespace zorvane::protocol {

namespace {

std::string_view DropLeadingSlash(std::string_view text)
{
    // One slash goes at most: "//a.bin" becomes "/a.bin".
    if (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    return text;
}

size_t LastSeparator(std::string_view path, bool colonSeparates)
{
    return path.find_last_of(colonSeparates ? "/\\:" : "/\\");
}

} // namespace

std::string PackageNaming::ComponentAddress(std::string_view base, std::string_view component,
                                            std::string_view version, std::string_view subVersion,
                                            std::string_view fileId)
{
    std::string address(base);
    address += "dl/software/";
    address += component;
    address += '/';
    address += version;
    address += '/';
    address += subVersion;
    address += '/';
    address += DropLeadingSlash(fileId);
    return address;
}

std::string PackageNaming::ModulePackageAddress(std::string_view base, std::string_view name,
                                                std::string_view version)
{
    const std::string_view module = DropLeadingSlash(name);
    std::string address(base);
    address += "dl/software/_package/";
    address += module;
    address += "/v";
    address += version;
    address += '/';
    address += module;
    address += ".000";
    return address;
}

std::string PackageNaming::PartNumber(unsigned part)
{
    std::string digits = std::to_string(part);
    // The test also guards the subtraction: size_t is unsigned, so for "1000" 3 - 4 would wrap to
    // a huge count.
    if (digits.size() < 3)
        digits.insert(0, 3 - digits.size(), '0');
    return digits;
}

std::string PackageNaming::PartName(std::string_view name, unsigned part)
{
    // The dot is sought in the whole text, not just its last element, so the name needs an
    // extension of its own: "x/a.000" with part 12 gives "x/a.012".
    const size_t dot = name.rfind('.');
    std::string result(dot == std::string_view::npos ? name : name.substr(0, dot));
    result += '.';
    result += PartNumber(part);
    return result;
}

std::string PackageNaming::WithExtension(std::string_view name, std::string_view extension)
{
    const size_t separator = LastSeparator(name, false);
    const size_t dot = name.rfind('.');
    // A dot before the last separator belongs to a folder: in "v1.2/setup" the dot is at 2 and the
    // separator at 4, so the extension is added and nothing is cut.
    const bool hasExtension =
        dot != std::string_view::npos && (separator == std::string_view::npos || dot > separator);
    std::string result(hasExtension ? name.substr(0, dot) : name);
    result += extension;
    return result;
}

std::string PackageNaming::LastPathElement(std::string_view path, bool colonSeparates)
{
    const size_t separator = LastSeparator(path, colonSeparates);
    // A path ending in a separator gives an empty text, since substr may start exactly at the end.
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

bool PackageNaming::IsAcceptableFileId(std::string_view fileId)
{
    const std::string element = LastPathElement(fileId);
    const size_t dot = element.rfind('.');
    // Refuses "setup" (no dot), ".bin" (nothing before it) and "setup." (nothing after it).
    if (dot == std::string::npos || dot == 0 || dot + 1 == element.size())
        return false;
    return !text::EqualsIgnoreAsciiCase(element.substr(dot), ".zip");
}

} // namespace zorvane::protocol
