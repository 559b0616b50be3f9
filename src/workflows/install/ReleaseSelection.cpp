/*
 * Keeps the chosen release, its available and installed versions and the install ticks, the last
 * three in arrays indexed by component id. Rows come first, then a choice by row or id, which
 * refreshes type, versions and ticks together. Ticks set singly or by name must follow that
 * choice, or it overwrites them. Choice() then packs the state for the install sequence.
 */
#include "install/ReleaseSelection.h"

#include "common/Text.h"
#include "install/InstalledVersions.h"

#include <algorithm>
#include <sstream>

namespace zorvane {

namespace {

size_t Index(ComponentId component)
{
    return static_cast<size_t>(component);
}

} // namespace

ReleaseSelection::ReleaseSelection(std::filesystem::path installFolder, std::string instanceFolder)
    : m_installFolder(std::move(installFolder)), m_type(std::move(instanceFolder))
{}

void ReleaseSelection::SetRows(std::vector<ReleaseEntry> rows)
{
    m_rows = std::move(rows);
    // Only the row index is dropped: the chosen release is a copy, and it stays with its versions
    // and ticks until the next Choose.
    m_chosenRow.reset();
}

void ReleaseSelection::Choose(int row)
{
    const bool inRange = row >= 0 && static_cast<size_t>(row) < m_rows.size();
    m_chosenRow = inRange ? std::optional<size_t>(static_cast<size_t>(row)) : std::nullopt;
    m_chosen = inRange ? m_rows[static_cast<size_t>(row)] : ReleaseEntry{};
    m_type = text::ToLowerAscii(m_chosen.Type);
    m_available = {m_chosen.BinVersion, m_chosen.CompVersion, m_chosen.LibVersion, m_chosen.XamppVersion};
    // SubFolder() depends on m_type and the comparison on m_available, so both must be set before
    // the markers are read.
    const auto installed =
        InstalledVersions::ReadInstalledVersions(m_installFolder, SubFolder(), m_available);
    for (size_t i = 0; i < installed.size(); ++i) {
        m_installed[i] = installed[i].Installed;
        m_ticked[i] = installed[i].Install;
    }
}

bool ReleaseSelection::ChooseId(const std::string& id)
{
    for (size_t row = 0; row < m_rows.size(); ++row) {
        // An empty id matches at row 0; with no rows the loop body never runs and the result is
        // false.
        if (id.empty() || m_rows[row].Id == id) {
            Choose(static_cast<int>(row));
            return true;
        }
    }
    return false;
}

std::string ReleaseSelection::SubFolder() const
{
    return text::ToLowerAscii(m_type);
}

const std::string& ReleaseSelection::Available(ComponentId component) const
{
    return m_available[Index(component)];
}

void ReleaseSelection::SetAvailable(ComponentId component, std::string version)
{
    m_available[Index(component)] = std::move(version);
}

const std::optional<std::string>& ReleaseSelection::Installed(ComponentId component) const
{
    return m_installed[Index(component)];
}

bool ReleaseSelection::Ticked(ComponentId component) const
{
    return m_ticked[Index(component)];
}

void ReleaseSelection::Tick(ComponentId component, bool ticked)
{
    m_ticked[Index(component)] = ticked;
}

std::optional<std::string> ReleaseSelection::UnknownComponent(const std::string& names)
{
    std::stringstream list(names);
    std::string name;
    // A trailing comma adds no name, since getline finds nothing after it, whereas "bin,,xampp"
    // gives an empty name in the middle.
    while (std::getline(list, name, ',')) {
        const auto& all = ReleaseComponent::All();
        if (std::none_of(all.begin(), all.end(), [&](const ReleaseComponent& component) {
                return text::EqualsIgnoreAsciiCase(text::TrimControl(name), component.Name);
            }))
            return name;
    }
    return std::nullopt;
}

std::optional<std::string> ReleaseSelection::TickOnly(const std::string& names)
{
    // The whole list is checked before the ticks are cleared. An empty list holds no names, so it
    // passes and leaves every component unticked.
    if (auto unknown = UnknownComponent(names))
        return unknown;
    m_ticked.fill(false);
    std::stringstream list(names);
    std::string name;
    while (std::getline(list, name, ',')) {
        for (const auto& component : ReleaseComponent::All()) {
            if (text::EqualsIgnoreAsciiCase(text::TrimControl(name), component.Name))
                Tick(component.Id, true);
        }
    }
    return std::nullopt;
}

// The versions come from m_chosen, so SetAvailable does not change them. m_type follows SetType,
// while the last field keeps the row's own type with its capitals.
InstallSequence::Choice ReleaseSelection::Choice() const
{
    return {m_chosen.Id,
            m_chosen.Date,
            m_chosen.Dispatch,
            m_type,
            m_ticked,
            {m_chosen.BinVersion, m_chosen.CompVersion, m_chosen.LibVersion, m_chosen.XamppVersion},
            m_chosen.Type};
}

} // namespace zorvane
