/*
 * Checks the state behind choosing a release: the rows on offer, the chosen row and the ticks of
 * the four components. Choosing a row compares its versions with marker files in the installation
 * and sets the ticks from the differences. After that the ticks, the type and the available
 * versions can be changed one by one, and Choice gathers what the installation is to use.
 */
#include "install/ReleaseSelection.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

using Ticks = std::array<bool, 4>; // bin, comp, lib, xampp

// Comp and lib have the same version in all rows. No marker in these tests holds 9.40, so choosing
// a row leaves both ticked.
ReleaseEntry Row(std::string id, std::string type, std::string bin, std::string xampp)
{
    ReleaseEntry row;
    row.Id = std::move(id);
    row.Date = "2026-12-01";
    row.BinVersion = std::move(bin);
    row.CompVersion = "9.40";
    row.LibVersion = "9.40";
    row.XamppVersion = std::move(xampp);
    row.Type = std::move(type);
    row.Dispatch = "std";
    return row;
}

class ReleaseSelectionTest : public ::testing::Test
{
protected:
    // The order matters to the tests that choose by index: 9.5 is row 0, 9.4 is row 1 and 9.6b is
    // row 2.
    ReleaseSelectionTest()
    {
        m_selection.SetRows({Row("9.5", "Release", "9.51", "8.2"), Row("9.4", "Release", "9.41", "8.1"),
                             Row("9.6b", "Beta", "9.61", "8.2")});
    }

    void Marker(const std::string& file, const std::string& version)
    {
        m_folder.Write(file, "version=" + version + "\r\n");
    }

    // Uses the component's numeric id as the index, so the ids have to run from 0 to 3 in the
    // order bin, comp, lib, xampp.
    Ticks TicksNow() const
    {
        Ticks ticks{};
        for (const auto& component : ReleaseComponent::All())
            ticks[static_cast<size_t>(component.Id)] = m_selection.Ticked(component.Id);
        return ticks;
    }

    test::TempFolder m_folder;
    // Takes the folder's path, so it has to stay declared after m_folder. The second argument is
    // the subfolder reported until a row is chosen.
    ReleaseSelection m_selection{m_folder.Path(), "release"};
};

TEST_F(ReleaseSelectionTest, BeforeAChoiceItNamesThisInstallation)
{
    EXPECT_FALSE(m_selection.ChosenRow());
    EXPECT_EQ(m_selection.InstallFolder(), m_folder.Path());
    EXPECT_EQ(m_selection.SubFolder(), "release");
    const auto choice = m_selection.Choice();
    EXPECT_EQ(choice.ReleaseId, "");
    // With no row to compare against, all four components count as ticked.
    EXPECT_EQ(choice.Components, (Ticks{true, true, true, true}));
}

