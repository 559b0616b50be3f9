#pragma once

#include <string>

namespace zorvane {

// How one attempt to install a package (a release component or a module) ended, or how far one
// of its stages got: the whole pipeline speaks this one vocabulary, a kind and the reason in
// words. Expected failures are outcomes, never exceptions; `Text` says what happened for the log.
struct PackageOutcome
{
    enum class Kind
    {
        Installed,
        Refused,        // the request or the package is not acceptable (a name, an entry, a limit)
        DownloadFailed, // a part could not be fetched
        Damaged,        // what arrived is not the package: its files were deleted, so the next
                        // attempt fetches them again
        IoFailed,       // a local file could not be read or written
    };

    Kind Result = Kind::Installed;
    std::string Text;

    bool Installed() const { return Result == Kind::Installed; }
    // A stage that went well: nothing failed so far.
    bool Ok() const { return Result == Kind::Installed; }

    static PackageOutcome Done() { return {}; }
    static PackageOutcome Refused(std::string text) { return {Kind::Refused, std::move(text)}; }
    static PackageOutcome DownloadFailed(std::string text) { return {Kind::DownloadFailed, std::move(text)}; }
    static PackageOutcome Damaged(std::string text) { return {Kind::Damaged, std::move(text)}; }
    static PackageOutcome IoFailed(std::string text) { return {Kind::IoFailed, std::move(text)}; }
};

} // namespace zorvane
