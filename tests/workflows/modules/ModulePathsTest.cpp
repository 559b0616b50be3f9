#include "modules/ModulePaths.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

namespace fs = std::filesystem;

TEST(ModulePathsTest, OnlyALastFolderNamedDevelopmentIsLeftOut)
{
    const struct
    {
        const char* Program;
        const char* Base;
    } cases[] = {
        {"/opt/zv/development", "/opt/zv/"},
        {"/opt/zv/DEVELOPMENT/", "/opt/zv/"},
        {"/opt/zv/mydevelopment/inst", "/opt/zv/mydevelopment/inst/"},
        {"/opt/development/inst", "/opt/development/inst/"},
        {"/opt/zv/development2", "/opt/zv/development2/"},
        {"/opt/zv/mydevelopment", "/opt/zv/mydevelopment/"},
        {"/development", "/development/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModulePaths::BaseFolder(c.Program).string(), c.Base) << c.Program;
}

TEST(ModulePathsTest, LeadingSeparatorsJoinBelowTheBaseFolder)
{
    const fs::path root = "/opt/zv/inst";
    for (const char* location : {"/tools", "\\tools", "\\\\tools", "tools"})
        EXPECT_EQ(ModulePaths::Below(root, location), root / "tools") << location;
    for (const char* location : {"/..", "\\..\\x", "C:\\x", "/a:b"})
        EXPECT_FALSE(ModulePaths::Below(root, location))
            << location; // A name the system cannot resolve is refused, not an error that ends the program
                         // (found by
    // the fuzzer).
    EXPECT_FALSE(ModulePaths::Below(root, std::string(300, 'x') + "/" + std::string(5000, 'y')));
}

// One rule for a module's files and its version file: the location with "[%instance%]" replaced
// and ".." resolved stays inside the installation or is refused with its reason; the version
// file is the package file's name + ".pver" in the same folder. Absolute forms are refused, not
// taken back inside.
TEST(ModulePathsTest, OneRuleGivesTheFilesAndTheVersionFile)
{
    const fs::path program = "/opt/zv/inst";
    const struct
    {
        const char* Location;
        const char* Type;
        const char* Name;
        const char* Folder;      // relative to the program folder; nullptr: refused
        const char* VersionFile; // relative to the program folder
    } cases[] = {
        {"[%instance%]", "release", "help.php", "release", "release/help.php.pver"},
        {"[%INSTANCE%]\\plugins", "Beta-2", "snippets", "beta/plugins", "beta/plugins/snippets.pver"},
        {"[%instance%]", "pre-release-1", "x.php", "pre", "pre/x.php.pver"},
        {"tools", "release", "sub/deep.php", "tools", "tools/deep.php.pver"},
        {"tools", "release", "/help.php", "tools", "tools/help.php.pver"}, // one leading "/" is dropped
        {"[%instance%]\\..", "release", "top.php", "", "top.php.pver"},
        {"[%instance%]\\..\\tools", "release", "t", "tools", "tools/t.pver"},
        {"", "release", "t", "", "t.pver"},
        {"[%instance%]\\..\\..", "release", "t", nullptr, nullptr},
        {"..\\outside", "release", "t", nullptr, nullptr},
        {"/tools", "release", "t", nullptr, nullptr},
        {"\\tools", "release", "t", nullptr, nullptr},
        {"\\\\server\\share", "release", "t", nullptr, nullptr},
        {"C:\\x", "release", "t", nullptr, nullptr},
        {"tools", "release", "C:\\x\\t", nullptr, nullptr},
        {"tools", "release", "//abs/t", nullptr, nullptr},
        {"tools", "release", "../t", nullptr, nullptr},
        {"tools", "release", "", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto located = ModulePaths::Locate(program, c.Location, c.Type, c.Name);
        const std::string what = std::string(c.Location) + " " + c.Name;
        if (c.Folder == nullptr) {
            EXPECT_FALSE(located.Ok()) << what;
            EXPECT_TRUE(located.Folder.empty() && located.VersionFile.empty()) << what;
            continue;
        }
        ASSERT_TRUE(located.Ok()) << what << ": " << located.Refusal;
        EXPECT_EQ(located.Folder, (program / c.Folder).lexically_normal()) << what;
        EXPECT_EQ(located.VersionFile, program / c.VersionFile) << what;
    }
    EXPECT_EQ(ModulePaths::Locate(program, "..\\outside", "release", "t").Refusal,
              "its location \"..\\outside\" leaves the installation folder");
    EXPECT_EQ(ModulePaths::Locate(program, "/tools", "release", "t").Refusal,
              "its location \"/tools\" is not a folder of the installation");
    // In a "development" folder the files go one level up, the version file stays.
    const auto development = ModulePaths::Locate("/opt/zv/development", "tools", "release", "t");
    EXPECT_EQ(development.Folder, fs::path("/opt/zv/tools"));
    EXPECT_EQ(development.VersionFile, fs::path("/opt/zv/development/tools/t.pver"));
}

TEST(ModulePathsTest, FilesOfTheInstallerAreRecognisedInAnyLetterCase)
{
    for (const char* name :
         {"zorvane.ini", "Zorvane.INI", "zorvane.ini. ", "zorvlog.txt", "install.ver", "zorvane.ver",
          "defaultconn.ifo", "datasaved.journal", "zorvane", "zorvane.exe", "zorvane-cli", "zorvane-cli.exe",
          "snippets.pver", "zorvane.lock", "ZORVANE.LOCK."})
        EXPECT_TRUE(ModulePaths::IsInstallerFile(name)) << name;
    for (const char* name : {"zorvane.ini.bak", "my-zorvane.ini", "zorvaneide", "helper.php", "pver", ""})
        EXPECT_FALSE(ModulePaths::IsInstallerFile(name)) << name;
}

} // namespace
} // namespace zorvane
