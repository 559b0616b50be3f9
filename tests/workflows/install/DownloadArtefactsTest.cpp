/*
 * Checks how leftover download files are recognised, reported and removed, and how version markers
 * record what is installed. The fixture's tests put files into a temporary install folder, then
 * let CheckDownloadArtefacts set the lights and warn, or let the clean-up delete leftovers;
 * FinishComponent also writes the component's marker. The file-name rules are tested on
 * DownloadFiles without touching the disk. The last test feeds markers to InstalledVersions, which
 * compares them with the available versions to decide what to install.
 */
#include "install/DownloadArtefacts.h"
#include "common/Errors.h"
#include "package/DownloadFiles.h"
#include "package/VersionMarkerFile.h"
#include "support/RecordingReleaseView.h"
#include "support/ScriptedPrompter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zorvane {
namespace {

// GoogleTest builds a new fixture for each test, so lights, recorded lines and prompt counts start
// afresh and no files carry over.
class DownloadArtefactsTest : public ::testing::Test
{
protected:
    test::TempFolder m_install;
    test::RecordingReleaseView m_view;
    test::ScriptedPrompter m_prompter;
    // One view fills both of the first two parameters, so lights and log lines land in the same
    // recorder. Declared last, this member is built after the view and prompter it is given, and
    // destroyed before them.
    DownloadArtefacts m_artefacts{m_view, m_view, m_prompter};
};

TEST_F(DownloadArtefactsTest, LeftoverPartsWarnOnceAndTheDeleteButtonClearsThem)
{
    m_install.Write("release/bin.000", "index");
    m_install.Write("release/bin.001", "part");
    m_install.Write("release/binary.txt", "not a leftover");
    m_install.Write("xampp.zip", "archive"); // not looked for, but removed by the xampp step

    EXPECT_TRUE(m_artefacts.CheckDownloadArtefacts(m_install.Path(), "release"));
    EXPECT_EQ(m_view.Light(ComponentId::Bin), LightColour::Yellow);
    EXPECT_EQ(m_view.Light(ComponentId::Comp), LightColour::Blue);
    EXPECT_EQ(m_view.Light(ComponentId::Lib), LightColour::Blue);
    EXPECT_EQ(m_view.Light(ComponentId::Xampp), LightColour::Blue);
    // Two leftover parts were found, yet the user is warned once for the whole check.
    EXPECT_EQ(m_prompter.Count(DownloadArtefacts::kWarningId), 1);
    // bin and lib are looked for in the instance folder, shown with its closing separator.
    EXPECT_EQ(m_view.CountLines("Checking:  " + (m_install.Path() / "release").string() + "/"), 2);
    EXPECT_TRUE(m_view.HasLine("Checking:  " + (m_install.Path() / "release" / "zorvcomp").string()));
    // The xampp download belongs in the install folder itself, not in the instance folder.
    EXPECT_TRUE(m_view.HasLine("Checking:  " + m_install.Path().string()));
    EXPECT_TRUE(m_view.HasLine((m_install.Path() / "release" / "bin.001").string()));

    // Finishing a component removes its leftovers, writes the given version into its marker and
    // turns its light back to blue, without a second warning.
    m_artefacts.FinishComponent(ComponentId::Bin, m_install.Path(), "release", "9.4");
    EXPECT_FALSE(std::filesystem::exists(m_install.Path() / "release/bin.000"));
    EXPECT_FALSE(std::filesystem::exists(m_install.Path() / "release/bin.001"));
    EXPECT_TRUE(std::filesystem::exists(m_install.Path() / "release/binary.txt"));
    EXPECT_EQ(VersionMarkerFile::Read(m_install.Path() / "release/zorvane.ver"), "9.4");
    EXPECT_EQ(m_view.Light(ComponentId::Bin), LightColour::Blue);
    EXPECT_TRUE(m_view.HasLine("Ready for install/upgrade"));
    EXPECT_EQ(m_prompter.Count(DownloadArtefacts::kWarningId), 1);

    // This file is here to create the xampp folder: the marker is written into it, and
    // FinishComponent raises an error if the folder is missing.
    m_install.Write("xampp/keep.txt", "");
    m_artefacts.FinishComponent(ComponentId::Xampp, m_install.Path(), "release", "8.2");
    EXPECT_FALSE(std::filesystem::exists(m_install.Path() / "xampp.zip"));
    EXPECT_EQ(VersionMarkerFile::Read(m_install.Path() / "xampp/zorvane.ver"), "8.2");
}

TEST_F(DownloadArtefactsTest, NoWarningBoxWhileHidden)
{
    m_view.Shown = false;
    // The instance is "beta" here, but the part is still found, because xampp parts lie outside
    // the instance folder.
    m_install.Write("xampp.003", "part");
    EXPECT_TRUE(m_artefacts.CheckDownloadArtefacts(m_install.Path(), "beta"));
    EXPECT_EQ(m_view.Light(ComponentId::Xampp), LightColour::Yellow);
    EXPECT_EQ(m_prompter.Count(DownloadArtefacts::kWarningId), 0);
}

// No xampp folder exists in the fresh install folder, so the marker has nowhere to go and the
// failure reaches the caller as IoError.
TEST_F(DownloadArtefactsTest, MarkerFolderMissingRaisesAfterDeleting)
{
    m_install.Write("lib.000", "x");
    EXPECT_THROW(m_artefacts.FinishComponent(ComponentId::Xampp, m_install.Path(), "release", "1"), IoError);
}

// The key matches in any case and the first match wins, so "Version=3.12" beats the later
// "version=9". A file without a version line gives an empty string, while a missing file gives
// nullopt; callers can tell the two apart.
TEST(VersionMarkerFileTest, ReadsFirstVersionLineIgnoringCase)
{
    test::TempFolder folder;
    const auto file = folder.Write("zorvane.ver", "name=x\r\nVersion=3.12\r\nversion=9\r\n");
    EXPECT_EQ(VersionMarkerFile::Read(file), "3.12");
    EXPECT_EQ(VersionMarkerFile::Read(folder.Write("other.ver", "name=x\r\n")), "");
    EXPECT_EQ(VersionMarkerFile::Read(folder.Path() / "missing.ver"), std::nullopt);
    // Writing replaces the whole file, so the "name=x" line goes, and the trailing blank is kept
    // as part of the version.
    VersionMarkerFile::Write(file, "3.12 ");
    EXPECT_EQ(test::ReadFile(file), "version=3.12 \r\n");
}

// Installed files that share a prefix with a download are never leftovers: neither looked for
// nor removed.
TEST_F(DownloadArtefactsTest, InstalledFilesSharingTheDownloadsNameStay)
{
    // Near misses: "comp.01" and "xampp.0" have fewer than the three digits a part number needs,
    // and the other extensions are not those of a download.
    for (const char* installed : {"release/zorvcomp/comp.txt", "release/zorvcomp/comp.01", "release/bin.ini",
                                  "release/lib.php", "xampp.ini", "xampp.0"})
        m_install.Write(installed, "installed");
    EXPECT_FALSE(m_artefacts.CheckDownloadArtefacts(m_install.Path(), "release"));
    for (const auto& component : ReleaseComponent::All())
        EXPECT_EQ(m_view.Light(component.Id), LightColour::Blue) << component.Name;

    // Each of these counts as a leftover: part numbers of three or more digits, the .dat and .zip
    // files, and unfinished .partial files.
    for (const char* leftover :
         {"release/zorvcomp/comp.000", "release/zorvcomp/comp.1000", "release/zorvcomp/comp.002.partial",
          "release/zorvcomp/comp.dat", "release/zorvcomp/comp.zip", "release/zorvcomp/comp.zip.partial"})
        m_install.Write(leftover, "leftover");
    EXPECT_TRUE(m_artefacts.CheckDownloadArtefacts(m_install.Path(), "release"));
    EXPECT_EQ(m_view.Light(ComponentId::Comp), LightColour::Yellow);

    m_artefacts.FinishComponent(ComponentId::Comp, m_install.Path(), "release", "9.4");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(m_install.Path() / "release/zorvcomp"))
        left.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before the comparison.
    std::sort(left.begin(), left.end());
    // The two installed files survive, and the only new entry is the marker that FinishComponent
    // wrote.
    EXPECT_EQ(left, (std::vector<std::string>{"comp.01", "comp.txt", "zorvane.ver"}));
    EXPECT_EQ(m_view.Light(ComponentId::Comp), LightColour::Blue);
    EXPECT_TRUE(std::filesystem::exists(m_install.Path() / "release/bin.ini"));
}