// A component is ticked when it has no marker or its marker differs from the chosen row's
// version; markers are looked for below the row's own type.
TEST_F(ReleaseSelectionTest, TicksFollowTheInstalledVersionsOfTheChosenRow)
{
    Marker("release/zorvane.ver", "9.51");         // bin, as 9.5 has it
    Marker("release/zorvcomp/zorvane.ver", "9.3"); // comp, older
    Marker("xampp/zorvane.ver", "8.2");            // xampp, shared by every type; lib has none
    const struct
    {
        // For 9.5, bin 9.51 and xampp 8.2 equal their markers and are unticked, while comp 9.40
        // differs from 9.3 and lib has no marker. For 9.4, bin 9.41 and xampp 8.1 differ as well.
        // For 9.6b the search goes below "beta", where there are no markers, so just the shared
        // xampp matches.
        const char* Id;
        Ticks Expected;
        const char* SubFolder;
    } cases[] = {
        {"9.5", {false, true, true, false}, "release"},
        {"9.4", {true, true, true, true}, "release"},
        {"9.6b", {true, true, true, false}, "beta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Id);
        ASSERT_TRUE(m_selection.ChooseId(c.Id));
        EXPECT_EQ(m_selection.Chosen().Id, c.Id);
        EXPECT_EQ(TicksNow(), c.Expected);
        EXPECT_EQ(m_selection.SubFolder(), c.SubFolder);
    }

    ASSERT_TRUE(m_selection.ChooseId("9.5"));
    // Installed reads the markers and gives nullopt where there is none; Available gives the
    // version of the chosen row.
    EXPECT_EQ(m_selection.Installed(ComponentId::Bin), "9.51");
    EXPECT_EQ(m_selection.Installed(ComponentId::Comp), "9.3");
    EXPECT_EQ(m_selection.Installed(ComponentId::Lib), std::nullopt);
    EXPECT_EQ(m_selection.Available(ComponentId::Xampp), "8.2");
}

TEST_F(ReleaseSelectionTest, ChoosingARow)
{
    // An empty id means the first row. It fails when there are no rows, as the end of this test
    // shows.
    EXPECT_TRUE(m_selection.ChooseId(""));
    EXPECT_EQ(m_selection.ChosenRow(), 0u);
    EXPECT_TRUE(m_selection.ChooseId("9.6b"));
    EXPECT_EQ(m_selection.ChosenRow(), 2u);
    EXPECT_FALSE(m_selection.ChooseId("8.0"));
    EXPECT_EQ(m_selection.Chosen().Id, "9.6b"); // unchanged

    m_selection.Choose(1);
    EXPECT_EQ(m_selection.Chosen().Id, "9.4");
    // Beside the rows: an empty release, nothing to install.
    m_selection.Choose(3);
    // An index beyond the rows drops the earlier choice, whereas the unknown id above kept it.
    EXPECT_FALSE(m_selection.ChosenRow());
    EXPECT_EQ(m_selection.Choice().ReleaseId, "");

    m_selection.SetRows({});
    EXPECT_FALSE(m_selection.ChooseId(""));
}

TEST_F(ReleaseSelectionTest, TickOnlyTheNamedComponents)
{
    ASSERT_TRUE(m_selection.ChooseId("9.5"));
    const struct
    {
        const char* Names;
        // The first name that is not a component, or nullopt if the whole list was understood.
        // Case, blanks, duplicates and a trailing comma are accepted, but a leading comma yields
        // an empty name, which is reported as unknown.
        std::optional<std::string> Unknown;
        Ticks Expected;
    } cases[] = {
        {"bin", std::nullopt, {true, false, false, false}},
        {"XAMPP, lib", std::nullopt, {false, false, true, true}},
        {"comp,comp,", std::nullopt, {false, true, false, false}},
        {"bin,php", "php", {}},
        {",bin", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Names);
        EXPECT_EQ(m_selection.TickOnly(c.Names), c.Unknown);
        // For a rejected list the ticks are not compared; Expected is merely filled in there.
        if (!c.Unknown) {
            EXPECT_EQ(TicksNow(), c.Expected);
        }
    }
}

// What "Install version" gets: the chosen row with its lower-case type, the ticks as the user left
// them, and what the install sequence wrote back.
TEST_F(ReleaseSelectionTest, TheChoice)
{
    ASSERT_TRUE(m_selection.ChooseId("9.4"));
    // Without markers the choice ticked all four, so this leaves bin, comp and xampp.
    m_selection.Tick(ComponentId::Lib, false);
    auto choice = m_selection.Choice();
    EXPECT_EQ(choice.ReleaseId, "9.4");
    EXPECT_EQ(choice.ReleaseDate, "2026-12-01");
    EXPECT_EQ(choice.Dispatch, "std");
    EXPECT_EQ(choice.Type, "release");
    EXPECT_EQ(choice.Components, (Ticks{true, true, false, true}));

    // The type is passed on as given, backslashes included, and the new bin version takes the
    // place of the row's 9.41.
    m_selection.SetType("\\unknown\\");
    m_selection.SetAvailable(ComponentId::Bin, "9.4.1");
    EXPECT_EQ(m_selection.Choice().Type, "\\unknown\\");
    EXPECT_EQ(m_selection.Available(ComponentId::Bin), "9.4.1");
}

} // namespace
} // namespace zorvane
