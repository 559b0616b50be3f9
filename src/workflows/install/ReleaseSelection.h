#pragma once

#include "install/InstallSequence.h"
#include "install/ReleaseEntry.h"
#include "package/ReleaseComponent.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorvane {

// The release window's choice without the window: the catalogue's rows, the chosen row, the
// installed version of each of its components and the ticks; from them what "Install version"
// installs. The release window and "zorvane-cli install" both choose through it.
class ReleaseSelection
{
public:
    // Until a row is chosen the selection names this installation (its folder and instance
    // sub-folder), so that leftovers are looked for in the right place.
    ReleaseSelection(std::filesystem::path installFolder, std::string instanceFolder);

    // A new listing; nothing is chosen until Choose.
    void SetRows(std::vector<ReleaseEntry> rows);
    const std::vector<ReleaseEntry>& Rows() const { return m_rows; }

    // Chooses a row and reads the installed versions of its components: a component is ticked
    // when it has no marker or its marker differs from the row's version. A row out of range
    // chooses an empty release, as a click beside the grid's rows did.
    void Choose(int row);
    // The first row with this id, the first row at all for an empty id. False when none.
    bool ChooseId(const std::string& id);
    std::optional<std::size_t> ChosenRow() const { return m_chosenRow; }
    const ReleaseEntry& Chosen() const { return m_chosen; }

    const std::filesystem::path& InstallFolder() const { return m_installFolder; }
    // The type as the window's field holds it; the install sequence may rename it.
    const std::string& Type() const { return m_type; }
    void SetType(std::string type) { m_type = std::move(type); }
    // The release sub-folder the components go to: the type in lower case.
    std::string SubFolder() const;

    // The chosen row's version of a component, or the install reply's once it has come.
    const std::string& Available(ComponentId component) const;
    void SetAvailable(ComponentId component, std::string version);
    // nullopt: no marker file.
    const std::optional<std::string>& Installed(ComponentId component) const;

    bool Ticked(ComponentId component) const;
    void Tick(ComponentId component, bool ticked);
    // Ticks the named components only ("bin,xampp"; any case, control characters around a name
    // ignored). Gives the first name that is no component; the ticks are then unchanged.
    std::optional<std::string> TickOnly(const std::string& names);
    // The first name of such a list that is no component; nothing when all are.
    static std::optional<std::string> UnknownComponent(const std::string& names);

    InstallSequence::Choice Choice() const;

private:
    std::filesystem::path m_installFolder;
    std::vector<ReleaseEntry> m_rows;
    std::optional<std::size_t> m_chosenRow;
    ReleaseEntry m_chosen;
    std::string m_type;
    std::array<std::string, 4> m_available;                // by ComponentId
    std::array<std::optional<std::string>, 4> m_installed; // by ComponentId
    std::array<bool, 4> m_ticked{true, true, true, true};  // by ComponentId
};

} // namespace zorvane