// The name must be the download's stem, a dot and then three or more digits, "dat" or "zip", in
// any letter case. A ".partial" may follow a number or "zip", and ".tag" is accepted after a
// numbered partial: "bin.002.partial.tag" matches, but "bin.002.tag" and "bin.dat.partial.tag" do
// not.
TEST(DownloadFilesTest, OnlyTheDownloadsOwnFilesAreArtefacts)
{
    const struct
    {
        const char* Name;
        bool Artefact;
    } cases[] = {
        {"bin.000", true},
        {"bin.001", true},
        {"BIN.1000", true},
        {"bin.002.partial", true},
        {"bin.dat", true},
        {"Bin.ZIP", true},
        {"bin.ini", false},
        {"bin.01", false},
        {"bin.00a", false},
        {"bin.", false},
        {"binary.001", false},
        {"bin", false},
        {"bin.dat.bak", false},
        {"comp.000", false},
        {"bin.zip.partial", true},
        {"x.bin.001", false},
        {"bin.002.partial.tag", true},
        {"bin.002.tag", false},
        {"bin.dat.partial.tag", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DownloadFiles::IsDownloadArtefact(c.Name, "bin.dat"), c.Artefact) << c.Name;

    // A module's download file is the installed module itself; its parts are joined beside it.
    const auto module = DownloadFiles::ForModule("/m/helper.php");
    // If this name matched, a clean-up would delete the installed module along with its leftovers.
    EXPECT_FALSE(module.IsArtefact("helper.php"));
    EXPECT_TRUE(module.IsArtefact("helper.php.download"));
    EXPECT_TRUE(module.IsArtefact("helper.000"));
    EXPECT_TRUE(module.IsArtefact("helper.zip"));
    EXPECT_TRUE(module.IsArtefact("helper.zip.partial"));
    // Part numbers are padded with zeros to three digits, so part 12 becomes "helper.012".
    EXPECT_EQ(module.Part(12), std::filesystem::path("/m/helper.012"));
}

} // namespace
} // namespace zorvane

