/*
 * Pins the exact text of the default connection line and of the file written from it. The password
 * is the eighth field, and the commas inside the quoted query do not separate fields.
 */
#include "install/DefaultConnectionFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

TEST(DefaultConnectionFileTest, TwentyFourFieldsInTheirOrder)
{
    EXPECT_EQ(DefaultConnectionFile::Line("pw"),
              "componentdbsamplesdb,mysql,PDO_MYSQL,,localhost,3307,root,pw,employees,Y-m-d,,N,,,,"
              "\"select {%SQL%} limit {%OFFSET%}, {%COUNT%}\",utf8,N,,N,,Y,,");
    test::TempFolder folder;
    DefaultConnectionFile::Write(folder.Path() / "defaultconn.ifo", "pw");
    EXPECT_EQ(test::ReadFile(folder.Path() / "defaultconn.ifo"), DefaultConnectionFile::Line("pw") + "\r\n");
#ifndef _WIN32
    // The file holds a password, so other users must get no permission bits at all.
    const auto perms = std::filesystem::status(folder.Path() / "defaultconn.ifo").permissions();
    EXPECT_EQ(perms & std::filesystem::perms::others_all, std::filesystem::perms::none);
#endif
}

} // namespace
} // namespace zorvane
