#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane {

// One data row of the module grid. All cells are text, as on screen.
struct ModuleEntry
{
    static constexpr int kColumnCount = 10;

    enum Column
    {
        MarkColumn = 0,
        NameColumn,
        DateColumn,
        TypeColumn,
        ReleaseColumn,
        OlderReleasesColumn,
        InstalledColumn,
        KeyColumn,
        LocationColumn,
        FileOrFolderColumn,
    };

    struct ColumnLayout
    {
        const char* Title;
        int Width; // 0: hidden
    };
    static const std::array<ColumnLayout, kColumnCount>& Columns();

    std::string Mark;          // "Y" proposed / ticked, "N" not
    std::string Name;          // "module_name"
    std::string Date;          // "module_dt", as sent
    std::string Type;          // "module_version_type", cut and mapped
    std::string Release;       // "module_ver" of the module's first record
    std::string OlderReleases; // ";" + version for every further record of the module
    std::string Installed;     // the version file's "version", or "n.i."
    std::string Key;           // "passphrase": never shown, logged or printed
    std::string Location;      // "module_location", may hold "[%instance%]"
    std::string FileOrFolder;  // "file_or_folder": "File" for a single-file module
    std::string ArchiveSha256; // "module_sha256": the archive must match it; empty: not sent
    std::string ArchiveSize;   // "module_size": the plain archive's bytes; empty: not sent
    // Not signed by a trusted key: shown as refused (the mark reads kRefused), never installed.
    bool Untrusted = false;
    // Signed by a trusted key: its date is recorded with the installed version.
    bool Signed = false;
    // Signed, but older than the installed version and not signed later than it: an old row
    // served again. Shown as kOlder, never installed.
    bool Replay = false;

    std::string& Cell(int column);
    const std::string& Cell(int column) const;

    // The mark counts when it is "Y" in either letter case.
    bool IsMarked() const;
    // A release "0" is offered but never installed, nor is a row a trusted key did not sign.
    bool IsInstallable() const { return IsMarked() && Release != "0" && !Untrusted && !Replay; }
    // Whether the user may tick it.
    bool IsChoosable() const { return !Untrusted && !Replay; }

    // Dotted numbers compared part by part ("2.10" after "2.9"): below 0 when `a` is older, 0 when
    // equal, above 0 when newer; nothing when either is not made of numbers.
    static std::optional<int> CompareVersions(std::string_view a, std::string_view b);
    bool IsSingleFile() const;

    static constexpr const char* kNotInstalled = "n.i.";
    static constexpr const char* kRefused = "refused";
    static constexpr const char* kOlder = "older";
};

} // namespace zorvane