#include "install/InstalledVersions.h"

namespace zorvane {
namespace {

// The archive goes first and the index part last: a kill during the clean-up leaves the index
// part beside what is left, never an archive alone that a later run might take for whole.
TEST_F(DownloadArtefactsTest, TheCleanUpDeletesTheArchiveFirstAndTheIndexPartLast)
{
    for (const char* name : {"bin.000", "bin.001", "bin.002", "bin.zip", "bin.zip.partial", "bin.dat"})
        m_install.Write(std::string("release/") + name, "x");
    m_artefacts.DeleteDownloadArtefacts(ReleaseComponent::Get(ComponentId::Bin),
                                        m_install.Path() / "release");
    std::vector<std::string> deleted;
    // The recorded log shows the order of deletion. Cutting the nine characters of "deleting "
    // leaves the path with its leading slash, from which only the file name is kept.
    for (const auto& line : m_view.Lines) {
        if (line.starts_with("deleting /"))
            deleted.push_back(std::filesystem::path(line.substr(9)).filename().string());
    }
    ASSERT_EQ(deleted.size(), 6u);
    EXPECT_EQ(deleted.front(), "bin.zip");
    EXPECT_EQ(deleted.back(), "bin.000");
    // The files go in as index, part, archive and must come out reversed, so the order comes from
    // the function and not from the caller.
    const auto files = DownloadFiles::ForComponent(m_install.Path() / "release" / "bin.dat");
    EXPECT_EQ(files.InRemovalOrder({files.Index(), files.Part(1), files.Archive()}),
              (std::vector<std::filesystem::path>{files.Archive(), files.Part(1), files.Index()}));
}

// A component is marked for installation when its marker is missing or its text differs at all
// from the available version. The results follow the order of the available versions: main
// release, zorvcomp, _libs, xampp.
TEST(InstalledVersionsTest, MarkersDecideTheCheckBoxes)
{
    test::TempFolder install;
    const std::array<std::string, 4> available{"9.4", "9.4", "9.4", "8.2"};
    auto result = InstalledVersions::ReadInstalledVersions(install.Path(), "release", available);
    for (const auto& component : result) {
        EXPECT_TRUE(component.Install);
        EXPECT_FALSE(component.Installed.has_value());
    }

    // The first two markers equal the available "9.4", whatever the case of the key, so nothing is
    // to be installed for them. The third says "9.3" against "9.4" and is marked for installation.
    install.Write("release/zorvane.ver", "version=9.4\r\n");
    install.Write("release/zorvcomp/zorvane.ver", "Version=9.4\r\n");
    install.Write("release/_libs/zorvane.ver", "version=9.3\r\n");
    install.Write("xampp/zorvane.ver", "version=8.2 \r\n"); // a trailing blank is a difference
    result = InstalledVersions::ReadInstalledVersions(install.Path(), "release", available);
    EXPECT_FALSE(result[0].Install);
    EXPECT_FALSE(result[1].Install);
    EXPECT_TRUE(result[2].Install);
    EXPECT_EQ(result[2].Installed, "9.3");
    EXPECT_TRUE(result[3].Install);
    EXPECT_EQ(result[3].Installed, "8.2 ");

    // The beta sub-folder has markers of its own; the server stack's is shared.
    result = InstalledVersions::ReadInstalledVersions(install.Path(), "beta", available);
    // The "9.4" marker under "release" does not count for "beta", which has none, so the component
    // is to be installed again.
    EXPECT_TRUE(result[0].Install);
    EXPECT_EQ(result[3].Installed, "8.2 ");
}

} // namespace
} // namespace zorvane
