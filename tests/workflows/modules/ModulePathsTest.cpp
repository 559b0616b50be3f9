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

TEST(ModulePathsTest, FilesOfTheInstallerAreRecognisedInAnyLetterCase)
{
    for (const char* name : {"zorvane.ini", "Zorvane.INI", "zorvane.ini. ", "zorvlog.txt", "install.ver",
                             "zorvane.ver", "defaultconn.ifo", "datasaved.journal", "zorvane", "zorvane.exe",
                             "zorvane-cli", "zorvane-cli.exe", "snippets.pver"})
        EXPECT_TRUE(ModulePaths::IsInstallerFile(name)) << name;
    for (const char* name : {"zorvane.ini.bak", "my-zorvane.ini", "zorvaneide", "helper.php", "pver", ""})
        EXPECT_FALSE(ModulePaths::IsInstallerFile(name)) << name;
}

} // namespace
} // namespace zorvane
