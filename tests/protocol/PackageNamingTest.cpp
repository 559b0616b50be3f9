/*
 * Checks how download addresses and file names are put together from their pieces, and which file
 * ids are accepted. The functions work on text alone, so the tests need no files or server. A
 * component address can be passed on to PartName, which swaps its extension for a part number.
 */
#include "protocol/PackageNaming.h"

#include <gtest/gtest.h>

namespace zorvane::protocol {
namespace {

TEST(PackageNamingTest, ComponentAddressAndParts)
{
    const auto address = PackageNaming::ComponentAddress("https://h/", "_bin", "3", "12", "/x/bin.dat");
    EXPECT_EQ(address, "https://h/dl/software/_bin/3/12/x/bin.dat");
    EXPECT_EQ(PackageNaming::PartName(address, 0), "https://h/dl/software/_bin/3/12/x/bin.000");
    EXPECT_EQ(PackageNaming::PartName(address, 12), "https://h/dl/software/_bin/3/12/x/bin.012");
    // Part numbers are filled up to three digits but not cut, so 1000 simply takes four.
    EXPECT_EQ(PackageNaming::PartName("T/bin.dat", 999), "T/bin.999");
    EXPECT_EQ(PackageNaming::PartName("T/bin.dat", 1000), "T/bin.1000");
    EXPECT_EQ(PackageNaming::WithExtension("T/bin.dat", ".zip"), "T/bin.zip");
    // The dot belongs to the folder, so the extension is added and the folder name stays whole.
    EXPECT_EQ(PackageNaming::WithExtension("T.d/module", ".zip"), "T.d/module.zip");
    EXPECT_EQ(PackageNaming::LastPathElement("/x\\y/bin.dat"), "bin.dat");
    // With true, a colon also ends a path element.
    EXPECT_EQ(PackageNaming::LastPathElement("c:mod", true), "mod");
}

TEST(PackageNamingTest, ModulePackageAddress)
{
    EXPECT_EQ(PackageNaming::ModulePackageAddress("https://h/m/", "/tools", "1.2"),
              "https://h/m/dl/software/_package/tools/v1.2/tools.000");
}

TEST(PackageNamingTest, AcceptableFileIds)
{
    // An id needs a name and a non-empty extension in its last element. Zip is refused in either
    // case; WithExtension with ".zip" would give "/x/bin.zip" its own name back.
    struct Case
    {
        const char* FileId;
        bool Acceptable;
    } cases[] = {{"/x/bin.dat", true}, {"bin.7z", true},      {"/x.y/bin", false},
                 {"bin", false},       {"/x/bin.zip", false}, {"/x/bin.ZIP", false},
                 {"bin.", false},      {"/x/.hidden", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(PackageNaming::IsAcceptableFileId(c.FileId), c.Acceptable) << c.FileId;
}

} // namespace
} // namespace zorvane::protocol
